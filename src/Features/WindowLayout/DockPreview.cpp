#include "Features/WindowLayout/DockPreview.h"

#include "Base/MonotonicClock.h"
#include "Base/SerialQueue.h"
#include "Base/WaitingWork.h"
#include "Core/EventTap.h"
#include "Core/Permissions.h"
#include "Design/WindowShape.h"
#include "Features/WindowLayout/AppRecency.h"
#include "Features/WindowLayout/DockPreviewView.h"
#include "Features/WindowLayout/OverlayPanel.h"
#include "Features/WindowLayout/ThumbnailStore.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Platform/X11/OverlayWindow.h"
#include "Platform/X11/ServerPixels.h"
#include "Settings/SettingsEnvironment.h"

#include <QtConcurrent/qtconcurrenttask.h>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLineF>
#include <QScreen>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
namespace ET = Platform::EventType;

bool inScreenFrame(QPointF p, const QRectF& r) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() > r.top() && p.y() <= r.bottom();
}

QRectF grownBy(const QRectF& r, double by) { return r.adjusted(-by, -by, by, by); }

// The dock's buttons, its bars and the pointer's motion come in the X server's pixels (bottom
// left, flipped by `height`); Qt places the panel in its own points, which on a screen drawn at a
// larger scale are fewer. The panel is worked out in the server's pixels and placed in Qt's.

QRectF inServerPixels(const QRect& geometry, double height) {
    const QPoint a = Platform::X11::toServerPixels(geometry.topLeft());
    const QPoint b =
        Platform::X11::toServerPixels(geometry.topLeft() + QPoint(geometry.width(), geometry.height()));
    return QRectF(a.x(), height - b.y(), b.x() - a.x(), b.y() - a.y());
}

QPoint inQtPoints(QPointF flippedPixel, double height) {
    return Platform::X11::fromServerPixels(QPointF(flippedPixel.x(), height - flippedPixel.y()).toPoint());
}

QRect inQtPoints(const QRectF& frame, double height) {
    const QPoint a = inQtPoints(QPointF(frame.left(), frame.bottom()), height);
    const QPoint b = inQtPoints(QPointF(frame.right(), frame.top()), height);
    return QRect(a, QSize(b.x() - a.x(), b.y() - a.y()));
}

/// How many of the server's pixels one of Qt's points takes where `flippedPixel` is.
double pixelsPerPoint(QPointF flippedPixel, double height) {
    const QScreen* screen = QGuiApplication::screenAt(inQtPoints(flippedPixel, height));
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

SerialQueue& hitQueue() {
    static SerialQueue queue(u"com.quillmar.windows.dockPreview"_s);
    return queue;
}

WindowManager*& windowManager() {
    static WindowManager* manager = nullptr;
    return manager;
}
}  // namespace

// ---- DockPreviewModel

void DockPreviewModel::setAppName(const QString& name) {
    if (name == m_appName) return;
    m_appName = name;
    Q_EMIT appNameChanged();
}

void DockPreviewModel::setIcon(const QIcon& icon) {
    if (icon.cacheKey() == m_icon.cacheKey()) return;
    m_icon = icon;
    Q_EMIT iconChanged();
}

void DockPreviewModel::setWindows(const std::vector<DockPreviewWindow>& windows) {
    if (windows == m_windows) return;
    m_windows = windows;
    Q_EMIT windowsChanged();
}

void DockPreviewModel::setShowsPreviews(bool on) {
    if (on == m_showsPreviews) return;
    m_showsPreviews = on;
    Q_EMIT showsPreviewsChanged();
}

void DockPreviewModel::setCardSize(QSizeF size) {
    if (size == m_cardSize) return;
    m_cardSize = size;
    Q_EMIT cardSizeChanged();
}

void DockPreviewModel::setMaxWidth(double width) {
    if (width == m_maxWidth) return;
    m_maxWidth = width;
    Q_EMIT maxWidthChanged();
}

