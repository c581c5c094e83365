#include "Features/Island/Window/IslandController.h"

#include "Core/FeatureStore.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/Services/IslandClock.h"
#include "Features/Island/Services/IslandDownloads.h"
#include "Features/Island/Services/IslandNowPlaying.h"
#include "Features/Island/Views/IslandWindowModel.h"
#include "Features/Island/Window/IslandWindowController.h"
#include "Features/Timer/CountdownTimer.h"
#include "Platform/Displays/RandROutputs.h"
#include "Platform/DragWatch/DragWatch.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"
#include "Platform/WindowServer/TopBars.h"
#include "Platform/WindowServer/WindowServer.h"
#include "Platform/Workspace/Workspace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

// --- displays -------------------------------------------------------------------

QString IslandDisplays::key(const QScreen* screen, int index) {
    if (!screen) return u"display-%1"_s.arg(index);
    const QString serial = screen->serialNumber().trimmed();
    if (!serial.isEmpty())
        return u"%1-%2-%3"_s.arg(screen->manufacturer().trimmed(), screen->model().trimmed(), serial);
    if (!screen->name().isEmpty()) return screen->name();
    return u"display-%1"_s.arg(index);
}

double IslandDisplays::restingHeight(double band) {
    if (band <= 0) return 24;  // no top panel
    return std::clamp(band, 22.0, 32.0);
}

IslandGeometry IslandDisplays::geometry(const QRectF& frame, const QRectF& visibleFrame, double barsInset) {
    const double frameTop = frame.y() + frame.height();
    const double visibleTop = visibleFrame.y() + visibleFrame.height();
    const double midX = frame.x() + frame.width() / 2;
    // Another program's bar along the top edge over the middle (a task bar there) keeps its
    // band: the island hangs below it, never over its buttons.
    const double inset = std::max(0.0, barsInset);
    const double height = restingHeight(frameTop - inset - visibleTop);
    IslandGeometry g{frame, QRectF(midX - 92, frameTop - inset - height, 184, height), false};
    g.topInset = inset;
    return g;
}

std::vector<Platform::BarWindow> IslandDisplays::otherBars() {
    std::vector<Platform::BarWindow> bars;
    const auto& services = Platform::services();
    if (!services.windowServer) return bars;
    const int64_t own = services.workspace ? services.workspace->currentProcessIdentifier() : -1;
    constexpr int dockLayer = 20;  // the window server's layer of docks and panels
    // Front to back: a bar under another program's window that covers it whole (a full-screen
    // window raised over it) is not shown, and keeps no band from the island.
    std::vector<QRectF> covering;
    for (const Platform::WindowInfo& w : services.windowServer->list(true)) {
        if (w.pid == own || w.bounds.isEmpty()) continue;
        if (w.layer != dockLayer) {
            covering.push_back(w.frame());
            continue;
        }
        if (std::ranges::none_of(covering, [&](const QRectF& c) { return c.contains(w.bounds); }))
            bars.push_back({w.bounds, w.pid});
    }
    return bars;
}

std::vector<IslandDisplays::Info> IslandDisplays::all() {
    std::vector<Info> list;
    QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    const std::vector<Platform::BarWindow> bars = otherBars();
    int index = 0;
    for (QScreen* screen : screens) {
        const QRectF frame = Platform::flipped(QRectF(screen->geometry()));
        const QRectF visible = Platform::flipped(QRectF(screen->availableGeometry()));
        // A bar that stands lower than the island rests leaves it at the edge.
        const double reach = restingHeight(frame.y() + frame.height() - visible.y() - visible.height());
        const QRectF desktop(screen->virtualGeometry());
        const double inset = Platform::belowTopBars(bars, QRectF(screen->geometry()), desktop, reach,
                                                    Platform::PoppedOut::clear) -
                             screen->geometry().y();
        list.push_back({key(screen, index), Platform::connectorHeading(screen->name()), index == 0,
                        geometry(frame, visible, inset)});
        ++index;
    }
    return list;
}

bool IslandDisplays::wanted(const Info& info, const IslandSettings& settings) {
    const auto& choices = settings.displayChoices();
    if (auto it = choices.find(info.key); it != choices.end())
        return it->second && (info.geometry.hasNotch || settings.simulatedIsland());
    return info.geometry.hasNotch || (info.isMain && settings.simulatedIsland());
}

// --- controller -----------------------------------------------------------------

