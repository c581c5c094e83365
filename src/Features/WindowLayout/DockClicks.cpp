#include "Features/WindowLayout/DockClicks.h"

#include "Base/MainThread.h"
#include "Base/MonotonicClock.h"
#include "Base/SerialQueue.h"
#include "Base/WaitingWork.h"
#include "Core/EventTap.h"
#include "Features/WindowLayout/DockPreview.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
namespace ET = Platform::EventType;
Q_LOGGING_CATEGORY(lcDockClicks, "com.quillmar.windows.dockClicks", QtWarningMsg)
}  // namespace

DockClicks::DockClicks() {
    m_hooks.now = [] { return processUptime(); };
    m_hooks.trusted = [] {
        const auto& a = Platform::services().accessibility;
        return a && a->isProcessTrusted();
    };
    m_hooks.background = [this](std::function<Snapshot()> work,
                                std::function<void(std::optional<Snapshot>)> done) {
        QPointer<DockClicks> self(this);
        QtConcurrent::run(&waitingWork(), [work = std::move(work)]() -> std::optional<Snapshot> {
            return work();
        }).then(this, [self, done = std::move(done)](std::optional<Snapshot> s) {
            if (self) done(std::move(s));
        });
    };
    m_hooks.windowWork = [](double delay, std::function<void()> work) {
        if (delay <= 0) {
            windowActionsQueue().async(std::move(work));
            return;
        }
        // Queued when it is due, behind whatever was queued meanwhile.
        QTimer::singleShot(int(std::lround(delay * 1000)), qApp, [work = std::move(work)]() mutable {
            windowActionsQueue().async(std::move(work));
        });
    };
    m_hooks.focusPass = [](const Platform::UIElementRef& window, int32_t pid) {
        WindowActions::focusPass(window, pid);
    };
    m_hooks.onPreview = [](QPointF point) {
        const DockPreviewController& preview = DockPreviewController::shared();
        const auto frame = preview.panelFrame();
        return preview.isVisible() && frame &&
               frame->adjusted(-kPreviewMargin, -kPreviewMargin, kPreviewMargin, kPreviewMargin)
                   .contains(point);
    };
}

DockClicks& DockClicks::shared() {
    static DockClicks* clicks = new DockClicks;
    return *clicks;
}

void DockClicks::setEnabled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    EventTap& tap = EventTap::shared();
    if (on) {
        QPointer<DockClicks> self(this);
        tap.observe(u"windows.dockClicks"_s, {ET::leftMouseDown, ET::leftMouseUp},
                    [self](uint32_t type, const Platform::EventRef& event) {
                        if (self) self->handle(type, event);
                    });
        tap.recomputeTaps();
        if (const auto& a = Platform::services().accessibility) a->watchFocus();
    } else {
        tap.unregister(u"windows.dockClicks"_s);
        m_presses.clear();
        m_effects.clear();
        // What was minimised stays so, and is forgotten.
        m_minimizedByUs.clear();
    }
}

void DockClicks::handle(uint32_t type, const Platform::EventRef& event) {
    if (!event) return;
    if (type == ET::leftMouseDown) mouseDown(*event);
    if (type == ET::leftMouseUp) mouseUp(*event);
}