QSizeF DockPreviewModel::cardSizeFor(size_t windows) {
    if (windows <= 4) return {210, 132};
    if (windows <= 8) return {170, 106};
    return {140, 88};
}

std::optional<DockPreviewModel::Filled> DockPreviewModel::fill(std::vector<WindowEntry> windows,
                                                               const std::vector<int32_t>& pids,
                                                               QRectF iconFrame) {
    auto rank = [](const WindowEntry& e) { return e.isMinimized ? 2 : e.isOnOtherSpace ? 1 : 0; };
    std::stable_sort(windows.begin(), windows.end(), [&](const WindowEntry& a, const WindowEntry& b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return a.order < b.order;
    });
    const size_t n = windows.size();
    if (n == 0) return std::nullopt;
    Filled filled;
    filled.listed.assign(windows.begin(), windows.begin() + std::min(n, kLimit));

    const auto& workspace = Platform::services().workspace;
    // The app's first process may have closed while others still own its windows: the
    // first one still running names it.
    Platform::AppRef app;
    if (workspace) {
        for (const int32_t pid : pids)
            if ((app = workspace->application(pid))) break;
        for (size_t i = 0; !app && i < filled.listed.size(); ++i)
            app = workspace->application(filled.listed[i].pid);
    }
    QString name = app && !app->localizedName().isEmpty() ? app->localizedName() : u"App"_s;
    QIcon icon = app ? workspace->icon(app) : QIcon();
    // A program known only by its windows' class is named by it, with its window's own icon.
    if (!app)
        for (const AppSnapshot& a : WindowCatalog::processlessApps(0))
            if (std::find(pids.begin(), pids.end(), a.pid) != pids.end()) {
                name = a.name;
                if (workspace) icon = workspace->windowIcon(filled.listed.front().id);
                break;
            }
    setAppName(name);
    setIcon(icon);
    std::vector<DockPreviewWindow> shown;
    for (const WindowEntry& e : filled.listed) {
        DockPreviewWindow w;
        w.id = e.id;
        w.pid = e.pid;
        w.title = e.title.isEmpty() ? name : e.title;
        w.isMinimized = e.isMinimized;
        w.isOnOtherSpace = e.isOnOtherSpace;
        w.aspect = e.frame.height() > 0 ? e.frame.width() / e.frame.height() : 1.6;
        shown.push_back(std::move(w));
    }
    setWindows(shown);
    setShowsPreviews(Permissions::screenRecordingAllowed(false));
    setCardSize(cardSizeFor(n));

    const auto& server = Platform::services().windowServer;
    const std::vector<Platform::ScreenInfo> screens =
        server ? server->screens() : std::vector<Platform::ScreenInfo>{};
    const QPointF centre = iconFrame.center();
    const auto it = std::find_if(screens.begin(), screens.end(), [&](const Platform::ScreenInfo& s) {
        return inScreenFrame(centre, s.frame);
    });
    if (it != screens.end())
        filled.screen = *it;
    else if (!screens.empty())
        filled.screen = screens.front();  // the main screen
    setMaxWidth(filled.screen ? filled.screen->frame.width() - 80 : 1120);
    return filled;
}

// ---- DockPreviewController

