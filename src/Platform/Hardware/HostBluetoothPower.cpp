#include "Platform/Hardware/HostBluetoothPower.h"

#include "Platform/Hardware/BlueZ.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace quillmar::Platform {
namespace {

const QString kBlueZ = QStringLiteral("org.bluez");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

HostBluetoothPower::HostBluetoothPower(QDBusConnection bluez, QDBusConnection login)
    : m_bluez(std::move(bluez)), m_login(std::move(login)) {}

QString HostBluetoothPower::adapter() {
    // The first object that implements the adapter interface.
    for (const BlueZ::Object& object : BlueZ::objects(m_bluez))
        if (object.interfaces.contains(kAdapter)) return object.path;
    return {};
}

bool HostBluetoothPower::isSupported() { return !adapter().isEmpty(); }

QString HostBluetoothPower::unsupportedReason() {
    if (!m_bluez.isConnected()) return QStringLiteral("The system bus isn't reachable.");
    if (adapter().isEmpty())
        return QStringLiteral(
            "No Bluetooth controller was found (BlueZ isn't running or there is no adapter).");
    return {};
}

std::optional<bool> HostBluetoothPower::isPoweredOn() {
    const QString path = adapter();
    if (path.isEmpty()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kBlueZ, path, kProperties, QStringLiteral("Get"));
    call << kAdapter << QStringLiteral("Powered");
    const QDBusMessage reply = m_bluez.call(call, QDBus::Block, 1500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QVariant v = reply.arguments().first().value<QDBusVariant>().variant();
    if (v.typeId() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
}

bool HostBluetoothPower::setPowered(bool on) {
    const QString path = adapter();
    if (path.isEmpty()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kBlueZ, path, kProperties, QStringLiteral("Set"));
    call << kAdapter << QStringLiteral("Powered") << QVariant::fromValue(QDBusVariant(on));
    return m_bluez.call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
}

void HostBluetoothPower::takeDelayLock() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Quillmar")
         << QStringLiteral("Turning Bluetooth off for sleep") << QStringLiteral("delay");
    const QDBusMessage reply = m_login.call(call, QDBus::Block, 1500);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_lock = reply.arguments().first().value<QDBusUnixFileDescriptor>();
}

void HostBluetoothPower::setSleepHandlers(std::function<void()> willSleep, std::function<void()> didWake) {
    m_willSleep = std::move(willSleep);
    m_didWake = std::move(didWake);
    const bool want = m_willSleep || m_didWake;
    if (want && !m_watching && m_login.isConnected()) {
        m_watching = m_login.connect(QStringLiteral("org.freedesktop.login1"),
                                     QStringLiteral("/org/freedesktop/login1"),
                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                     QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
        if (m_watching) takeDelayLock();
    } else if (!want && m_watching) {
        m_login.disconnect(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"),
                           QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
        m_watching = false;
        m_lock = QDBusUnixFileDescriptor();
    }
}

void HostBluetoothPower::prepareForSleep(bool sleeping) {
    if (sleeping) {
        if (m_willSleep) m_willSleep();
        // Releasing the delay lock lets the machine go to sleep.
        m_lock = QDBusUnixFileDescriptor();
    } else {
        takeDelayLock();
        if (m_didWake) m_didWake();
    }
}

}  // namespace quillmar::Platform
