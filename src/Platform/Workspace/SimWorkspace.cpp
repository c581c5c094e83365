#include "Platform/Workspace/SimWorkspace.h"

#include <QFile>

#include <QCoreApplication>
#include <algorithm>
#include <utility>

namespace quillmar::Platform {

SimWorkspace::SimWorkspace() {
    m_self =
        std::make_shared<RunningApplication>(currentProcessIdentifier(), QStringLiteral("com.quillmar.app"),
                                             QStringLiteral("Quillmar"), ActivationPolicy::accessory);
    m_apps.push_back(m_self);
}

bool SimWorkspace::openURL(const QUrl& url) {
    if (!m_canOpen || !url.isValid()) return false;
    m_opened.append(url);
    return true;
}

bool SimWorkspace::recycle(const QString& path, QString* error, const QString& restoresTo) {
    if (m_trashRefusal) {
        if (error) *error = *m_trashRefusal;
        return false;
    }
    if (!QFile::exists(path)) {
        if (error) *error = QStringLiteral("No such file");
        return false;
    }
    // The simulated Trash removes the file from its folder, as the real one does.
    QFile::remove(path);
    m_recycled.append(path);
    m_restoresTo.append(restoresTo.isEmpty() ? path : restoresTo);
    return true;
}

bool SimWorkspace::revealFile(const QString& path) {
    m_revealed.append(path);
    return true;
}

int64_t SimWorkspace::currentProcessIdentifier() const { return QCoreApplication::applicationPid(); }

AppRef SimWorkspace::launch(const QString& bundleIdentifier, const QString& name, ActivationPolicy policy,
                            const QString& bundlePath) {
    // The test process itself may hold a number in the simulated range (small pid spaces of
    // containers): an app sharing it would pass for this application and be left out.
    if (m_nextPid == currentProcessIdentifier()) ++m_nextPid;
    auto app = std::make_shared<RunningApplication>(m_nextPid++, bundleIdentifier, name, policy);
    app->setBundlePath(bundlePath);
    m_apps.push_back(app);
    Q_EMIT didLaunchApplication(app);
    return app;
}

namespace {
bool isRunning(const std::vector<AppRef>& apps, const AppRef& app) {
    return app && !app->isTerminated() && std::find(apps.begin(), apps.end(), app) != apps.end();
}
}  // namespace

bool SimWorkspace::activate(const AppRef& app) {
    if (!isRunning(m_apps, app)) return false;
    unhide(app);
    m_frontmost = app;
    if (app != m_self) m_lastInput = InputTarget(app);
    Q_EMIT didActivateApplication(app);
    return true;
}

bool SimWorkspace::activateUnannounced(const AppRef& app) {
    if (!isRunning(m_apps, app)) return false;
    m_unannounced.push_back(app);
    return true;
}

void SimWorkspace::catchUp() {
    // As a desktop's notice, read: the application is known to be in front from then on.
    for (const AppRef& app : std::exchange(m_unannounced, {}))
        if (isRunning(m_apps, app)) activate(app);
}

bool SimWorkspace::hide(const AppRef& app) {
    if (!isRunning(m_apps, app)) return false;
    if (app->isHidden()) return true;
    app->setHidden(true);
    Q_EMIT didHideApplication(app);
    return true;
}

bool SimWorkspace::unhide(const AppRef& app) {
    if (!isRunning(m_apps, app)) return false;
    if (!app->isHidden()) return true;
    app->setHidden(false);
    Q_EMIT didUnhideApplication(app);
    return true;
}

bool SimWorkspace::terminate(const AppRef& app) {
    if (!isRunning(m_apps, app)) return false;
    m_terminations.push_back({app->processIdentifier(), false});
    if (std::find(m_refusing.begin(), m_refusing.end(), app->processIdentifier()) == m_refusing.end())
        quit(app);
    return true;
}

bool SimWorkspace::forceTerminate(const AppRef& app) {
    if (!isRunning(m_apps, app)) return false;
    m_terminations.push_back({app->processIdentifier(), true});
    quit(app);
    return true;
}

void SimWorkspace::setRefusesToQuit(const AppRef& app, bool refuses) {
    if (!app) return;
    std::erase(m_refusing, app->processIdentifier());
    if (refuses) m_refusing.push_back(app->processIdentifier());
}

void SimWorkspace::focusWindow(uint64_t window, const AppRef& app) {
    m_namesWindows = true;
    if (app) {
        activate(app);
    } else {
        m_frontmost.reset();
    }
    m_lastInput = InputTarget(app, window);
    if (!app) Q_EMIT didActivateWindowWithoutProcess(window);
}

void SimWorkspace::announceEmptyActivation() { Q_EMIT didActivateApplication(nullptr); }

void SimWorkspace::quit(const AppRef& app) {
    if (!app || app->isTerminated()) return;
    app->markTerminated();
    std::erase(m_apps, app);
    Q_EMIT didTerminateApplication(app);
}

bool SimWorkspace::isDesktopShell(const AppRef& app) const {
    static const QStringList ids = {QStringLiteral("com.apple.finder"),
                                    QStringLiteral("com.apple.loginwindow"),
                                    QStringLiteral("com.apple.dock")};
    return app && ids.contains(app->bundleIdentifier());
}

}  // namespace quillmar::Platform
