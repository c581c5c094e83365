#pragma once

#include "Features/Input/Settings/InputSettingsPage.h"

class QComboBox;

namespace quillmar {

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

    FormSection* m_acceleration;
    QWidget* m_countRow;
    TextLabel* m_count;
    QWidget* m_noMouse;
    FormSection* m_focus;
    QWidget* m_permission = nullptr;
    std::vector<QWidget*> m_focusRows;
};

}  // namespace quillmar
