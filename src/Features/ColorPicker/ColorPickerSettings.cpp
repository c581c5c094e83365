#include "Features/ColorPicker/ColorPickerSettings.h"

#include "Core/Preferences.h"
#include "Features/ColorPicker/ColorPicker.h"

#include <QComboBox>

using namespace Qt::StringLiterals;

namespace quillmar {

ColorPickerSettings::ColorPickerSettings(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()) {
    setObjectName(u"colorPickerSettings"_s);
    QStringList labels;
    for (auto f : ColorPicker::allFormats) labels << ColorPicker::label(f);
    m_picker = addSection()->addPicker(u"Copy colors as"_s, labels, 0, {});
    m_picker->setObjectName(u"colorFormat"_s);
    if (!m_env.preferences) return;
    Preferences& prefs = *m_env.preferences;
    auto sync = [this, &prefs] {
        QSignalBlocker block(m_picker);
        const auto& all = ColorPicker::allFormats;
        // A stored value that names no format reads as hex.
        const auto format = ColorPicker::fromRaw(prefs.colorFormat.get()).value_or(ColorPicker::Format::hex);
        m_picker->setCurrentIndex(int(std::find(all.begin(), all.end(), format) - all.begin()));
    };
    sync();
    connect(m_picker, &QComboBox::activated, this, [&prefs](int row) {
        prefs.colorFormat.set(ColorPicker::rawValue(ColorPicker::allFormats.at(row)));
    });
    connect(&prefs.colorFormat, &SettingSignals::changed, this, sync);
}

}  // namespace quillmar