void DockClicks::mouseDown(const Platform::Event& event) {
    // A press never released is abandoned; released clicks still waiting for their snapshots
    // (a busy dock answers late) keep their place and are decided first.
    if (!m_presses.empty() && !m_presses.back().released) m_presses.pop_back();
    if ((event.flags & kModifierMask) || !m_hooks.trusted()) return;
    const QPointF flipped = event.location;
    if (!DockGeometry::shared().isInStrip(flipped)) return;
    if (m_hooks.onPreview(flipped)) return;  // the preview's own click
    const std::optional<int32_t> dock = DockGeometry::shared().dockPID();
    if (!dock) return;
    const auto& workspace = Platform::services().workspace;
    if (!workspace) return;
    // A new press on the dock: what the last click left for a moment later is not done.
    ++*m_actions;
    // A task bar answers the same click itself, raising or minimising the clicked window, and a
    // busy machine lets it do so before this press is read: the application in front is the one
    // that was when the button went down.
    workspace->catchUp();
    Platform::AppRef front = workspace->frontmostApplicationAt(event.serverTime);
    if (front && front->processIdentifier() == workspace->currentProcessIdentifier()) front = nullptr;
    // Here an application whose windows are all minimised is no longer in front: a click then
    // may ask for them back, and is taken as one on the application minimised last.
    if (!front && m_lastHandled && m_minimizedByUs.count(m_lastHandled->pid))
        front = workspace->application(m_lastHandled->pid);
    // Without any application in front, a press on an icon may still ask for windows back.
    if (!front && m_minimizedByUs.empty()) return;
    const int id = ++m_pressID;
    const QPointF location(flipped.x(), primaryScreenHeight() - flipped.y());
    const int32_t pid = front ? int32_t(front->processIdentifier()) : 0;
    m_presses.push_back(
        Press{id, location, m_hooks.now(), pid, std::nullopt, false, m_acted, event.serverTime});
    const int32_t dockPID = *dock;
    // An application here may run as several processes of one desktop entry (a terminal
    // per window): its windows are those of all of them, the frontmost one's first.
    std::vector<int32_t> pids;
    if (front) pids.push_back(pid);
    if (front && !front->bundleIdentifier().isEmpty())
        for (const Platform::AppRef& app : workspace->runningApplications())
            if (app && !app->isTerminated() && app->processIdentifier() != pid &&
                app->bundleIdentifier() == front->bundleIdentifier())
                pids.push_back(int32_t(app->processIdentifier()));
    // The pointer rested on this icon just before: what the hover learnt stands while the dock's
    // layout does, and a busy dock is not asked again.
    std::optional<HoveredDockItem> hovered = DockGeometry::shared().hoveredAt(location, dockPID);
    QPointer<DockClicks> self(this);
    m_hooks.background(
        [id, location, dockPID, pids, hovered = std::move(hovered)]() -> Snapshot {
            Snapshot s;
            QElapsedTimer timer;
            timer.start();
            const bool known = hovered && DockAX::layoutKey(dockPID) == hovered->layout;
            const auto item = known ? std::optional(hovered->item) : DockAX::item(location, dockPID);
            const qint64 itemAt = timer.elapsed();
            if (!item || !item->isApplication ||
                !item->frame.adjusted(-kItemMargin, -kItemMargin, kItemMargin, kItemMargin)
                     .contains(location)) {
                qCDebug(lcDockClicks) << "press" << id << "no application icon after" << itemAt << "ms";
                return s;
            }
            s.url = item->url;
            for (int32_t p : pids)
                for (WindowCatalog::AXWindow& w : WindowCatalog::standardWindows(p))
                    s.windows.push_back(std::move(w));
            // Where a slow click waits: on the dock, or on the application's windows.
            qCDebug(lcDockClicks) << "press" << id << (known ? "hovered icon" : "icon asked") << itemAt
                                  << "ms, windows" << timer.elapsed() - itemAt << "ms";
            return s;
        },
        [self, id](std::optional<Snapshot> snapshot) {
            if (!self || !snapshot) return;
            auto& presses = self->m_presses;
            const auto press =
                std::find_if(presses.begin(), presses.end(), [id](const Press& p) { return p.id == id; });
            if (press == presses.end()) return;  // abandoned meanwhile
            // No application item under the press: the press is no Dock click.
            if (!snapshot->url)
                presses.erase(press);
            else
                press->snapshot = std::move(snapshot);
            self->decideReady();
        });
}

void DockClicks::mouseUp(const Platform::Event& event) {
    if (m_presses.empty() || m_presses.back().released) return;
    Press& press = m_presses.back();
    const QPointF up(event.location.x(), primaryScreenHeight() - event.location.y());
    const QPointF d = up - press.location;
    if (std::hypot(d.x(), d.y()) <= kDragTolerance && m_hooks.now() - press.time < kClickLimit) {
        press.released = true;
        decideReady();
        return;
    }
    // Dragged, or held long enough for the Dock's own menu.
    m_presses.pop_back();
}

