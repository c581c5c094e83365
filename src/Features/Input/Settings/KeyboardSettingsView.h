#pragma once

#include "Features/Input/Settings/InputSettingsPage.h"

class QComboBox;

namespace quillmar {

class InputPreferences;
class InputNotice;
class InputTopNotice;
class ChipButton;
class KeyComboRecorder;
class TextLabel;

/// One key's own debounce window.
class PerKeyRow : public QWidget {
    Q_OBJECT
public:
    PerKeyRow(int keyCode, InputPreferences& prefs, QWidget* parent = nullptr);
};

/// The keyboard page: key debounce with its per-key windows and tester, and the super key.
class KeyboardSettingsView : public InputSettingsPage {
    Q_OBJECT
public:
    explicit KeyboardSettingsView(InputPreferences& prefs, QWidget* parent = nullptr);

    /// The super key's status notice as the page would show it now (none while the
    /// permission is missing), and the text under the super-key controls.
    struct Status {
        QString symbol;
        QString title;
        QString detail;
        bool retry = false;
    };
    std::optional<Status> superKeyStatus() const;
    QString footer() const;
    /// Adds a recorded key's own window (the per-key recorder's report).
    static void addPerKey(InputPreferences& prefs, int keyCode);
    /// Adds or removes one of the super key's modifiers (a chip's click).
    void toggleModifier(int index);

private:
    void refresh() override;
    void rebuildPerKey();
    void rebuildSuperExcluded();

    InputTopNotice* m_notice;
    FormSection* m_secure;
    InputNotice* m_secureNotice = nullptr;
    FormSection* m_debounce;
    QWidget* m_debounceSlider;
    FormSection* m_perKey;
    FormSection* m_try;
    FormSection* m_super;
    QWidget* m_statusHolder;
    QComboBox* m_source;
    QComboBox* m_tap;
    std::vector<ChipButton*> m_chips;
    std::vector<QWidget*> m_superRows;
    FormSection* m_superApps;
    std::vector<QWidget*> m_perKeyRows;
    std::vector<QWidget*> m_appRows;
};

}  // namespace quillmar
