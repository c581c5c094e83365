#pragma once

#include "Settings/SettingsForm.h"

class QToolButton;

namespace quillmar {

class MusicBlocker;
class TextLabel;

/// The music launch blocker: its switch, the accessibility it needs, the player
/// that opens instead and whether it plays, and how often a player was kept closed.
class MusicBlockerSettings : public SettingsForm {
    Q_OBJECT
public:
    explicit MusicBlockerSettings(MusicBlocker& blocker, QWidget* parent = nullptr);

    /// "Once" for 1, else the count followed by " times".
    static QString countText(int count);

private:
    void refresh();

    MusicBlocker& m_blocker;
    QWidget* m_body;
    FormSection* m_permission;
    QWidget* m_permissionRow = nullptr;
    FormSection* m_unavailable;
    TextLabel* m_unavailableText;
    QToolButton* m_player;
    SwitchButton* m_autoplay;
    TextLabel* m_count;
    QWidget* m_lastRow;
    TextLabel* m_last;
};

}  // namespace quillmar
