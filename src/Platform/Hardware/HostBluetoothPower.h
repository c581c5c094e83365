#pragma once

#include "Platform/Hardware/BluetoothPower.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace quillmar::Platform {

/// The first BlueZ adapter's "Powered" property, and sleep through logind's
/// PrepareForSleep with a delay lock, so Bluetooth is off before the machine
/// sleeps. The buses are parameters so that tests talk to fakes on a private bus.
class HostBluetoothPower : public QObject, public BluetoothPower {
    Q_OBJECT
public:
    explicit HostBluetoothPower(QDBusConnection bluez = QDBusConnection::systemBus(),
                                QDBusConnection login = QDBusConnection::systemBus());

    bool isSupported() override;
    QString unsupportedReason() override;
    std::optional<bool> isPoweredOn() override;
    bool setPowered(bool on) override;
    void setSleepHandlers(std::function<void()> willSleep, std::function<void()> didWake) override;

    /// The object path of the adapter, empty without one.
    QString adapter();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    void takeDelayLock();

    QDBusConnection m_bluez, m_login;
    std::function<void()> m_willSleep, m_didWake;
    QDBusUnixFileDescriptor m_lock;
    bool m_watching = false;
};

}  // namespace quillmar::Platform