void DockClicks::decideReady() {
    while (!m_presses.empty() && m_presses.front().released && m_presses.front().snapshot) {
        Press press = std::move(m_presses.front());
        m_presses.pop_front();
        decide(std::move(press));
    }
    // What the actions did matters only to the clicks pressed before it took effect.
    const uint64_t oldest = m_presses.empty() ? m_acted : m_presses.front().actedBefore;
    std::erase_if(m_effects, [oldest](const Effect& e) { return e.acted <= oldest; });
}

void DockClicks::acted(Effect effect) {
    effect.acted = ++m_acted;
    ++*m_actions;
    if (!m_presses.empty() && (!effect.minimized.empty() || !effect.restored.empty()))
        m_effects.push_back(std::move(effect));
}

void DockClicks::decide(Press press) {
    if (!press.snapshot || !press.snapshot->url) return;
    // The windows were read a moment after the press, maybe after the task bar's own answer to
    // it: each counts as it was at the press, so that the click is decided once, never undone.
    const auto& workspace = Platform::services().workspace;
    if (workspace && press.serverTime) {
        workspace->catchUp();
        for (WindowCatalog::AXWindow& w : press.snapshot->windows)
            if (const auto number = w.element ? w.element->windowNumber() : std::nullopt)
                if (const auto was = workspace->wasMinimizedAt(*number, press.serverTime)) {
                    if (*was != w.minimized)
                        qCDebug(lcDockClicks) << "press" << press.id << "window" << *number
                                              << (*was ? "was minimised" : "was in sight") << "at the press";
                    w.minimized = *was;
                }
    }
    // A click queued behind earlier ones saw the windows before those acted: it sees them as
    // those actions left them, so that each click is an action of its own.
    for (const Effect& e : m_effects) {
        if (e.acted <= press.actedBefore) continue;
        for (WindowCatalog::AXWindow& w : press.snapshot->windows) {
            const auto same = [&](const Platform::UIElementRef& x) {
                return Platform::sameElement(w.element, x);
            };
            if (std::any_of(e.minimized.begin(), e.minimized.end(), same)) w.minimized = true;
            if (std::any_of(e.restored.begin(), e.restored.end(), same)) w.minimized = false;
        }
    }
    // Clicks are timed by their presses: ones decided together, late, are as far apart as made.
    const double t = press.time;
    if (m_lastHandled && m_lastHandled->pid == press.pid && t - m_lastHandled->time < kRepeatGuard) return;
    const std::vector<Platform::AppRef> clicked = DockGeometry::runningApps(*press.snapshot->url);
    const bool ours =
        press.pid > 0 && std::any_of(clicked.begin(), clicked.end(), [&](const Platform::AppRef& a) {
            return a->processIdentifier() == press.pid;
        });
    if (!ours) {
        // The icon of another application. Minimised, an application is no longer in front
        // here (the window manager hands the keyboard on): a click on its icon still brings
        // back what this action minimised.
        for (const Platform::AppRef& a : clicked)
            if (auto it = m_minimizedByUs.find(int32_t(a->processIdentifier())); it != m_minimizedByUs.end())
                return bringBack(it, t);
        return;
    }
    const Platform::AppRef app = workspace ? workspace->application(press.pid) : nullptr;
    if (!app) return;
    const auto& windows = press.snapshot->windows;
    for (const WindowCatalog::AXWindow& w : windows)
        if (w.fullscreen) return;
    std::vector<Platform::UIElementRef> visible;
    for (const WindowCatalog::AXWindow& w : windows)
        if (!w.minimized && w.element) visible.push_back(w.element);
    const int32_t pid = press.pid;
    qCDebug(lcDockClicks) << "press" << press.id << "at server time" << press.serverTime << "on app" << pid
                          << ":" << visible.size() << "of" << windows.size() << "windows in sight";
    auto handled = [&](std::vector<Platform::UIElementRef> minimized = {}) {
        m_lastHandled = Handled{pid, t};
        acted(Effect{0, std::move(minimized), {}});
    };

    const QString action = WindowsPreferences::shared().dockClickAction.get();
    if (action == u"hide"_s) {
        if (windows.empty()) return;
        handled();
        workspace->hide(app);
        for (const Platform::AppRef& other : workspace->runningApplications())
            if (other && other != app && !other->isTerminated() && !app->bundleIdentifier().isEmpty() &&
                other->bundleIdentifier() == app->bundleIdentifier())
                workspace->hide(other);
        return;
    }
    if (action == u"cycle"_s) {
        if (visible.size() < 2) return;
        handled();
        const Platform::UIElementRef back = visible.back();
        const int32_t owner = back->processIdentifier() > 0 ? int32_t(back->processIdentifier()) : pid;
        m_hooks.windowWork(0, [back, owner, focus = m_hooks.focusPass] { focus(back, owner); });
        return;
    }
    // Minimise, or bring back what this action minimised. A click after a minimise asks for
    // the windows back while any of them is still down, whatever else is in sight: a task bar
    // with a button per window minimises or restores the clicked window itself, on the same
    // click. (All of them brought back otherwise, the click minimises.) The record is kept
    // under the process that was in front then, which may be another of the application's
    // processes now (a terminal per window).
    auto recorded = m_minimizedByUs.find(pid);
    for (auto it = m_minimizedByUs.begin(); recorded == m_minimizedByUs.end() && it != m_minimizedByUs.end();
         ++it)
        for (const WindowCatalog::AXWindow& w : windows)
            if (w.element &&
                std::any_of(it->second.begin(), it->second.end(), [&](const Platform::UIElementRef& ours) {
                    return Platform::sameElement(w.element, ours);
                }))
                recorded = it;
    const bool askedBack = recorded != m_minimizedByUs.end() &&
                           std::any_of(windows.begin(), windows.end(), [&](const WindowCatalog::AXWindow& w) {
                               return w.minimized && w.element &&
                                      std::any_of(recorded->second.begin(), recorded->second.end(),
                                                  [&](const Platform::UIElementRef& ours) {
                                                      return Platform::sameElement(w.element, ours);
                                                  });
                           });
    if (!visible.empty() && !askedBack) {
        handled(visible);
        if (recorded != m_minimizedByUs.end()) m_minimizedByUs.erase(recorded);
        m_minimizedByUs[pid] = visible;
        m_hooks.windowWork(0, [visible] {
            for (const Platform::UIElementRef& w : visible) w->setAttribute(u"AXMinimized"_s, true);
        });
        // Windows that ignored the request, or that the Dock's own reaction to the
        // same click brought back, are minimised once more, unless a later click acted.
        m_hooks.windowWork(kSecondPass, [visible, actions = m_actions, action = m_actions->load()] {
            if (*actions != action) return;
            for (const Platform::UIElementRef& w : visible)
                if (AX::boolValue(w, u"AXMinimized"_s) == false) w->setAttribute(u"AXMinimized"_s, true);
        });
        return;
    }
    if (recorded != m_minimizedByUs.end()) bringBack(recorded, t);
}

