#include "Features/Displays/BluetoothSleepService.h"

#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/DisplayShared.h"
#include "Platform/Hardware/BluetoothPower.h"
#include "Platform/Platform.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcBluetoothSleep, "com.quillmar.app.displays")

namespace quillmar {
namespace {
Platform::BluetoothPower& bluetooth() { return *Platform::services().bluetooth; }
}  // namespace

BluetoothSleepService::BluetoothSleepService(DisplayPreferences& prefs)
    : m_prefs(prefs), m_supported(bluetooth().isSupported()), m_reason(bluetooth().unsupportedReason()) {}

BluetoothSleepService& BluetoothSleepService::shared() { return DisplayShared::get().bluetoothSleep(); }

void BluetoothSleepService::setEnabled(bool on) {
    if (!m_supported) return;
    if (on) {
        if (m_enabled) return;
        m_enabled = true;
        QPointer<BluetoothSleepService> self = this;
        bluetooth().setSleepHandlers(
            [self] {
                if (self) self->willSleep();
            },
            [self] {
                if (self) self->payBackIfOwed();
            });
        refresh();
    } else if (m_enabled) {
        m_enabled = false;
        bluetooth().setSleepHandlers({}, {});
        payBackIfOwed();
    }
    Q_EMIT changed();
}

void BluetoothSleepService::willSleep() {
    // Bluetooth the user had switched off is never touched, and nothing is owed.
    if (bluetooth().isPoweredOn() != true) return;
    if (m_prefs.bluetoothRestoresOnWake.get()) m_prefs.defaults.set(QString::fromLatin1(kRestoreOwed), true);
    bluetooth().setPowered(false);
    qCInfo(lcBluetoothSleep, "Bluetooth off for sleep");
}

void BluetoothSleepService::payBackIfOwed() {
    const QString key = QString::fromLatin1(kRestoreOwed);
    if (m_prefs.defaults.boolValue(key) != true) return;
    // Cleared first: a promise is never paid twice, and one that cannot be paid is dropped.
    m_prefs.defaults.set(key, false);
    if (!m_supported) return;
    if (bluetooth().isPoweredOn() == false) {
        bluetooth().setPowered(true);
        qCInfo(lcBluetoothSleep, "Bluetooth back on after sleep");
    }
    refresh();
}

void BluetoothSleepService::refresh() {
    const std::optional<bool> powered = m_supported ? bluetooth().isPoweredOn() : std::nullopt;
    if (powered == m_powered) return;
    m_powered = powered;
    Q_EMIT changed();
}

}  // namespace quillmar
