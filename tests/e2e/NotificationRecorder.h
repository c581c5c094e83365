#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace quillmar::e2e {

/// One notification as the desktop's notification service received it.
struct Notification {
    QString application;
    QString summary;
    QString body;
    QStringList actions;
    bool transient = false;  ///< the "transient" hint: not kept in the desktop's history
    int expireMs = -1;
};

/// A desktop notification service on a private session bus that only records what it is
/// asked to show: the peer a person's desktop would draw the notifications with.
class NotificationRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    /// Serves "org.freedesktop.Notifications" on the bus at `address`; `serving()` says whether
    /// it could.
    explicit NotificationRecorder(const QString& address);
    ~NotificationRecorder() override;

    bool serving() const { return m_serving; }
    const std::vector<Notification>& received() const { return m_received; }
    /// Waits (serving the bus) until a notification satisfying `match` arrived.
    bool waitFor(const std::function<bool(const Notification&)>& match, int timeoutMs = 10000);

public Q_SLOTS:
    uint Notify(const QString& application, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion);

private:
    QString m_name;
    QDBusConnection m_bus;
    bool m_serving = false;
    std::vector<Notification> m_received;
};

}  // namespace quillmar::e2e