IslandController::IslandController(Context context, QObject* parent)
    : QObject(parent), m_context(std::move(context)) {
    if (!m_context.clock) m_ownClock = std::make_unique<WallClock>();
    if (!m_context.drags) m_context.drags = Platform::services().dragWatch;
    if (!m_context.workspace) m_context.workspace = Platform::services().workspace;
    m_dragBaseline = m_context.drags ? m_context.drags->changeCount() : 0;
    m_dragWatchdog = new QTimer(this);
    m_dragWatchdog->setInterval(150);
    m_dragWatchdog->setTimerType(Qt::CoarseTimer);
    connect(m_dragWatchdog, &QTimer::timeout, this, [this] {
        if (!m_context.drags || !m_context.drags->isLeftButtonDown()) endFileDrag();
    });
}

IslandController::~IslandController() { stop(); }

IslandClock& IslandController::clock() const { return m_context.clock ? *m_context.clock : *m_ownClock; }

QPointF IslandController::pointerLocation() const {
    QPoint qt =
        m_context.drags && m_context.drags->isAvailable() ? m_context.drags->pointer() : QCursor::pos();
    // Qt's own idea of the pointer stays where it last was over one of our windows.
    if (!seesDesktopPointer() && m_ownPointer) qt = *m_ownPointer;
    return Platform::flipped(QRectF(qt, QSizeF(0, 0))).topLeft();
}

std::vector<IslandSection> IslandController::availableSections() const {
    if (!m_context.settings || !m_context.features) return {};
    return quillmar::availableSections(*m_context.settings, *m_context.features);
}

void IslandController::start() {
    if (m_isRunning) return;
    m_isRunning = true;
    rebuild();
    if (m_context.drags)
        m_monitor = m_context.drags->addMonitor(
            {Platform::PointerEvent::Kind::leftDown, Platform::PointerEvent::Kind::leftUp,
             Platform::PointerEvent::Kind::rightDown, Platform::PointerEvent::Kind::moved,
             Platform::PointerEvent::Kind::leftDragged},
            [this](const Platform::PointerEvent& e) { handle(e); });
    // Displays coming, going or changing rebuild the islands, once per burst.
    auto watchScreen = [this](QScreen* screen) {
        m_observers.push_back(
            connect(screen, &QScreen::geometryChanged, this, [this] { scheduleRebuild(); }));
        m_observers.push_back(
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { scheduleRebuild(); }));
    };
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
        m_observers.push_back(
            connect(app, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* s) {
                watchScreen(s);
                scheduleRebuild();
            }));
        m_observers.push_back(
            connect(app, &QGuiApplication::screenRemoved, this, [this] { scheduleRebuild(); }));
        m_observers.push_back(
            connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { scheduleRebuild(); }));
        // Our own menus hold the islands open while they are shown.
        app->installEventFilter(this);
    }
    // Another desktop, or the machine back from sleep: the islands are closed and rebuilt, so
    // each is marked anew for every desktop and placed on the displays as they are now.
    if (Platform::Workspace* ws = m_context.workspace.get()) {
        m_observers.push_back(
            connect(ws, &Platform::Workspace::activeSpaceDidChange, this, [this] { scheduleRebuild(); }));
        m_observers.push_back(
            connect(ws, &Platform::Workspace::didWake, this, [this] { scheduleRebuild(); }));
        m_observers.push_back(
            connect(ws, &Platform::Workspace::screensDidWake, this, [this] { scheduleRebuild(); }));
        // The user turned to another application: an island opened without the pointer closes,
        // and one kept above full-screen windows comes back over the window that was raised.
        m_observers.push_back(connect(ws, &Platform::Workspace::didActivateApplication, this, [this] {
            for (auto& [key, w] : m_windows) {
                if (w->model().presentation() == IslandPresentation::expanded && !w->isPointerInside())
                    w->send(IslandInteraction::Event::of(IslandInteraction::Event::Kind::dismissed));
                if (w->isAboveFullScreen()) w->raise();
            }
            refreshBars();
        }));
        // A window going full screen over a bar along the top (or leaving it) moves the island
        // up to the edge (or back below the bar).
        m_observers.push_back(
            connect(ws, &Platform::Workspace::windowStackingDidChange, this, [this] { refreshBars(); }));
        // Another program's bar along the top moved or changed its size: the island follows it.
        m_observers.push_back(
            connect(ws, &Platform::Workspace::dockFramesDidChange, this, [this] { refreshBars(); }));
    }
}

void IslandController::stop() {
    if (!m_isRunning) return;
    m_isRunning = false;
    if (m_context.drags && m_monitor) m_context.drags->removeMonitor(m_monitor);
    m_monitor = 0;
    for (const auto& c : m_observers) disconnect(c);
    m_observers.clear();
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    clock().cancel(m_rebuildWork);
    m_rebuildWork = 0;
    clock().cancel(m_barsWork);
    m_barsWork = 0;
    m_dragWatchdog->stop();
    m_fileDragActive = false;
    for (auto& [key, window] : m_windows) closeWindow(*window);
    m_windows.clear();
}

