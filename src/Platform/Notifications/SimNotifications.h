#pragma once

#include "Platform/Notifications/Notifications.h"

#include <QList>

namespace quillmar::Platform {

/// Records what was posted; tests click a notification with `respond`.
class SimNotifications : public Notifications {
    Q_OBJECT
public:
    bool isAvailable() const override { return available; }
    void requestAuthorization(std::function<void(bool)> answer) override {
        ++authorizationRequests;
        if (answer) answer(authorized);
    }
    void post(const Request& request) override {
        if (available && authorized) posted.append(request);
    }

    /// The user responds to the notification `identifier`; returns whether the
    /// handler called its completion.
    bool respond(const QString& identifier, bool defaultAction) {
        bool completed = false;
        if (m_handler) m_handler(identifier, defaultAction, [&completed] { completed = true; });
        return completed;
    }
    /// A response whose completion the test inspects later (asynchronous handlers).
    void respond(const QString& identifier, bool defaultAction, std::function<void()> done) {
        if (m_handler) m_handler(identifier, defaultAction, std::move(done));
    }

    bool available = true;
    bool authorized = true;
    int authorizationRequests = 0;
    QList<Request> posted;
};

}  // namespace quillmar::Platform
