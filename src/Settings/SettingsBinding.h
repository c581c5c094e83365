#pragma once

#include "Core/Setting.h"
#include "Core/ShortcutStore.h"
#include "Design/ShortcutRecorder.h"
#include "Settings/SettingsForm.h"

#include <QPointer>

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

/// A recorder's access to the bindings of `store`; reads nothing and writes
/// nothing once the store is gone (or when there is none).
inline ShortcutBindingAccess shortcutAccess(ShortcutStore* store) {
    ShortcutBindingAccess access;
    if (!store) return access;
    QPointer<ShortcutStore> guard(store);
    access.get = [guard](ShortcutAction a) { return guard ? guard->shortcut(a) : std::nullopt; };
    access.set = [guard](ShortcutAction a, const std::optional<Shortcut>& s) {
        if (guard) guard->set(s, a);
    };
    return access;
}

}  // namespace quillmar
