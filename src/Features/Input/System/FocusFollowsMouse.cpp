#include "Features/Input/System/FocusFollowsMouse.h"

#include "Base/MonotonicClock.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/Logic/InputBasics.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"
#include "Platform/WindowServer/WindowServer.h"
#include "Platform/Workspace/Workspace.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

namespace T = Platform::EventType;
using Platform::UIElementRef;

/// The window level of pop-up menus in the window list.
constexpr int kPopUpMenuLevel = 24;

QPointF pointerTopLeft() {
    const QPointF p = Platform::services().events->pointerLocation();
    return Platform::flipped(QRectF(p, QSizeF(0, 0))).topLeft();
}

/// The window at `point` that the pointer rests on, looking through our own windows
/// where they let the pointer through or paint nothing (the island's band around its
/// outline, HUDs that take no input). A painted part of ours stops the search and the
/// rest does nothing: the pointer rests on a note, a panel or the open island, and
/// focusing the window behind would take the keyboard from it (a panel that loses it closes).
uint32_t windowNumberAt(QPointF point) {
    return Platform::services().windowServer->windowNumberAt(point, Platform::HitTest::throughOwnFloating);
}

std::optional<Platform::WindowInfo> normalWindowAt(QPointF point) {
    const uint32_t id = windowNumberAt(point);
    if (id == 0) return std::nullopt;
    const auto w = Platform::services().windowServer->info(id);
    if (!w || w->layer != 0 || w->alpha <= 0 || w->bounds.width() < 80 || w->bounds.height() < 80 ||
        w->pid == InputMarker::ownPID())
        return std::nullopt;
    return w;
}

std::optional<UIElementRef> elementAttr(const UIElementRef& e, const QString& name) {
    const auto v = e->attribute(name);
    if (!v) return std::nullopt;
    if (const auto* el = std::get_if<UIElementRef>(&*v); el && *el) return *el;
    return std::nullopt;
}

bool boolAttr(const UIElementRef& e, const QString& name) {
    const auto v = e->attribute(name);
    if (!v) return false;
    if (const auto* b = std::get_if<bool>(&*v)) return *b;
    return false;
}

QString stringAttr(const UIElementRef& e, const QString& name) {
    const auto v = e->attribute(name);
    if (!v) return {};
    if (const auto* s = std::get_if<QString>(&*v)) return *s;
    return {};
}

std::vector<UIElementRef> listAttr(const UIElementRef& e, const QString& name) {
    const auto v = e->attribute(name);
    if (!v) return {};
    if (const auto* l = std::get_if<std::vector<UIElementRef>>(&*v)) return *l;
    return {};
}

/// The application's window with this number, or the one within 2 points of `hint`.
std::optional<UIElementRef> windowElement(int64_t pid, uint32_t id, QRectF hint) {
    UIElementRef app = Platform::services().accessibility->applicationElement(pid);
    if (!app) return std::nullopt;
    app->setMessagingTimeout(0.25);
    const auto windows = listAttr(app, u"AXWindows"_s);
    for (const UIElementRef& w : windows)
        if (w && w->windowNumber() == id) return w;
    for (const UIElementRef& w : windows) {
        if (!w) continue;
        const auto pos = w->attribute(u"AXPosition"_s);
        const auto size = w->attribute(u"AXSize"_s);
        const auto* p = pos ? std::get_if<QPointF>(&*pos) : nullptr;
        const auto* s = size ? std::get_if<QSizeF>(&*size) : nullptr;
        if (p && s && std::abs(p->x() - hint.x()) <= 2 && std::abs(p->y() - hint.y()) <= 2 &&
            std::abs(s->width() - hint.width()) <= 2 && std::abs(s->height() - hint.height()) <= 2)
            return w;
    }
    return std::nullopt;
}

}  // namespace

