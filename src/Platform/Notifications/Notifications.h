#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace quillmar::Platform {

/// The desktop's user notifications: posting, permission, and the user's
/// response to a shown notification.
class Notifications : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString identifier;  ///< routes the click ("quillmar.apps.updates.42", ...)
        QString title;
        QString body;
        bool sound = false;
        /// A passing notice rather than something to act on: no action to click, not kept in the
        /// desktop's history, gone after `expireMs`.
        bool transient = false;
        int expireMs = -1;  ///< the desktop's own default when negative
    };

    /// Receives the identifier of the notification the user responded to, and
    /// whether the response was a click on the notification itself (the default
    /// action) rather than an action button or a dismissal. Call `done` when handled.
    using ResponseHandler =
        std::function<void(const QString& identifier, bool defaultAction, std::function<void()> done)>;

    using QObject::QObject;

    /// Whether notifications can be shown at all on this desktop.
    virtual bool isAvailable() const = 0;
    /// Asks for permission to show alerts with sound; answers on the main thread.
    virtual void requestAuthorization(std::function<void(bool granted)> answer) = 0;
    /// Shows a notification, even while the application is frontmost.
    virtual void post(const Request& request) = 0;
    /// The one receiver of responses (the "delegate").
    void setResponseHandler(ResponseHandler handler) { m_handler = std::move(handler); }

protected:
    void deliverResponse(const QString& identifier, bool defaultAction) {
        if (m_handler) m_handler(identifier, defaultAction, [] {});
    }

    ResponseHandler m_handler;
};

}  // namespace quillmar::Platform
