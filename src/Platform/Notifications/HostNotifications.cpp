#include "Platform/Notifications/HostNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace quillmar::Platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

}  // namespace

HostNotifications::HostNotifications(QDBusConnection bus) : m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) return;
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
}

bool HostNotifications::isAvailable() const {
    const QDBusConnection& bus = m_bus;
    if (!bus.isConnected() || !bus.interface()) return false;
    // The service may be activatable rather than running; either will do.
    if (bus.interface()->isServiceRegistered(kService)) return true;
    const QStringList activatable = bus.interface()->activatableServiceNames();
    return activatable.contains(kService);
}

void HostNotifications::requestAuthorization(std::function<void(bool)> answer) {
    // The desktop service has no per-application permission; it is there or not.
    if (answer) answer(isAvailable());
}

void HostNotifications::post(const Request& request) {
    QDBusConnection& bus = m_bus;
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    if (request.sound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    if (request.transient) {
        hints.insert(QStringLiteral("transient"), true);
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(0)));
    }
    // A notification with the same identifier that is still shown is replaced, not joined.
    const uint replaces = m_identifiers.key(request.identifier, 0);
    const QStringList actions =
        request.transient ? QStringList() : QStringList{kDefaultAction, QStringLiteral("Open")};
    call << QStringLiteral("Quillmar") << replaces << QString() << request.title << request.body << actions
         << hints << int(request.expireMs < 0 ? -1 : request.expireMs);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const QString identifier = request.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<uint> reply = *w;
                if (!reply.isValid()) return w->deleteLater();
                // The server may give the replaced notification a new id.
                for (auto it = m_identifiers.begin(); it != m_identifiers.end();)
                    it = it.value() == identifier ? m_identifiers.erase(it) : std::next(it);
                m_identifiers.insert(reply.value(), identifier);
                w->deleteLater();
            });
}

void HostNotifications::onActionInvoked(uint id, const QString& actionKey) {
    const auto it = m_identifiers.constFind(id);
    if (it == m_identifiers.constEnd()) return;  // not one of ours
    deliverResponse(*it, actionKey == kDefaultAction);
}

void HostNotifications::onClosed(uint id, uint reason) {
    const QString identifier = m_identifiers.take(id);
    // Reason 2 is a dismissal by the user: a response that routes nothing.
    if (!identifier.isEmpty() && reason == 2) deliverResponse(identifier, false);
}

}  // namespace quillmar::Platform