FocusFollowsMouse::FocusFollowsMouse(InputPreferences& preferences) : m_preferences(preferences) {
    m_timer.setInterval(50);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

FocusFollowsMouse::~FocusFollowsMouse() {
    configure(false, {});
    m_queue.drain();
}

void FocusFollowsMouse::reset() {
    ++m_generation;
    m_dwellWindow = 0;
    m_handledWindow = 0;
}

void FocusFollowsMouse::configure(bool enabled, std::set<int64_t> excluded) {
    m_excluded = std::move(excluded);
    if (enabled) {
        if (m_monitor) return;
        QPointer<FocusFollowsMouse> self(this);
        m_monitor = InstalledTap::install(
            *Platform::services().events, Platform::TapLocation::session, Platform::TapPlacement::tailAppend,
            Platform::TapOptions::listenOnly,
            maskOf({T::mouseMoved, T::leftMouseDragged, T::rightMouseDragged, T::otherMouseDragged}),
            [self](uint32_t type, const Platform::EventRef& e) {
                if (self) self->moved(type != T::mouseMoved);
                return e;
            });
        auto* workspace = Platform::services().workspace.get();
        m_observers.push_back(connect(workspace, &Platform::Workspace::didWake, this, [this] { reset(); }));
        if (auto* app = qApp) {
            auto* gui = qobject_cast<QGuiApplication*>(app);
            if (gui) {
                m_observers.push_back(connect(gui, &QGuiApplication::screenAdded, this, [this] { reset(); }));
                m_observers.push_back(
                    connect(gui, &QGuiApplication::screenRemoved, this, [this] { reset(); }));
                // A window of ours that opens with the keyboard (the clipboard picker, the
                // command bar) keeps it while the pointer stays in the window it rests in:
                // only entering another one hands the keyboard on.
                m_observers.push_back(
                    connect(gui, &QGuiApplication::focusWindowChanged, this, [this](QWindow* w) {
                        if (!w) return;
                        ++m_generation;
                        m_handledWindow = windowNumberAt(pointerTopLeft());
                        m_dwellWindow = m_handledWindow;
                    }));
            }
        }
        return;
    }
    if (!m_monitor) return;
    m_monitor->remove();
    m_monitor.reset();
    for (const auto& c : m_observers) disconnect(c);
    m_observers.clear();
    m_timer.stop();
    reset();
}

void FocusFollowsMouse::moved(bool dragging) {
    ++m_generation;
    m_lastMove = processUptime();
    if (dragging) {
        m_timer.stop();
        return;
    }
    if (!m_timer.isActive()) m_timer.start();
}

void FocusFollowsMouse::tick() {
    const double delay = std::clamp(m_preferences.focusDelay.get(), 0.1, 2.0);
    const double now = processUptime();
    if (m_preferences.focusWaitsForStop.get()) {
        if (now - m_lastMove >= delay) {
            m_timer.stop();
            // Only a stop in another window than the last one acts: motion inside the
            // window the pointer was already in changes nothing.
            const uint32_t w = windowNumberAt(pointerTopLeft());
            if (w == 0 || w == m_handledWindow) return;
            m_handledWindow = w;
            evaluate(m_generation);
        }
        return;
    }
    const uint32_t w = windowNumberAt(pointerTopLeft());
    if (w != m_dwellWindow) {
        m_dwellWindow = w;
        m_dwellSince = now;
    }
    if (w != 0 && w != m_handledWindow && now - m_dwellSince >= delay) {
        m_handledWindow = w;
        evaluate(std::nullopt);
    }
    if (now - m_lastMove > delay + 0.25 && (w == 0 || w == m_handledWindow)) m_timer.stop();
}

void FocusFollowsMouse::evaluate(std::optional<int> generation) {
    auto& events = *Platform::services().events;
    if (events.pressedMouseButtons() != 0 || (events.currentModifierFlags() & ModifierKeys::mask)) return;
    const QPointF point = pointerTopLeft();
    const auto target = normalWindowAt(point);
    if (!target || m_excluded.count(target->pid)) return;
    auto workspace = Platform::services().workspace;
    const Platform::AppRef app = workspace->application(target->pid);
    if (!app || app->isTerminated() || app->activationPolicy() != Platform::ActivationPolicy::regular) return;
    const Platform::AppRef front = workspace->frontmostApplication();
    const int64_t frontmost = front ? front->processIdentifier() : 0;
    const bool raise = m_preferences.focusRaises.get();
    const int started = m_generation;
    const uint32_t id = target->id;
    const int64_t pid = target->pid;
    const QRectF bounds = target->frame();
    m_queue.async<std::optional<Decision>>(
        [id, pid, bounds, frontmost] { return decide(id, pid, bounds, frontmost); }, this,
        [this, generation, started, raise](std::optional<Decision> decision) {
            if (!decision) return;
            if (generation && (*generation != started || *generation != m_generation)) {
                // The pointer moved on while this was decided: the window it rests in is
                // looked at afresh, as one it has just entered.
                if (m_handledWindow == decision->windowID) m_handledWindow = 0;
                if (!m_timer.isActive()) m_timer.start();
                return;
            }
            auto& ev = *Platform::services().events;
            if (ev.pressedMouseButtons() != 0) return;
            if (windowNumberAt(pointerTopLeft()) != decision->windowID) return;
            ++m_focused;
            m_queue.async([d = *decision, raise] { focus(d, raise); });
        });
}

bool FocusFollowsMouse::menuIsOpen() {
    for (const Platform::WindowInfo& w : Platform::services().windowServer->list(true))
        if (w.layer == kPopUpMenuLevel && w.alpha > 0) return true;
    return false;
}

bool FocusFollowsMouse::isBlocked(const UIElementRef& window) {
    if (boolAttr(window, u"AXModal"_s)) return true;
    for (const UIElementRef& child : listAttr(window, u"AXChildren"_s))
        if (child && stringAttr(child, u"AXRole"_s) == u"AXSheet"_s) return true;
    return false;
}

std::optional<FocusFollowsMouse::Decision> FocusFollowsMouse::decide(uint32_t windowID, int64_t pid,
                                                                     QRectF bounds, int64_t frontmost) {
    if (menuIsOpen()) return std::nullopt;
    const auto window = windowElement(pid, windowID, bounds);
    if (!window) return std::nullopt;
    if (stringAttr(*window, u"AXSubrole"_s) != u"AXStandardWindow"_s) return std::nullopt;
    if (isBlocked(*window)) return std::nullopt;
    Decision d{pid, windowID, *window, frontmost, std::nullopt};
    auto accessibility = Platform::services().accessibility;
    if (pid != frontmost) {
        if (frontmost > 0)
            if (UIElementRef app = accessibility->applicationElement(frontmost)) {
                app->setMessagingTimeout(0.25);
                if (const auto focused = elementAttr(app, u"AXFocusedWindow"_s)) {
                    if (boolAttr(*focused, u"AXModal"_s)) return std::nullopt;
                    if (const auto n = (*focused)->windowNumber(); n && *n != 0) d.previousWindow = *n;
                }
            }
    } else {
        UIElementRef app = accessibility->applicationElement(pid);
        if (!app) return std::nullopt;
        app->setMessagingTimeout(0.25);
        const auto focused = elementAttr(app, u"AXFocusedWindow"_s);
        if (!focused) return std::nullopt;
        if (Platform::sameElement(*focused, *window)) return std::nullopt;
        if (const auto n = (*focused)->windowNumber(); n && *n != 0) {
            if (*n == windowID) return std::nullopt;
            d.previousWindow = *n;
        }
        if (stringAttr(*focused, u"AXSubrole"_s) != u"AXStandardWindow"_s || boolAttr(*focused, u"AXModal"_s))
            return std::nullopt;
    }
    auto windows = Platform::services().windowServer;
    const auto spaces = windows->spaces(windowID);
    const auto visible = windows->visibleSpaces();
    if (spaces && !spaces->empty() && visible) {
        bool shared = false;
        for (uint64_t s : *spaces) shared = shared || visible->current.count(s) > 0;
        if (!shared) return std::nullopt;
    }
    return d;
}

void FocusFollowsMouse::focus(const Decision& d, bool raise) {
    auto windows = Platform::services().windowServer;
    if (!raise && windows->focusWithoutRaising(d.windowID)) return;
    // A raising focus: through the window's own element first, then the window server.
    if (d.window) {
        d.window->setAttribute(u"AXMain"_s, true);
        d.window->setAttribute(u"AXFocused"_s, true);
        d.window->performAction(u"AXRaise"_s);
    }
    windows->activate(d.windowID);
}

}  // namespace quillmar