DockPreviewController::DockPreviewController() {
    m_hooks.now = [] { return processUptime(); };
    m_hooks.after = [this](double seconds, std::function<void()> fn) {
        QTimer::singleShot(std::max(0, int(std::lround(seconds * 1000))), this, std::move(fn));
    };
    m_hooks.itemAt = [this](QPointF point, int32_t pid, std::function<void(std::optional<DockItem>)> done) {
        // Questions to the dock's interface block on the dock: never on the main thread.
        // What it finds is kept with the dock's layout, for a press on the same icon.
        using Found = std::pair<std::optional<DockItem>, DockLayoutKey>;
        hitQueue().async<Found>(
            [point, pid] {
                DockLayoutKey layout = DockAX::layoutKey(pid);
                return Found(DockAX::item(point, pid), std::move(layout));
            },
            this,
            [point, pid, done = std::move(done)](Found found) {
                auto& hovered = DockGeometry::shared().hovered;
                if (found.first && found.first->isApplication && found.first->url)
                    hovered = HoveredDockItem{*found.first, pid, std::move(found.second)};
                // No answer inside the known icon while the layout stands is a busy dock's
                // timeout: the icon is still there.
                else if (found.first || !hovered || hovered->dockPID != pid ||
                         !hovered->item.frame.contains(point) || hovered->layout != found.second)
                    hovered.reset();
                else
                    found.first = hovered->item;
                done(std::move(found.first));
            });
    };
    m_hooks.load = [this](std::vector<AppSnapshot> apps, WindowCatalog::Options options, bool refresh,
                          std::function<void(std::vector<WindowEntry>)> done) {
        QPointer<DockPreviewController> self(this);
        // What a person waits for goes before the quiet refresh of an open panel.
        QtConcurrent::task(
            [apps = std::move(apps), options] { return WindowCatalog::windows(apps, options); })
            .onThreadPool(waitingWork())
            .withPriority(refresh ? 0 : 1)
            .spawn()
            .then(this, [self, done = std::move(done)](std::vector<WindowEntry> windows) {
                if (self) done(std::move(windows));
            });
    };
    m_hooks.pointer = [this] {
        const QPoint p = Platform::X11::toServerPixels(QCursor::pos());
        return QPointF(p.x(), mainHeight() - p.y());
    };
    m_hooks.trusted = [] {
        const auto& a = Platform::services().accessibility;
        return a && a->isProcessTrusted();
    };
    m_hooks.focus = [](const WindowEntry& e) { WindowActions::focus(e); };
    m_hooks.close = [](const WindowEntry& e) { WindowActions::close(e); };
    m_hooks.setMinimized = [](const WindowEntry& e, bool minimized, std::function<void()> then) {
        WindowActions::setMinimized(e, minimized, std::move(then));
    };
    m_hooks.applyLayout = [](const WindowEntry& entry, WindowManager::Layout layout) {
        Platform::UIElementRef window = entry.element;
        if (!window) {
            if (!PrivateAPI::hasAxGetWindow()) return;
            const AX::UIElementRef app = AX::application(entry.pid, 0.35);
            for (const AX::UIElementRef& w : AX::elements(app, u"AXWindows"_s))
                if (const auto number = PrivateAPI::axGetWindow(w);
                    number && *number != 0 && *number == entry.id) {
                    window = w;
                    break;
                }
        }
        if (!window) return;
        // A failure is the window manager's to tell; nothing more is shown here.
        if (WindowManager* manager = windowManager()) manager->apply(layout, window, std::nullopt, true);
    };
}

DockPreviewController::~DockPreviewController() {
    if (m_panel) delete m_panel.data();
}

DockPreviewController& DockPreviewController::shared() {
    static DockPreviewController* controller = new DockPreviewController;
    return *controller;
}

void DockPreviewController::setWindowManager(WindowManager* manager) { windowManager() = manager; }

DockPreviewController::Work DockPreviewController::schedule(double seconds, std::function<void()> fn) {
    Work work = std::make_shared<bool>(true);
    QPointer<DockPreviewController> self(this);
    m_hooks.after(seconds, [self, work, fn = std::move(fn)] {
        if (self && *work) {
            *work = false;
            fn();
        }
    });
    return work;
}

void DockPreviewController::cancel(Work& work) {
    if (work) *work = false;
    work.reset();
}

double DockPreviewController::mainHeight() const { return primaryScreenHeight(); }

