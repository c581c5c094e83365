#pragma once

#include <QDBusConnection>
#include <QObject>

namespace quillmar::Platform {

class Workspace;

/// Turns the desktop's screen-saver and sleep signals into the workspace's
/// screens and session notices: the screen saver's "ActiveChanged" on the
/// session bus (screens dark or back), and logind's "PrepareForSleep" on the
/// system bus (the session going away around system sleep and returning).
/// The buses are parameters so that tests send the signals on a private bus.
class SessionActivityWatch : public QObject {
    Q_OBJECT
public:
    SessionActivityWatch(Workspace& workspace, QDBusConnection session, QDBusConnection system);

private Q_SLOTS:
    void screenSaverActiveChanged(bool active);
    void prepareForSleep(bool sleeping);

private:
    Workspace& m_workspace;
};

}  // namespace quillmar::Platform