void DockClicks::bringBack(std::map<int32_t, std::vector<Platform::UIElementRef>>::iterator recorded,
                           double t) {
    const int32_t pid = recorded->first;
    const std::vector<Platform::UIElementRef> restore = recorded->second;
    m_minimizedByUs.erase(recorded);
    m_lastHandled = Handled{pid, t};
    acted(Effect{0, {}, restore});
    auto bringBack = [restore, pid, focus = m_hooks.focusPass](bool always) {
        bool any = always;
        for (auto it = restore.rbegin(); it != restore.rend(); ++it)
            if (AX::boolValue(*it, u"AXMinimized"_s) == true) {
                (*it)->setAttribute(u"AXMinimized"_s, false);
                any = true;
            }
        if (restore.empty() || !any) return;
        const int64_t owner = restore.front()->processIdentifier();
        focus(restore.front(), owner > 0 ? int32_t(owner) : pid);
    };
    m_hooks.windowWork(0, [bringBack] { bringBack(true); });
    // A task bar toggles the clicked window itself on the same click: seeing it back and in
    // front already, it minimises it again. Brought back once more, unless a later click acted.
    m_hooks.windowWork(kSecondPass, [bringBack, actions = m_actions, action = m_actions->load()] {
        if (*actions == action) bringBack(false);
    });
}

}  // namespace quillmar
