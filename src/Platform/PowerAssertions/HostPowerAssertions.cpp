#include "Platform/PowerAssertions/HostPowerAssertions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace quillmar::Platform {

HostPowerAssertions::~HostPowerAssertions() {
    while (!m_held.empty()) release(m_held.begin()->first);
}

std::optional<uint32_t> HostPowerAssertions::create(Type type, const QString& name) {
    Held held{type};
    if (type == Type::preventUserIdleDisplaySleep) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return std::nullopt;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        call << QStringLiteral("Quillmar") << name;
        QDBusReply<uint> reply = bus.call(call, QDBus::Block, 2000);
        if (!reply.isValid()) return std::nullopt;
        held.cookie = reply.value();
    } else {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return std::nullopt;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("idle:sleep") << QStringLiteral("Quillmar") << name << QStringLiteral("block");
        QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 2000);
        if (!reply.isValid() || !reply.value().isValid()) return std::nullopt;
        held.fd = ::dup(reply.value().fileDescriptor());
        if (held.fd < 0) return std::nullopt;
    }
    const uint32_t id = m_next++;
    m_held.emplace(id, held);
    return id;
}

void HostPowerAssertions::release(uint32_t id) {
    const auto it = m_held.find(id);
    if (it == m_held.end()) return;
    const Held held = it->second;
    m_held.erase(it);
    if (held.fd >= 0) {
        ::close(held.fd);  // closing the descriptor ends the inhibitor
    } else {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
        call << held.cookie;
        QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    }
}

}  // namespace quillmar::Platform