void IslandController::closeWindow(IslandWindowController& window) {
    window.cancelTimers();
    if (window.model().presentation() == IslandPresentation::expanded &&
        window.model().section() == IslandSection::camera && m_context.stopCamera)
        m_context.stopCamera();
    if (QWidget* panel = window.panel()) panel->hide();
}

void IslandController::rebuild() {
    if (!m_isRunning || !m_context.settings) return;
    const auto displays = m_context.displays ? m_context.displays() : IslandDisplays::all();
    std::map<QString, IslandGeometry> wanted;
    // Two displays with one key share it; the later one in screen order wins.
    for (const auto& info : displays)
        if (IslandDisplays::wanted(info, *m_context.settings))
            wanted[info.key] = info.geometry;
        else
            wanted.erase(info.key);
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        closeWindow(*it->second);
        it = m_windows.erase(it);
    }
    for (const auto& [key, geometry] : wanted) {
        double scale = 1;
        for (QScreen* s : QGuiApplication::screens())
            if (Platform::flipped(QRectF(s->geometry())) == geometry.screenFrame)
                scale = s->devicePixelRatio();
        const bool aboveFullScreen = m_context.settings->fullScreen() == IslandSettings::FullScreen::show;
        if (auto it = m_windows.find(key);
            it != m_windows.end() && it->second->isAboveFullScreen() != aboveFullScreen) {
            // The window system takes this only from a new window.
            closeWindow(*it->second);
            m_windows.erase(it);
        }
        if (auto it = m_windows.find(key); it != m_windows.end())
            it->second->update(geometry, scale);
        else
            m_windows[key] = std::make_unique<IslandWindowController>(key, geometry, scale, this);
    }
}

void IslandController::refreshBars() {
    if (m_rebuildWork) return;  // a whole rebuild is on its way
    clock().cancel(m_barsWork);
    QPointer<IslandController> self = this;
    m_barsWork = clock().after(100, [self] {
        if (!self) return;
        self->m_barsWork = 0;
        // Windows whose geometry is unchanged stay as they are, open ones too.
        self->rebuild();
    });
}

void IslandController::scheduleRebuild() {
    clock().cancel(m_rebuildWork);
    QPointer<IslandController> self = this;
    m_rebuildWork = clock().after(150, [self] {
        if (!self) return;
        self->m_rebuildWork = 0;
        for (auto& [key, window] : self->m_windows)
            window->send(IslandInteraction::Event::of(IslandInteraction::Event::Kind::dismissed));
        self->rebuild();
        // The dismissal stopped a hover that had begun; a pointer resting on the island sends
        // no more moves to begin it again.
        const QPointF pointer = self->pointerLocation();
        for (auto& [key, window] : self->m_windows) window->pointerRestarted(pointer);
    });
}

bool IslandController::eventFilter(QObject* watched, QEvent* event) {
    if (qobject_cast<QMenu*>(watched)) {
        if (event->type() == QEvent::Show) {
            if (m_openMenus++ == 0) setHeld(true);
        } else if (event->type() == QEvent::Hide && m_openMenus > 0) {
            if (--m_openMenus == 0) setHeld(false);
        }
    }
    return QObject::eventFilter(watched, event);
}

void IslandController::setHeld(bool held) {
    using K = IslandInteraction::Event;
    if (!held)
        for (auto& [key, window] : m_windows) window->pointerMoved(pointerLocation());
    for (auto& [key, window] : m_windows) {
        const auto p = window->model().presentation();
        if (!held || p == IslandPresentation::expanded || p == IslandPresentation::peek)
            window->send(K::held(held));
    }
}

bool IslandController::seesDesktopPointer() const {
    return !m_context.drags || m_context.drags->isAvailable();
}

void IslandController::ownPointer(const Platform::PointerEvent& event) {
    m_ownPointer = event.position;
    handle(event);
}

