#include "Features/QuitApps/QuitOnClose.h"

#include "Base/SerialQueue.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowCatalog.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

Platform::AppRef runningApp(int32_t pid) {
    Platform::AppRef app = Platform::services().workspace->application(pid);
    return app && !app->isTerminated() ? app : nullptr;
}

bool trusted() { return Platform::services().accessibility->isProcessTrusted(); }

QStringList chosenApps() { return WindowsPreferences::shared().quitOnCloseApps.get(); }

}  // namespace

QuitOnClose& QuitOnClose::shared() {
    static auto* instance = new QuitOnClose;
    return *instance;
}

QuitOnClose::QuitOnClose() {
    m_follow.setInterval(kFollowMs);
    connect(&m_follow, &QTimer::timeout, this, [this] { follow(); });
}

QuitOnClose::~QuitOnClose() { setEnabled(false); }

const QStringList& QuitOnClose::neverQuit() {
    // The desktop's file manager, panel and session manager, by their desktop entries.
    static const QStringList ids{u"org.gnome.Nautilus"_s,
                                 u"nautilus"_s,
                                 u"org.gnome.Shell"_s,
                                 u"gnome-panel"_s,
                                 u"xfce4-panel"_s,
                                 u"xfdesktop"_s,
                                 u"pcmanfm"_s,
                                 u"caja"_s,
                                 u"nemo"_s,
                                 u"lxsession"_s,
                                 u"gnome-session"_s,
                                 u"xfce4-session"_s};
    return ids;
}

bool QuitOnClose::isEligible(int32_t pid) const {
    auto it = m_watches.find(pid);
    return it != m_watches.end() && it->second.eligible;
}

bool QuitOnClose::hasPendingChecks(int32_t pid) const {
    auto it = m_watches.find(pid);
    return it != m_watches.end() && !it->second.checks.empty();
}

void QuitOnClose::setEnabled(bool on) {
    if (on && m_enabled) {
        sync();
        return;
    }
    if (!on && !m_enabled) return;
    if (!on) {
        m_enabled = false;
        for (auto& c : m_workspaceObservers) disconnect(c);
        m_workspaceObservers.clear();
        while (!m_watches.empty()) detach(m_watches.begin()->first);
        return;
    }
    m_enabled = true;
    auto* workspace = Platform::services().workspace.get();
    auto consideration = [this](const Platform::AppRef& app) {
        if (app) consider(int32_t(app->processIdentifier()));
    };
    m_workspaceObservers.push_back(
        connect(workspace, &Platform::Workspace::didLaunchApplication, this, consideration));
    m_workspaceObservers.push_back(
        connect(workspace, &Platform::Workspace::didActivateApplication, this, consideration));
    m_workspaceObservers.push_back(connect(workspace, &Platform::Workspace::didTerminateApplication, this,
                                           [this](const Platform::AppRef& app) {
                                               if (app) detach(int32_t(app->processIdentifier()));
                                           }));
    sync();
}

void QuitOnClose::sync() {
    if (!m_enabled || !trusted()) return;
    const QStringList chosen = chosenApps();
    std::vector<int32_t> drop;
    for (const auto& [pid, watch] : m_watches) {
        const Platform::AppRef app = runningApp(pid);
        if (!chosen.contains(app ? app->bundleIdentifier() : QString())) drop.push_back(pid);
    }
    for (int32_t pid : drop) detach(pid);
    for (const Platform::AppRef& app : Platform::services().workspace->runningApplications())
        if (!app->bundleIdentifier().isEmpty() && chosen.contains(app->bundleIdentifier()))
            consider(int32_t(app->processIdentifier()));
}

void QuitOnClose::consider(int32_t pid) {
    if (!m_enabled || m_watches.count(pid) || !trusted()) return;
    const Platform::AppRef app = runningApp(pid);
    if (!app) return;
    const QString bundle = app->bundleIdentifier();
    if (bundle.isEmpty() || neverQuit().contains(bundle) || !chosenApps().contains(bundle)) return;
    attach(pid);
}

void QuitOnClose::attach(int32_t pid) {
    m_watches[pid].pid = pid;
    read(pid);
    if (!m_follow.isActive()) m_follow.start();
}

