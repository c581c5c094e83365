#pragma once

#include "Platform/Notifications/Notifications.h"

#include <QHash>

namespace quillmar::Platform {

/// Notifications through the desktop notification service on the session bus.
class HostNotifications : public Notifications {
    Q_OBJECT
public:
    HostNotifications();

    bool isAvailable() const override;
    void requestAuthorization(std::function<void(bool)> answer) override;
    void post(const Request& request) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onClosed(uint id, uint reason);

private:
    QHash<uint, QString> m_identifiers;  ///< server id → our identifier, while shown
};

}  // namespace quillmar::Platform
