#pragma once

#include "Platform/Notifications/Notifications.h"

#include <QDBusConnection>
#include <QHash>

namespace quillmar::Platform {

/// Notifications through the desktop notification service on the session bus.
class HostNotifications : public Notifications {
    Q_OBJECT
public:
    /// Talks to the service on `bus`; tests give a private bus with a stand-in service.
    explicit HostNotifications(QDBusConnection bus = QDBusConnection::sessionBus());

    bool isAvailable() const override;
    void requestAuthorization(std::function<void(bool)> answer) override;
    void post(const Request& request) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QHash<uint, QString> m_identifiers;  ///< server id → our identifier, while shown
};

}  // namespace quillmar::Platform
