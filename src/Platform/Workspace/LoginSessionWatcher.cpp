#include "Platform/Workspace/LoginSessionWatcher.h"

#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace quillmar::Platform {
namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QString findSessionPath(QDBusConnection& bus) {
    if (!bus.isConnected()) return {};
    QDBusInterface manager(kLogin, kManagerPath, kManager, bus);
    if (!manager.isValid()) return {};
    manager.setTimeout(2000);
    QDBusReply<QDBusObjectPath> byPid =
        manager.call(QStringLiteral("GetSessionByPID"), uint(QCoreApplication::applicationPid()));
    if (byPid.isValid()) return byPid.value().path();
    // A process started outside the session (a service, a terminal multiplexer)
    // has none of its own; the environment names the one it belongs to.
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty()) return {};
    QDBusReply<QDBusObjectPath> byId = manager.call(QStringLiteral("GetSession"), id);
    return byId.isValid() ? byId.value().path() : QString();
}

}  // namespace

LoginSessionWatcher::LoginSessionWatcher(Workspace& workspace, QDBusConnection system,
                                         QDBusConnection session, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_system(std::move(system)), m_session(std::move(session)) {
    if (m_system.isConnected()) {
        m_system.connect(kLogin, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)));
        m_sessionPath = findSessionPath(m_system);
        if (!m_sessionPath.isEmpty()) {
            m_system.connect(kLogin, m_sessionPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                             SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
            m_system.connect(kLogin, m_sessionPath, kSession, QStringLiteral("Lock"), this,
                             SLOT(lockRequested()));
            m_system.connect(kLogin, m_sessionPath, kSession, QStringLiteral("Unlock"), this,
                             SLOT(unlockRequested()));
            QDBusInterface props(kLogin, m_sessionPath, kProperties, m_system);
            props.setTimeout(2000);
            QDBusReply<QVariantMap> all = props.call(QStringLiteral("GetAll"), kSession);
            if (all.isValid()) {
                m_locked = all.value().value(QStringLiteral("LockedHint")).toBool();
                m_active = all.value().value(QStringLiteral("Active"), true).toBool();
            }
        }
    }
    if (m_session.isConnected()) {
        // Desktops announce their screen saver under one of these names.
        for (const QString& name :
             {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
              QStringLiteral("org.mate.ScreenSaver")}) {
            const QString path =
                name == QLatin1String("org.freedesktop.ScreenSaver")
                    ? QStringLiteral("/org/freedesktop/ScreenSaver")
                    : QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/'));
            m_session.connect(QString(), path, name, QStringLiteral("ActiveChanged"), this,
                              SLOT(screenSaverActiveChanged(bool)));
        }
    }
}

void LoginSessionWatcher::prepareForSleep(bool sleeping) {
    if (sleeping == m_sleeping) return;
    m_sleeping = sleeping;
    if (sleeping)
        Q_EMIT m_workspace.willSleep();
    else
        Q_EMIT m_workspace.didWake();
}

void LoginSessionWatcher::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                   const QStringList&) {
    if (interface != kSession) return;
    if (changed.contains(QStringLiteral("LockedHint")))
        setLocked(changed.value(QStringLiteral("LockedHint")).toBool());
    if (changed.contains(QStringLiteral("Active")))
        setActive(changed.value(QStringLiteral("Active")).toBool());
}

void LoginSessionWatcher::lockRequested() { setLocked(true); }

void LoginSessionWatcher::unlockRequested() { setLocked(false); }

void LoginSessionWatcher::screenSaverActiveChanged(bool active) { setScreensAsleep(active); }

void LoginSessionWatcher::setLocked(bool locked) {
    if (locked == m_locked) return;
    m_locked = locked;
    if (locked)
        Q_EMIT m_workspace.screenDidLock();
    else
        Q_EMIT m_workspace.screenDidUnlock();
}

void LoginSessionWatcher::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    if (active)
        Q_EMIT m_workspace.sessionDidBecomeActive();
    else
        Q_EMIT m_workspace.sessionDidResignActive();
}

void LoginSessionWatcher::setScreensAsleep(bool asleep) {
    if (asleep == m_screensAsleep) return;
    m_screensAsleep = asleep;
    if (asleep)
        Q_EMIT m_workspace.screensDidSleep();
    else
        Q_EMIT m_workspace.screensDidWake();
}

}  // namespace quillmar::Platform
