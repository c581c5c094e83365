#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

class QComboBox;

namespace quillmar {

/// The colour picker's options: the format picked colours are copied in.
class ColorPickerSettings : public SettingsForm {
    Q_OBJECT
public:
    explicit ColorPickerSettings(QWidget* parent = nullptr);
    QComboBox* formatPicker() const { return m_picker; }

private:
    SettingsEnvironment m_env;
    QComboBox* m_picker;
};

}  // namespace quillmar
