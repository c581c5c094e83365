#include "Platform/Workspace/SessionActivityWatch.h"

#include "Platform/Workspace/Workspace.h"

namespace quillmar::Platform {

SessionActivityWatch::SessionActivityWatch(Workspace& workspace, QDBusConnection session,
                                           QDBusConnection system)
    : QObject(&workspace), m_workspace(workspace) {
    // Desktops differ in which name they claim (freedesktop, GNOME, MATE…) but
    // all send the freedesktop interface's signal.
    if (session.isConnected())
        session.connect(QString(), QString(), QStringLiteral("org.freedesktop.ScreenSaver"),
                        QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActiveChanged(bool)));
    if (system.isConnected())
        system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                       this, SLOT(prepareForSleep(bool)));
}

void SessionActivityWatch::screenSaverActiveChanged(bool active) {
    if (active)
        Q_EMIT m_workspace.screensDidSleep();
    else
        Q_EMIT m_workspace.screensDidWake();
}

void SessionActivityWatch::prepareForSleep(bool sleeping) {
    if (sleeping)
        Q_EMIT m_workspace.sessionDidResignActive();
    else
        Q_EMIT m_workspace.sessionDidBecomeActive();
}

}  // namespace quillmar::Platform
