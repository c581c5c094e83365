#include "e2e/NotificationRecorder.h"

#include "e2e/Session.h"

#include <QDBusConnectionInterface>

namespace quillmar::e2e {
namespace {

QString connectionName() {
    static int s_count = 0;
    return QStringLiteral("e2e-notifications-%1").arg(++s_count);
}

}  // namespace

NotificationRecorder::NotificationRecorder(const QString& address)
    : m_name(connectionName()), m_bus(QDBusConnection::connectToBus(address, m_name)) {
    if (!m_bus.isConnected()) return;
    m_serving = m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                     QDBusConnection::ExportAllSlots) &&
                m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

NotificationRecorder::~NotificationRecorder() {
    m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(m_name);
}

bool NotificationRecorder::waitFor(const std::function<bool(const Notification&)>& match, int timeoutMs) {
    return Session::waitUntil([&] { return std::any_of(m_received.begin(), m_received.end(), match); },
                              timeoutMs);
}

uint NotificationRecorder::Notify(const QString& application, uint replaces, const QString&,
                                  const QString& summary, const QString& body, const QStringList& actions,
                                  const QVariantMap&, int) {
    m_received.push_back({application, summary, body, actions});
    return replaces != 0 ? replaces : uint(m_received.size());
}

void NotificationRecorder::CloseNotification(uint) {}

QStringList NotificationRecorder::GetCapabilities() {
    return {QStringLiteral("body"), QStringLiteral("actions")};
}

QString NotificationRecorder::GetServerInformation(QString& vendor, QString& version,
                                                   QString& protocolVersion) {
    vendor = QStringLiteral("e2e");
    version = QStringLiteral("1");
    protocolVersion = QStringLiteral("1.2");  // the notification protocol version it speaks
    return QStringLiteral("recorder");
}

}  // namespace quillmar::e2e
