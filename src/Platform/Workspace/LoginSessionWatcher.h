#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace quillmar::Platform {

class Workspace;

/// Turns the login manager's and the screen saver's announcements into the
/// workspace's session signals: sleep and wake (PrepareForSleep), lock and
/// unlock (the session's LockedHint, or its Lock/Unlock requests), this session
/// becoming inactive or active again (its Active property, when another user
/// takes the seat) and the displays going dark (the screen saver's ActiveChanged).
/// Each signal is emitted once per change: repeats of the same state are dropped.
class LoginSessionWatcher : public QObject {
    Q_OBJECT
public:
    /// `system` carries the login manager, `session` the screen saver. The
    /// session object is found from this process's id, else XDG_SESSION_ID.
    LoginSessionWatcher(Workspace& workspace, QDBusConnection system, QDBusConnection session,
                        QObject* parent = nullptr);

    /// The login session's object path; empty when the login manager did not answer.
    QString sessionPath() const { return m_sessionPath; }

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);
    void lockRequested();
    void unlockRequested();
    void screenSaverActiveChanged(bool active);

private:
    void setLocked(bool locked);
    void setActive(bool active);
    void setScreensAsleep(bool asleep);

    Workspace& m_workspace;
    QDBusConnection m_system, m_session;
    QString m_sessionPath;
    bool m_locked = false, m_active = true, m_screensAsleep = false, m_sleeping = false;
};

}  // namespace quillmar::Platform
