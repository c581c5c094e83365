#include "Features/Input/System/InputApps.h"

#include "Base/WaitingWork.h"
#include "Features/Input/Logic/InputBasics.h"
#include "Features/Input/System/InputActions.h"
#include "Platform/Platform.h"
#include "Platform/Volumes/Volumes.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace quillmar {

InputApps::InputApps() {
    m_browserWork.setSingleShot(true);
    m_browserWork.setInterval(350);
    connect(&m_browserWork, &QTimer::timeout, this, [this] {
        ++m_searches;
        QPointer<InputApps> self(this);
        auto workspace = Platform::services().workspace;
        // The search reads the installed applications; it runs off the main thread.
        (void)QtConcurrent::run(&waitingWork(), [workspace, self] {
            const std::vector<QString> found = workspace->webBrowsers();
            std::set<QString> result(found.begin(), found.end());
            MainThread::post([self, result] {
                if (!self || result == self->m_browsers) return;
                self->m_browsers = result;
                if (self->onChange) self->onChange();
            });
        });
    });
}

InputApps::~InputApps() {
    for (const auto& c : m_observers) disconnect(c);
}

void InputApps::configure(bool active, const QStringList& excluded, const QStringList& superExcluded,
                          bool browsers) {
    const bool changed = excluded != m_excluded || superExcluded != m_superExcluded;
    m_excluded = excluded;
    m_superExcluded = superExcluded;
    Platform::Workspace* workspace = Platform::services().workspace.get();
    if (active && m_observers.empty()) {
        m_frontmost = workspace->frontmostApplication();
        m_observers.push_back(connect(workspace, &Platform::Workspace::didActivateApplication, this,
                                      [this](const Platform::AppRef& app) {
                                          m_frontmost = app;
                                          if (onChange) onChange();
                                      }));
        // A window that names no process is some other program: nobody known is in front.
        m_observers.push_back(
            connect(workspace, &Platform::Workspace::didActivateWindowWithoutProcess, this, [this] {
                m_frontmost.reset();
                if (onChange) onChange();
            }));
        auto appsChanged = [this] {
            recompute();
            if (m_watchBrowsers) refreshBrowsers();
            if (onChange) onChange();
        };
        m_observers.push_back(
            connect(workspace, &Platform::Workspace::didLaunchApplication, this, appsChanged));
        m_observers.push_back(
            connect(workspace, &Platform::Workspace::didTerminateApplication, this, appsChanged));
        // A volume coming or going can bring or take installed applications.
        Platform::Volumes* volumes = Platform::volumes().get();
        m_observers.push_back(connect(volumes, &Platform::Volumes::mounted, this, appsChanged));
        m_observers.push_back(connect(volumes, &Platform::Volumes::unmounted, this, appsChanged));
        recompute();
    } else if (!active && !m_observers.empty()) {
        for (const auto& c : m_observers) disconnect(c);
        m_observers.clear();
        m_mousePids.clear();
        m_frontmost.reset();
    } else if (changed) {
        recompute();
    }
    if (browsers != m_watchBrowsers) {
        m_watchBrowsers = browsers;
        if (browsers) refreshBrowsers();
    }
}

void InputApps::recompute() {
    m_mousePids.clear();
    if (m_excluded.isEmpty()) return;
    const Platform::Workspace& workspace = *Platform::services().workspace;
    QStringList folders;
    for (const QString& id : m_excluded)
        if (const auto folder = workspace.applicationLocation(id)) folders.push_back(*folder + u'/');
    // Helpers that live inside an excluded application's folder but run under names of
    // their own belong to it too; a sibling folder that merely shares the name does not.
    for (const Platform::AppRef& app : workspace.runningApplications()) {
        if (!app || app->isTerminated()) continue;
        const QString& path = app->bundlePath();
        const bool inside =
            !path.isEmpty() &&
            std::any_of(folders.begin(), folders.end(), [&](const QString& f) { return path.startsWith(f); });
        if (inside || m_excluded.contains(app->bundleIdentifier()))
            m_mousePids.insert(app->processIdentifier());
    }
}

void InputApps::refreshBrowsers() { m_browserWork.start(); }

bool InputApps::frontmostHandlesSideButtons() const {
    if (!m_frontmost) return true;
    if (m_frontmost->processIdentifier() == InputMarker::ownPID()) return true;
    const QString id = m_frontmost->bundleIdentifier();
    if (id.isEmpty()) return false;
    if (InputActions::passThroughIDs().contains(id)) return true;
    if (id.startsWith(QLatin1String("org.mozilla.")) || id.startsWith(QLatin1String("com.parallels.")) ||
        id.startsWith(QLatin1String("firefox")))
        return true;
    return m_browsers.count(id) > 0;
}

}  // namespace quillmar
