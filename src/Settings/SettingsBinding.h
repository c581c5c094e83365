#pragma once

#include "Core/Setting.h"
#include "Settings/SettingsForm.h"

namespace quillmar {

/// Binds a switch to a Boolean preference both ways: flipping writes at once,
/// and a change made elsewhere moves the switch.
inline void bindSwitch(SwitchButton* toggle, Setting<bool>& setting) {
    toggle->setChecked(setting.get());
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, [&setting](bool on) { setting.set(on); });
    QObject::connect(&setting, &SettingSignals::changed, toggle, [toggle, &setting] {
        QSignalBlocker block(toggle);
        toggle->setChecked(setting.get());
    });
}

}  // namespace quillmar