void QuitOnClose::detach(int32_t pid) {
    auto it = m_watches.find(pid);
    if (it == m_watches.end()) return;
    cancelChecks(it->second);
    m_watches.erase(it);
    if (m_watches.empty()) m_follow.stop();
}

void QuitOnClose::follow() {
    for (auto& [pid, watch] : m_watches)
        if (!watch.reading) read(pid);
}

void QuitOnClose::read(int32_t pid) {
    m_watches[pid].reading = true;
    QPointer<QuitOnClose> self(this);
    windowActionsQueue().async<std::set<uint32_t>>(
        [pid] {
            std::set<uint32_t> out;
            for (const WindowCatalog::AXWindow& w : WindowCatalog::standardWindows(pid))
                if (w.id) out.insert(*w.id);
            return out;
        },
        this,
        [self, pid](std::set<uint32_t> windows) {
            if (self) self->windowsRead(pid, std::move(windows));
        });
}

void QuitOnClose::windowsRead(int32_t pid, std::set<uint32_t> windows) {
    auto it = m_watches.find(pid);
    if (it == m_watches.end()) return;
    Watch& watch = it->second;
    watch.reading = false;
    bool closed = false;
    for (uint32_t id : watch.registered)
        if (!windows.count(id)) closed = true;
    watch.registered = std::move(windows);
    if (!watch.registered.empty()) watch.eligible = true;
    if (closed) scheduleChecks(watch);
}

void QuitOnClose::cancelChecks(Watch& watch) { watch.checks.clear(); }

void QuitOnClose::scheduleChecks(Watch& watch) {
    if (!watch.eligible) return;
    cancelChecks(watch);
    const int32_t pid = watch.pid;
    for (int i = 0; i < 3; ++i) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        const bool last = i == 2;
        connect(timer.get(), &QTimer::timeout, this, [this, pid, last] { check(pid, last); });
        timer->start(kCheckMs[i]);
        watch.checks.push_back(std::move(timer));
    }
}

void QuitOnClose::check(int32_t pid, bool last) {
    auto found = [this, pid]() -> Watch* {
        auto it = m_watches.find(pid);
        return it == m_watches.end() ? nullptr : &it->second;
    };
    const Platform::AppRef app = runningApp(pid);
    auto outcome = [this, pid, last, found](bool noneLeft) {
        Watch* watch = found();
        if (!watch) return;
        if (!noneLeft) {
            // Deferred: this may run inside one of the timers being cleared.
            QMetaObject::invokeMethod(
                this,
                [this, pid] {
                    if (auto it = m_watches.find(pid); it != m_watches.end()) cancelChecks(it->second);
                },
                Qt::QueuedConnection);
            return;
        }
        if (!last) return;
        QMetaObject::invokeMethod(
            this,
            [this, pid] {
                if (auto it = m_watches.find(pid); it != m_watches.end()) cancelChecks(it->second);
                if (const Platform::AppRef target = runningApp(pid))
                    Platform::services().workspace->terminate(target);
            },
            Qt::QueuedConnection);
    };
    // A hidden, vanished or ended application counts as having windows: never quit it.
    if (!app || app->isHidden()) {
        outcome(false);
        return;
    }
    QPointer<QuitOnClose> self(this);
    windowActionsQueue().async<bool>([pid] { return noWindowLeft(pid); }, this,
                                     [self, outcome](bool noneLeft) {
                                         if (self) outcome(noneLeft);
                                     });
}

bool QuitOnClose::noWindowLeft(int32_t pid) {
    if (!WindowCatalog::standardWindows(pid).empty()) return false;
    for (const WindowServer::Info& w : WindowServer::list(false)) {
        if (w.pid != pid || w.alpha <= 0) continue;
        const QRectF frame = w.frame();
        if (w.isOnScreen && frame.width() >= 40 && frame.height() >= 40) return false;
        if (w.layer == 0 && !w.isOnScreen && frame.width() >= 80 && frame.height() >= 60) {
            const auto spaces = PrivateAPI::spaces(w.id);
            if (spaces ? !spaces->empty() : !w.title.value_or(QString()).isEmpty()) return false;
        }
    }
    return true;
}

}  // namespace quillmar
