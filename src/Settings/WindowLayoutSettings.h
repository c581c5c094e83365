#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

class QComboBox;

namespace quillmar {

/// The window-layout feature's options: its switch (outside the inspector),
/// the accessibility row while it is missing, and the gap between windows.
class WindowLayoutSettings : public SettingsForm {
    Q_OBJECT
public:
    explicit WindowLayoutSettings(QWidget* parent = nullptr);
    QComboBox* gapPicker() const { return m_gap; }

    /// The gap choices in points and their labels ("None", "4 pt", …).
    static const std::vector<double>& gapChoices();
    static QString gapLabel(double points);

private:
    SettingsEnvironment m_env;
    QComboBox* m_gap;
};

}  // namespace quillmar
