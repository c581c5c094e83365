#pragma once

#include "Design/PopUpButton.h"

#include "Features/Input/Logic/MouseBindings.h"
#include "Features/Input/Settings/InputSettingsPage.h"

#include <QToolButton>
#include <set>

class QComboBox;
class QPushButton;

namespace quillmar {

class InputPreferences;
class InputNotice;
class InputTopNotice;
class TextLabel;
class KeyComboRecorder;

/// The menu from which a binding's action is chosen.
class ActionMenu : public PopUpButton {
    Q_OBJECT
public:
    ActionMenu(const MouseAction& action, std::function<void(MouseAction)> onChange,
               QWidget* parent = nullptr);
    static QString label(const MouseAction& action);
    /// The menu as it is built when it opens.
    QMenu* buildMenu();

private:
    std::function<void(MouseAction)> m_onChange;
    SettingsEnvironment m_env;
};

/// One binding: the trigger, its key recorder (for a key action), the action menu and
/// a remove button.
class BindingRow : public QWidget {
    Q_OBJECT
public:
    BindingRow(const MouseBinding& binding, InputPreferences& prefs, QWidget* parent = nullptr);
    const MouseBinding& binding() const { return m_binding; }
    static QString symbol(const MouseTrigger& trigger);

private:
    MouseBinding m_binding;
};

/// Adds a button or tilt by waiting for the user to press it.
class CaptureRow : public QWidget {
    Q_OBJECT
public:
    CaptureRow(std::set<MouseTrigger> existing, InputPreferences& prefs, QWidget* parent = nullptr);
    void add(const MouseTrigger& trigger);
    QString note() const { return m_note; }
    void refresh();

private:
    std::set<MouseTrigger> m_existing;
    InputPreferences& m_prefs;
    QString m_note;
    SettingsEnvironment m_env;
    QWidget* m_idle;
    QWidget* m_capturing;
    TextLabel* m_noteLabel;
};

/// The mouse-buttons page: side buttons, button shortcuts and drag gestures, trackpad
/// middle click, and the click filter.
class ButtonsSettingsView : public InputSettingsPage {
    Q_OBJECT
public:
    explicit ButtonsSettingsView(InputPreferences& prefs, QWidget* parent = nullptr);
    ~ButtonsSettingsView() override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh() override;
    void rebuildBindings();
    void rebuildMiddle();

    InputTopNotice* m_notice;
    FormSection* m_side;
    FormSection* m_buttons;
    FormSection* m_drag;
    FormSection* m_middle;
    FormSection* m_click;
    std::vector<QWidget*> m_bindingRows;
    std::vector<QWidget*> m_middleRows;
    QComboBox* m_dragPicker = nullptr;
    SwitchButton* m_followsHand = nullptr;
    QWidget* m_followsHandRow = nullptr;
    InputNotice* m_conflict = nullptr;
    QWidget* m_clickRows = nullptr;
};

}  // namespace quillmar
