#pragma once

#include "Core/FeatureModule.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

class IslandController;
class MirrorCamera;
class MirrorWindowController;

/// The island around the top of each display and the camera mirror: switches the
/// island and its services with the island feature, contributes its settings
/// pages and panel actions, and lets the rest of the application show a running
/// screen recording in the island.
class IslandModule : public FeatureModule {
public:
    /// The one instance, created on first use.
    static IslandModule& shared();
    ~IslandModule() override;

    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    std::vector<PanelAction> panelActions() const override;
    void shutdown() override;

    /// With a start time, the island shows a running screen recording whose
    /// stop action is `stop` (its clock standing since `heldAt`, when given, and shown as
    /// paused when `paused`); without one, it shows none.
    void setScreenRecording(std::optional<QDateTime> startedAt, std::function<void()> stop,
                            std::optional<QDateTime> heldAt = std::nullopt, bool paused = false);

    bool islandOn() const { return m_islandOn; }
    IslandController& controller();
    /// The island's own camera, made on first use and kept for the process.
    MirrorCamera& islandCamera();
    /// The floating camera mirror, made on first use and kept for the process.
    MirrorWindowController& mirrorWindow();
    /// Opens the floating mirror while the camera preview feature is on.
    void showMirrorWindow();

private:
    IslandModule();
    void dropReplacedController();
    void startController();
    std::unique_ptr<IslandController> m_controller;
    std::unique_ptr<MirrorCamera> m_islandCamera;
    std::unique_ptr<MirrorWindowController> m_mirrorWindow;
    bool m_islandOn = false;
    /// Counts the starts asked for, so that a start put off to the event loop's first turn
    /// does nothing once the island went off (or was shut down) meanwhile.
    unsigned m_startRequest = 0;
};

}  // namespace quillmar
