#pragma once

#include "Features/Island/Views/IslandWindowModel.h"

#include <QWidget>

class QHBoxLayout;

namespace quillmar {

class IslandHub;
namespace Platform {
class Audio;
}

/// The Focus control: runs the user's chosen command-bar script.
namespace IslandFocus {
/// Runs the script named by the focus preference and reports in the HUD; with
/// none chosen, closes the island and opens the island's settings.
void toggle(const IslandActions& actions);
/// The titles of the user's shell scripts, in their order.
QStringList availableShortcuts();
}  // namespace IslandFocus

/// Whether the default input is muted: its mute switch, else an input level at
/// or below 0.001. False when nothing can be read.
namespace IslandMicrophone {
bool isMuted(Platform::Audio& audio);
bool isMuted();
/// Turns the microphone to the opposite of what the sound server reports (what the tiles
/// show), so a mute made outside is undone by one press rather than toggled in memory.
void toggle(const IslandHub& hub);
}  // namespace IslandMicrophone

/// The controls page: one row of round quick-control tiles.
class IslandControlsSection : public QWidget {
    Q_OBJECT
public:
    IslandControlsSection(IslandHub& hub, IslandActions actions, QWidget* parent = nullptr);

    /// The titles of the tiles shown now, in order.
    QStringList titles() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    IslandHub& m_hub;
    IslandActions m_actions;
    bool m_micMuted = false;
    QHBoxLayout* m_row = nullptr;
};

}  // namespace quillmar