void DockPreviewController::setEnabled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    EventTap& tap = EventTap::shared();
    if (on) {
        QPointer<DockPreviewController> self(this);
        tap.observe(u"windows.dockPreview"_s,
                    {ET::mouseMoved, ET::leftMouseDown, ET::rightMouseDown, ET::leftMouseDragged},
                    [self](uint32_t type, const Platform::EventRef& event) {
                        if (self) self->handle(type, event);
                    });
        tap.recomputeTaps();
        AppRecency::shared().claim(u"dockPreview"_s, true);
        // The dock's interface is asked on the accessibility bus, joined here.
        if (const auto& a = Platform::services().accessibility) a->watchFocus();
        if (const auto& workspace = Platform::services().workspace) {
            auto close = [this] { hide(); };
            m_observers.push_back(
                connect(workspace.get(), &Platform::Workspace::activeSpaceDidChange, this, close));
            m_observers.push_back(connect(workspace.get(), &Platform::Workspace::willSleep, this, close));
            m_observers.push_back(
                connect(workspace.get(), &Platform::Workspace::sessionDidResignActive, this, close));
            // A task bar that quits takes the icon the panel hangs from with it.
            m_observers.push_back(connect(workspace.get(), &Platform::Workspace::didTerminateApplication,
                                          this, [this](const Platform::AppRef& app) {
                                              const auto dock = DockGeometry::shared().cachedPID;
                                              if (app && dock && app->processIdentifier() == *dock) hide();
                                          }));
        }
    } else {
        tap.unregister(u"windows.dockPreview"_s);
        AppRecency::shared().release(u"dockPreview"_s);
        for (const auto& c : m_observers) disconnect(c);
        m_observers.clear();
        cancelHover();
        hide();
    }
}

OverlayPanel* DockPreviewController::panel() const { return m_panel; }

bool DockPreviewController::isVisible() const { return m_shownURL && m_panel && m_panel->isVisible(); }

std::optional<QRectF> DockPreviewController::panelFrame() const {
    if (!m_panel) return std::nullopt;
    return inServerPixels(m_panel->geometry(), mainHeight());
}

void DockPreviewController::handle(uint32_t type, const Platform::EventRef& event) {
    if (!event) return;
    const QPointF F = event->location;
    const QPointF L(F.x(), mainHeight() - F.y());
    switch (type) {
        case ET::leftMouseDown:
        case ET::rightMouseDown:
            cancelHover();
            cancel(m_settleWork);
            if (isVisible() && !grownBy(*panelFrame(), kPanelMargin).contains(F)) hide();
            return;
        case ET::mouseMoved: moved(L, F); return;
        case ET::leftMouseDragged:
            cancelHover();
            cancel(m_settleWork);
            return;
        default: return;
    }
}

void DockPreviewController::moved(QPointF L, QPointF F) {
    const bool visible = isVisible();
    if (m_heldAt && QLineF(*m_heldAt, F).length() > kHoldSlack) m_heldAt.reset();
    if (visible && (m_heldAt || grownBy(*panelFrame(), kPanelMargin).contains(F))) {
        m_enteredPanel = true;
        cancel(m_hideWork);
        return;
    }
    if (DockGeometry::shared().isInStrip(F)) {
        requestHitTest(L);
        return;
    }
    if (!visible) {
        cancelHover();
        return;
    }
    if (!m_enteredPanel && grownBy(m_iconFrame.united(*panelFrame()), kCorridor).contains(F)) {
        cancel(m_hideWork);
        return;
    }
    cancelHover();
    scheduleHide(kHideDelay);
}

void DockPreviewController::requestHitTest(QPointF point) {
    const double t = m_hooks.now();
    if (t - m_lastHitAt >= kHitInterval && !m_hitInFlight) {
        hitTest(point);
        return;
    }
    m_droppedPoint = point;
    if (m_hitScheduled || m_hitInFlight) return;
    m_hitScheduled = true;
    QPointer<DockPreviewController> self(this);
    m_hooks.after(std::max(0.0, m_lastHitAt + kHitInterval - t), [self] {
        if (!self) return;
        self->m_hitScheduled = false;
        if (self->m_droppedPoint && !self->m_hitInFlight) {
            const QPointF p = *std::exchange(self->m_droppedPoint, std::nullopt);
            self->hitTest(p);
        }
    });
}

