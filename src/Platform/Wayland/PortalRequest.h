#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace quillmar::Platform {

/// One call of the desktop portal that answers through a Request object: the portal returns the
/// Request's path at once and later sends its Response signal with a code and results (it may
/// first ask the user, so the answer can take a while).
class PortalRequest : public QObject {
    Q_OBJECT
public:
    struct Answer {
        /// 0: done; 1: the user dismissed the portal's dialog; 2: the portal ended it otherwise.
        uint code = 2;
        QVariantMap results;
        /// Why there is no answer (the call failed, nothing answered); empty when the portal answered.
        QString error;
        /// The call itself was refused (an error reply), rather than left unanswered.
        bool refused = false;
    };
    using Done = std::function<void(const Answer&)>;

    static const QString kService;
    static const QString kObject;

    /// Calls `method` of `interface` on the portal on `bus` with `arguments`, then `options` with a
    /// handle token of its own; `done` runs once on this thread with the Response, or why none came
    /// within `timeoutMs`.
    static void call(const QString& interface, const QString& method, const QVariantList& arguments,
                     QVariantMap options, Done done, int timeoutMs,
                     const QDBusConnection& bus = QDBusConnection::sessionBus());

    /// A token for a request or a session, unique enough for this connection.
    static QString newToken();
    /// The Request path the portal uses for `token` from the connection named `uniqueName`
    /// (":1.42" answers under ".../request/1_42/<token>").
    static QString requestPath(const QString& uniqueName, const QString& token);

private Q_SLOTS:
    void response(uint code, const QVariantMap& results);

private:
    PortalRequest(Done done, int timeoutMs, const QDBusConnection& bus);
    void start(const QString& interface, const QString& method, const QVariantList& arguments,
               QVariantMap options);
    bool listen(const QString& path);
    void finish(const Answer& answer);

    Done m_done;
    QDBusConnection m_bus;
    QString m_path;
    QTimer m_timeout;
    bool m_finished = false;
};

}  // namespace quillmar::Platform
