#pragma once

#include "Base/Shortcut.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

class QPushButton;

namespace quillmar {

class ShortcutRecorder;
class TextLabel;

/// One action's line: its title, "Off" while its feature is off (when asked
/// to say so), "not available" when the desktop refused its combination, and
/// the recorder that shows and changes its combination.
class SettingsShortcutRow : public QWidget {
    Q_OBJECT
public:
    SettingsShortcutRow(ShortcutAction action, bool showsOff, QWidget* parent = nullptr);

    ShortcutAction action() const { return m_action; }
    ShortcutRecorder* recorder() const { return m_recorder; }
    bool showsOffMark() const;
    bool showsRefusedMark() const;

private:
    void refresh();

    ShortcutAction m_action;
    bool m_showsOff;
    SettingsEnvironment m_env;
    TextLabel* m_off;
    TextLabel* m_refused;
    ShortcutRecorder* m_recorder;
};

/// The Shortcuts page: every global action in titled sections, and the
/// button that restores the factory bindings.
class ShortcutsSettings : public SettingsForm {
    Q_OBJECT
public:
    explicit ShortcutsSettings(QWidget* parent = nullptr);

    SettingsShortcutRow* row(ShortcutAction action) const;
    QPushButton* restoreButton() const { return m_restore; }

private:
    SettingsEnvironment m_env;
    QPushButton* m_restore;
};

}  // namespace quillmar