void DockPreviewController::hitTest(QPointF point) {
    m_lastHitAt = m_hooks.now();
    ++m_hitTests;
    if (!m_enabled || !m_hooks.trusted()) {
        overNothing();
        return;
    }
    const std::optional<int32_t> dock = DockGeometry::shared().dockPID();
    if (!dock) {
        overNothing();
        return;
    }
    m_hitInFlight = true;
    QPointer<DockPreviewController> self(this);
    m_hooks.itemAt(point, *dock, [self, point](std::optional<DockItem> item) {
        if (!self) return;
        self->m_hitInFlight = false;
        self->hitAnswered(point, item);
        // The newest point that waited for this answer is tested next.
        if (self->m_droppedPoint && !self->m_hitScheduled) {
            const QPointF p = *std::exchange(self->m_droppedPoint, std::nullopt);
            self->requestHitTest(p);
        }
    });
}

void DockPreviewController::hitAnswered(QPointF L, const std::optional<DockItem>& item) {
    if (!m_enabled) return;
    if (!item || !item->isApplication || !item->url || !grownBy(item->frame, 2).contains(L)) {
        overNothing();
        return;
    }
    const QUrl url = *item->url;
    const std::vector<int32_t> pids = DockGeometry::shared().runningPIDs(url);
    if (pids.empty()) {
        overNothing();
        return;
    }
    cancel(m_hideWork);
    const QRectF& f = item->frame;
    const QRectF icon(f.left(), mainHeight() - f.bottom(), f.width(), f.height());
    if (isVisible()) {
        if (m_shownURL == url) {
            m_iconFrame = icon;
            cancel(m_switchWork);
            return;
        }
        if (switchPending() && m_hoverURL == url) return;
        m_hoverURL = url;
        cancel(m_switchWork);
        m_switchWork = schedule(kSwitchDelay, [this, url, pids, icon] { show(url, pids, icon); });
        return;
    }
    if (m_hoverURL == url && hoverPending()) return;
    cancel(m_hoverWork);
    m_hoverURL = url;
    prefetch(url, pids);
    m_hoverWork = schedule(WindowsPreferences::shared().dockPreviewDelay.get(), [this, url, pids, icon] {
        if (grownBy(icon, 3).contains(m_hooks.pointer())) show(url, pids, icon);
    });
}

void DockPreviewController::overNothing() {
    cancelHover();
    cancel(m_switchWork);
    if (!isVisible() || hidePending()) return;
    m_hideWork = schedule(kHideDelay, [this] {
        hide();
        lookWhileBarSettles(kSettleLooks);
    });
}

void DockPreviewController::lookWhileBarSettles(int looks) {
    // Nothing lay under the pointer for a moment, while the task bar may still be moving its
    // buttons there (a busy bar lays them out late): a resting pointer sends no motion, so
    // what comes to lie under it is asked for a while longer.
    cancel(m_settleWork);
    if (looks <= 0) return;
    m_settleWork = schedule(kRefreshInterval, [this, looks] {
        if (isVisible() || hoverPending()) return;
        const QPointF F = m_hooks.pointer();
        if (!DockGeometry::shared().isInStrip(F)) return;
        requestHitTest(QPointF(F.x(), mainHeight() - F.y()));
        lookWhileBarSettles(looks - 1);
    });
}

void DockPreviewController::cancelHover() {
    cancel(m_hoverWork);
    m_hoverURL.reset();
}

void DockPreviewController::scheduleHide(double seconds) {
    if (hidePending()) return;
    m_hideWork = schedule(seconds, [this] { hide(); });
}

void DockPreviewController::hide() {
    cancel(m_hideWork);
    cancel(m_switchWork);
    cancel(m_refreshTimer);
    cancel(m_leaveWork);
    cancel(m_settleWork);
    ++m_generation;
    m_shownURL.reset();
    m_shownPIDs.clear();
    m_enteredPanel = false;
    m_heldAt.reset();
    if (m_panel) m_panel->fadeOut();
}

