#include "Features/QuitApps/RunningApps.h"

#include "Core/FrontmostApp.h"
#include "Platform/Platform.h"

#include <QCollator>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace quillmar {

RunningApps::RunningApps(std::shared_ptr<Platform::Workspace> workspace, FrontmostApp* frontmost,
                         QObject* parent)
    : QObject(parent),
      m_workspace(workspace ? std::move(workspace) : Platform::services().workspace),
      m_frontmost(frontmost ? frontmost : &FrontmostApp::shared()) {
    auto onChange = [this] {
        if (m_isWatching) refresh();
    };
    connect(m_workspace.get(), &Platform::Workspace::didLaunchApplication, this, onChange);
    connect(m_workspace.get(), &Platform::Workspace::didTerminateApplication, this, onChange);
    connect(m_workspace.get(), &Platform::Workspace::didActivateApplication, this, onChange);
    connect(m_workspace.get(), &Platform::Workspace::didHideApplication, this, onChange);
    connect(m_workspace.get(), &Platform::Workspace::didUnhideApplication, this, onChange);
}

void RunningApps::refresh() {
    const int64_t self = m_workspace->currentProcessIdentifier();
    const Platform::AppRef last = m_frontmost->last();
    std::vector<App> next;
    for (const Platform::AppRef& app : m_workspace->runningApplications()) {
        if (!app || app->isTerminated()) continue;
        if (app->activationPolicy() != Platform::ActivationPolicy::regular) continue;
        if (app->processIdentifier() == self) continue;
        if (m_workspace->isDesktopShell(app)) continue;
        App entry;
        entry.id = int32_t(app->processIdentifier());
        entry.name = app->localizedName().isEmpty() ? QStringLiteral("App") : app->localizedName();
        if (!app->bundleIdentifier().isEmpty()) entry.bundleID = app->bundleIdentifier();
        entry.isFrontmost = last && last->processIdentifier() == app->processIdentifier();
        entry.isHidden = app->isHidden();
        entry.icon = m_workspace->icon(app);
        next.push_back(std::move(entry));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(next.begin(), next.end(),
                     [&](const App& a, const App& b) { return collator.compare(a.name, b.name) < 0; });
    if (next == m_apps) return;
    m_apps = std::move(next);
    Q_EMIT appsChanged();
}

void RunningApps::quit(const App& app) {
    if (const Platform::AppRef running = m_workspace->application(app.id)) m_workspace->terminate(running);
    QPointer<RunningApps> self(this);
    QTimer::singleShot(refreshAfterQuitMs, this, [self] {
        if (self) self->refresh();
    });
}

void RunningApps::quitAll(bool exceptFrontmost) {
    std::vector<App> targets;
    for (const App& app : m_apps) {
        if (exceptFrontmost && app.isFrontmost) continue;
        targets.push_back(app);
    }
    if (targets.empty()) return;
    // The count is of applications asked, not of those that agree to quit.
    for (const App& app : targets)
        if (const Platform::AppRef running = m_workspace->application(app.id))
            m_workspace->terminate(running);
    const int n = int(targets.size());
    Q_EMIT notice(QStringLiteral("Quitting %1 app%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s")),
                  QStringLiteral("xmark.app"), {});
}

}  // namespace quillmar