void IslandController::handle(const Platform::PointerEvent& event) {
    using Kind = Platform::PointerEvent::Kind;
    using P = IslandPresentation;
    using K = IslandInteraction::Event::Kind;
    const QPointF at = Platform::flipped(QRectF(event.position, QSizeF(0, 0))).topLeft();
    switch (event.kind) {
        case Kind::leftDown:
            if (m_context.drags) m_dragBaseline = m_context.drags->changeCount();
            for (auto& [key, w] : m_windows) {
                if (!w->isVisible()) continue;
                const bool inside = w->hotRect().contains(at);
                const P p = w->model().presentation();
                if (p == P::rest || p == P::peek)
                    w->pressedInside = inside;
                else if (p == P::expanded && !inside)
                    w->send(IslandInteraction::Event::of(K::dismissed));
            }
            break;
        case Kind::leftUp:
            for (auto& [key, w] : m_windows)
                if (w->pressedInside && w->isVisible() && w->hotRect().contains(at))
                    w->send(IslandInteraction::Event::of(K::clicked));
            for (auto& [key, w] : m_windows) w->pressedInside = false;
            endFileDrag();
            break;
        case Kind::rightDown:
            for (auto& [key, w] : m_windows)
                if (w->model().presentation() == P::expanded && !w->hotRect().contains(at))
                    w->send(IslandInteraction::Event::of(K::dismissed));
            break;
        case Kind::moved:
            for (auto& [key, w] : m_windows) w->pointerMoved(at);
            break;
        case Kind::leftDragged:
            for (auto& [key, w] : m_windows) w->pointerMoved(at);
            trackFileDrag(at);
            break;
    }
}

void IslandController::open(std::optional<IslandSection> section) {
    if (m_windows.empty()) return;
    const QPointF pointer = pointerLocation();
    IslandWindowController* chosen = nullptr;
    for (auto& [key, w] : m_windows)
        if (w->model().geometry().screenFrame.contains(pointer)) chosen = w.get();
    if (!chosen)
        for (auto& [key, w] : m_windows)
            if (w->model().geometry().hasNotch) chosen = w.get();
    if (!chosen) chosen = m_windows.begin()->second.get();
    chosen->open(section);
}

IslandSection IslandController::bestSection() const {
    const auto sections = availableSections();
    auto has = [&](IslandSection s) {
        return std::find(sections.begin(), sections.end(), s) != sections.end();
    };
    std::vector<IslandSection> preferred;
    const CountdownTimer* timer = m_context.hub ? m_context.hub->context().timer.data() : nullptr;
    if (m_context.features && m_context.features->isEnabled(FeatureID::timer) && timer &&
        (timer->isRunning() || timer->isPaused()))
        preferred.push_back(IslandSection::timers);
    if (m_context.hub && m_context.hub->nowPlayingService().isActive())
        preferred.push_back(IslandSection::nowPlaying);
    if (m_context.hub && (!m_context.hub->downloads().active().empty() || m_context.hub->downloadedUntil()))
        preferred.push_back(IslandSection::downloads);
    for (IslandSection s : preferred)
        if (has(s)) return s;
    if (m_context.settings) {
        const IslandSection last = m_context.settings->lastSection();
        if (last != IslandSection::camera && has(last)) return last;
    }
    for (IslandSection s : sections)
        if (s != IslandSection::camera) return s;
    return sections.empty() ? IslandSection::nowPlaying : sections.front();
}

void IslandController::didExpand(IslandWindowController* window) {
    for (auto& [key, w] : m_windows)
        if (w.get() != window && w->model().presentation() != IslandPresentation::rest)
            w->send(IslandInteraction::Event::of(IslandInteraction::Event::Kind::dismissed));
}

// --- file drags -------------------------------------------------------------------

void IslandController::trackFileDrag(QPointF point) {
    if (!m_fileDragActive) {
        if (!m_context.drags) return;
        const int count = m_context.drags->changeCount();
        if (count == m_dragBaseline) return;
        m_dragBaseline = count;
        if (m_draggingOut) return;  // the island's own drag
        // Sources with few types name them only to the window under the drag (Qt's do, and
        // answer nobody else): such a drag may carry files, so the island offers itself and
        // its drop view takes files only.
        const QStringList types = m_context.drags->types();
        if (!types.isEmpty() && !Platform::DragWatch::hasFileURLs(types)) return;
        m_fileDragActive = true;
        startDragWatchdog();
    }
    for (auto& [key, w] : m_windows) w->fileDragMoved(point);
}

void IslandController::startDragWatchdog() { m_dragWatchdog->start(); }

void IslandController::beginDragOut() {
    m_draggingOut = true;
    if (!m_dragWatchdog->isActive()) startDragWatchdog();
}

void IslandController::endFileDrag() {
    m_dragWatchdog->stop();
    if (m_fileDragActive) {
        m_fileDragActive = false;
        for (auto& [key, w] : m_windows)
            if (w->model().presentation() == IslandPresentation::dropTarget) w->fileDragEnded();
    }
    if (m_draggingOut) {
        m_draggingOut = false;
        if (m_context.drags) m_dragBaseline = m_context.drags->changeCount();
    }
}

}  // namespace quillmar