std::vector<AppSnapshot> DockPreviewController::appsOf(const std::vector<int32_t>& pids) const {
    std::vector<AppSnapshot> apps;
    for (const AppSnapshot& a : WindowCatalog::runningApps())
        if (std::find(pids.begin(), pids.end(), a.pid) != pids.end()) apps.push_back(a);
    if (std::any_of(pids.begin(), pids.end(), [](int32_t pid) { return pid < 0; }))
        for (const AppSnapshot& a : WindowCatalog::processlessApps(WindowCatalog::processlessFocus()))
            if (std::find(pids.begin(), pids.end(), a.pid) != pids.end()) apps.push_back(a);
    return apps;
}

WindowCatalog::Options DockPreviewController::options() const {
    WindowCatalog::Options o;
    o.otherSpaces = !WindowsPreferences::shared().dockPreviewCurrentSpace.get();
    o.minimized = true;
    return o;
}

void DockPreviewController::prefetch(const QUrl& url, const std::vector<int32_t>& pids) {
    QPointer<DockPreviewController> self(this);
    m_hooks.load(appsOf(pids), options(), false, [self, url](std::vector<WindowEntry> windows) {
        if (self) self->m_prefetched = Prefetched{url, std::move(windows), self->m_hooks.now()};
    });
}

void DockPreviewController::show(const QUrl& url, const std::vector<int32_t>& pids, QRectF iconFrame) {
    const uint64_t session = ++m_generation;
    if (m_prefetched && m_prefetched->url == url && m_hooks.now() - m_prefetched->at < 1) {
        present(url, pids, iconFrame, m_prefetched->windows, session);
        return;
    }
    QPointer<DockPreviewController> self(this);
    m_hooks.load(appsOf(pids), options(), false,
                 [self, url, pids, iconFrame, session](std::vector<WindowEntry> w) {
                     if (self) self->present(url, pids, iconFrame, std::move(w), session);
                 });
}

void DockPreviewController::present(const QUrl& url, const std::vector<int32_t>& pids, QRectF iconFrame,
                                    std::vector<WindowEntry> windows, uint64_t session) {
    if (!m_enabled || session != m_generation) return;
    const auto filled = m_model.fill(std::move(windows), pids, iconFrame);
    if (!filled) {
        if (isVisible()) hide();
        return;
    }
    m_entries.clear();
    for (const WindowEntry& e : filled->listed) m_entries.emplace(e.id, e);
    const bool wasVisible = isVisible();
    m_shownURL = url;
    m_shownPIDs = pids;
    m_iconFrame = iconFrame;
    if (wasVisible) {
        layoutPanel(filled->screen);
    } else {
        m_enteredPanel = false;
        layoutPanel(filled->screen);
        m_panel->fadeIn();
    }
    if (m_model.showsPreviews()) ThumbnailStore::shared().request(filled->listed, kThumbnailEdge);
    startRefreshing();
    watchPointer();
}

void DockPreviewController::watchPointer() {
    if (m_leaveWork && *m_leaveWork) return;
    // A pointer that jumps away and rests sends no further motion: should the tap miss the
    // jump's own, nothing else would close the panel, so where it is now is looked at while the
    // panel shows.
    m_leaveWork = schedule(kLeaveCheckInterval, [this] {
        if (!isVisible()) return;
        const QPointF F = m_hooks.pointer();
        if (!grownBy(*panelFrame(), kPanelMargin).contains(F) && !grownBy(m_iconFrame, 3).contains(F))
            moved(QPointF(F.x(), mainHeight() - F.y()), F);
        if (isVisible()) watchPointer();
    });
}

