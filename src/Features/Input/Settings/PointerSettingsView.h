#pragma once

#include "Features/Input/Settings/InputSettingsPage.h"

class QComboBox;

namespace quillmar {

class FormSection;
class InputNotice;
class InputPreferences;
class TextLabel;

/// The pointer page: pointer acceleration with its live counts, and focus follows mouse.
class PointerSettingsView : public InputSettingsPage {
    Q_OBJECT
public:
    explicit PointerSettingsView(InputPreferences& prefs, QWidget* parent = nullptr);

    static QString linearText(int mice, int linear);
    static QString waitText(double seconds);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh() override;
    /// A notice of why `feature` cannot work here, on its own page (where its row, which says so
    /// elsewhere, gives way to the page's header).
    InputNotice* unavailableNotice(FormSection* section);
    void refreshUnavailable(InputNotice* notice, FeatureID feature);

    FormSection* m_acceleration;
    QWidget* m_countRow;
    TextLabel* m_count;
    QWidget* m_noMouse;
    InputNotice* m_accelerationUnavailable;
    FormSection* m_focus;
    InputNotice* m_focusUnavailable;
    QWidget* m_permission = nullptr;
    std::vector<QWidget*> m_focusRows;
};

}  // namespace quillmar
