#include "Platform/Workspace/SimWorkspace.h"

#include <QCoreApplication>
#include <algorithm>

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

int64_t SimWorkspace::currentProcessIdentifier() const { return QCoreApplication::applicationPid(); }

AppRef SimWorkspace::launch(const QString& bundleIdentifier, const QString& name, ActivationPolicy policy) {
    auto app = std::make_shared<RunningApplication>(m_nextPid++, bundleIdentifier, name, policy);
    m_apps.push_back(app);
    Q_EMIT didLaunchApplication(app);
    return app;
}

void SimWorkspace::activate(const AppRef& app) {
    if (!app) return;
    m_frontmost = app;
    Q_EMIT didActivateApplication(app);
}

void SimWorkspace::announceEmptyActivation() { Q_EMIT didActivateApplication(nullptr); }

void SimWorkspace::quit(const AppRef& app) {
    if (!app || app->isTerminated()) return;
    app->markTerminated();
    std::erase(m_apps, app);
    Q_EMIT didTerminateApplication(app);
}

}  // namespace quillmar::Platform