void DockPreviewController::layoutPanel(const std::optional<Platform::ScreenInfo>& screen) {
    if (!m_panel) {
        m_panel = new OverlayPanel(OverlayPanel::Level::status, true);
        m_panel->setObjectName(u"dockPreviewPanel"_s);
        m_view = new DockPreviewView(m_model, m_panel);
        QPointer<DockPreviewController> self(this);
        m_view->onFocus = [self](uint32_t id) {
            if (self) self->focus(id);
        };
        m_view->onSnap = [self](uint32_t id, WindowManager::Layout layout) {
            if (self) self->snap(id, layout);
        };
        m_view->onToggleMinimized = [self](uint32_t id) {
            if (self) self->toggleMinimized(id);
        };
        m_view->onClose = [self](uint32_t id) {
            if (self) self->close(id);
        };
        // The task bar's own tooltip for the button comes up where the panel's header is.
        Platform::OverlayWindow::staysAboveTooltips(m_panel);
        // Where no compositor runs, the window is cut to the glass.
        WindowShape::setOutline(m_panel, WindowShape::roundedRect(m_panel, DockPreviewView::kCornerRadius,
                                                                  QMarginsF(6, 6, 6, 6)));
    }
    m_view->relayout();
    const QSizeF size = m_view->sizeHint() * pixelsPerPoint(m_iconFrame.center(), mainHeight());
    const double w = size.width(), h = size.height();
    // Without any screen the panel goes where the icon says, unclamped.
    const QRectF bounds = screen ? grownBy(screen->frame, -4) : QRectF(-1e6, -1e6, 2e6, 2e6);
    double x = 0, y = 0;
    DockGeometry& geometry = DockGeometry::shared();
    // Beside the edge whose bar holds the icon: one panel program may hold several.
    const auto orientation = geometry.edgeAt(m_iconFrame.center()).value_or(geometry.orientation);
    if (orientation == DockGeometry::Orientation::bottom || orientation == DockGeometry::Orientation::top) {
        x = std::min(std::max(m_iconFrame.center().x() - w / 2, bounds.left()), bounds.right() - w);
        // Above a bar along the bottom edge, below one along the top, overlapping it by 2.
        y = orientation == DockGeometry::Orientation::bottom ? m_iconFrame.bottom() - 2
                                                             : m_iconFrame.top() + 2 - h;
    } else {
        x = orientation == DockGeometry::Orientation::left ? m_iconFrame.right() - 2
                                                           : m_iconFrame.left() - w + 2;
        y = std::min(std::max(m_iconFrame.center().y() - h / 2, bounds.top()), bounds.bottom() - h);
    }
    // A panel under the pointer that shrinks (a card closed) keeps the pointer where it was across
    // it, and then stays where it is, so the card that slid there stays under the pointer rather
    // than the panel pulling back towards the button and closing with the pointer left outside.
    const std::optional<QRectF> was = m_panel->isVisible() ? panelFrame() : std::nullopt;
    const QPointF rest = m_hooks.pointer();
    const bool pointedAt = was && grownBy(*was, kPanelMargin).contains(rest);
    if (pointedAt && w <= was->width()) {
        const double share = std::clamp((rest.x() - was->left()) / was->width(), 0.0, 1.0);
        x = std::min(std::max(rest.x() - share * w, bounds.left()), bounds.right() - w);
    }
    if (pointedAt && h <= was->height()) {
        const double share = std::clamp((rest.y() - was->top()) / was->height(), 0.0, 1.0);
        if (orientation == DockGeometry::Orientation::left || orientation == DockGeometry::Orientation::right)
            y = std::min(std::max(rest.y() - share * h, bounds.top()), bounds.bottom() - h);
    }
    // Where it still cannot stay under the pointer (it is held against the bar), it stays open
    // until the pointer moves off the place it rested on.
    if (m_heldAt && QLineF(*m_heldAt, rest).length() > kHoldSlack) m_heldAt.reset();
    if (pointedAt && !grownBy(QRectF(x, y, w, h), kPanelMargin).contains(rest)) m_heldAt = rest;
    m_panel->setGeometry(inQtPoints(QRectF(x, y, w, h), mainHeight()));
    m_view->setGeometry(m_panel->rect());
    // The card a minimised window moved away from, or the panel re-centred under a still pointer,
    // is no longer pointed at: the highlight and controls go where the pointer is.
    if (m_panel->isVisible()) {
        const QPoint pointer = inQtPoints(m_hooks.pointer(), mainHeight());
        m_view->pointerRestsAt(QPointF(pointer - m_panel->geometry().topLeft()));
    }
    m_panel->update();
}

void DockPreviewController::startRefreshing() {
    if (m_refreshTimer && *m_refreshTimer) return;
    m_refreshTimer = std::make_shared<bool>(true);
    const Work token = m_refreshTimer;
    QPointer<DockPreviewController> self(this);
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [self, token, weakTick = std::weak_ptr<std::function<void()>>(tick)] {
        if (!self || !*token) return;
        self->refresh();
        if (auto next = weakTick.lock(); next && *token) self->m_hooks.after(kRefreshInterval, *next);
    };
    // The timer holds the tick; it ends when the token is cancelled.
    m_hooks.after(kRefreshInterval, [tick] { (*tick)(); });
    m_refreshTick = tick;
}

void DockPreviewController::refresh() {
    if (!isVisible() || !m_shownURL) {
        cancel(m_refreshTimer);
        return;
    }
    const std::vector<AppSnapshot> apps = appsOf(m_shownPIDs);
    if (apps.empty()) {
        hide();
        lookUnderPointer();
        return;
    }
    lookUnderPointer();
    const QUrl url = *m_shownURL;
    const std::vector<int32_t> pids = m_shownPIDs;
    const QRectF icon = m_iconFrame;
    const uint64_t session = m_generation;
    QPointer<DockPreviewController> self(this);
    m_hooks.load(apps, options(), true, [self, url, pids, icon, session](std::vector<WindowEntry> windows) {
        if (self) self->present(url, pids, icon, std::move(windows), session);
    });
}

void DockPreviewController::lookUnderPointer() {
    // A task bar moves its buttons when windows come and go, under a pointer that sends no
    // motion: the button that lies there now is asked for, and the panel follows it.
    const QPointF F = m_hooks.pointer();
    if (isVisible() && grownBy(*panelFrame(), kPanelMargin).contains(F)) return;
    if (!DockGeometry::shared().isInStrip(F)) return;
    requestHitTest(QPointF(F.x(), mainHeight() - F.y()));
}

void DockPreviewController::close(uint32_t id) {
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    SettingsEnvironment::current().playHaptic(HapticPattern::generic);
    m_hooks.close(it->second);
    QPointer<DockPreviewController> self(this);
    m_hooks.after(0.35, [self] {
        if (self) self->refresh();
    });
}

void DockPreviewController::toggleMinimized(uint32_t id) {
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    SettingsEnvironment::current().playHaptic(HapticPattern::generic);
    QPointer<DockPreviewController> self(this);
    m_hooks.setMinimized(it->second, !it->second.isMinimized, [self] {
        if (self)
            self->m_hooks.after(0.3, [self] {
                if (self) self->refresh();
            });
    });
}

void DockPreviewController::snap(uint32_t id, WindowManager::Layout layout) {
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    const WindowEntry entry = it->second;
    hide();
    m_hooks.focus(entry);
    const double wait = entry.isOnOtherSpace ? 0.8 : entry.isMinimized ? 0.45 : 0.15;
    QPointer<DockPreviewController> self(this);
    m_hooks.after(wait, [self, entry, layout] {
        if (self) self->m_hooks.applyLayout(entry, layout);
    });
}

void DockPreviewController::focus(uint32_t id) {
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    const WindowEntry entry = it->second;
    hide();
    AppRecency::shared().touch(entry.pid);
    m_hooks.focus(entry);
}

}  // namespace quillmar
