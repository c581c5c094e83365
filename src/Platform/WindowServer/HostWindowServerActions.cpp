#include "Platform/WindowServer/HostWindowServer.h"

#include <poll.h>
#include <algorithm>
#include <cmath>

// X11 last: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// What the window manager is asked to do with a window: move, resize, maximise,
// minimise, activate, focus and close it.

namespace quillmar::Platform {
namespace {

bool near(QRectF a, QRectF b) {
    return std::abs(a.x() - b.x()) < 1 && std::abs(a.y() - b.y()) < 1 &&
           std::abs(a.width() - b.width()) < 1 && std::abs(a.height() - b.height()) < 1;
}

}  // namespace

bool HostWindowServer::close(uint32_t id) {
    std::lock_guard lock(m_lock);
    m_snapshot.reset();  // what a pass read is out of date now
    if (!frameLocked(id)) return false;
    clientMessage(id, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0, 0, 0);
    return true;
}

bool HostWindowServer::activate(uint32_t id) {
    std::lock_guard lock(m_lock);
    if (!frameLocked(id)) return false;
    // Stamped with the server's time, so the manager takes it as the user's latest
    // request; a window on another desktop is reached by showing that desktop first.
    const unsigned long time = serverTimeLocked();
    const auto desktop = longs(id, "_NET_WM_DESKTOP");
    const auto current = longs(m_root, "_NET_CURRENT_DESKTOP");
    if (desktop && !desktop->empty() && current && !current->empty()) {
        const unsigned long d = (*desktop)[0] & 0xFFFFFFFFul;
        if (d != 0xFFFFFFFFul && d != ((*current)[0] & 0xFFFFFFFFul))
            clientMessage(m_root, "_NET_CURRENT_DESKTOP", long(d), long(time), 0, 0, 0);
    }
    clientMessage(id, "_NET_ACTIVE_WINDOW", 2, long(time), 0, 0, 0);  // 2: a pager-like source
    m_snapshot.reset();
    return true;
}

unsigned long HostWindowServer::serverTimeLocked() {
    // A property change on a window of our own carries the server's time.
    if (!m_timeWindow) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        m_timeWindow = XCreateWindow(m_display, m_root, -10, -10, 1, 1, 0, 0, InputOnly, nullptr, CWEventMask,
                                     &attributes);
    }
    XChangeProperty(m_display, m_timeWindow, atom("_QUILLMAR_TIME"), XA_STRING, 8, PropModeReplace, nullptr,
                    0);
    XEvent event;
    XWindowEvent(m_display, m_timeWindow, PropertyChangeMask, &event);
    return event.xproperty.time;
}

bool HostWindowServer::focusWithoutRaising(uint32_t id) {
    std::lock_guard lock(m_lock);
    if (!frameLocked(id)) return false;
    // The keyboard moves while the stacking stays: an input focus request of our own,
    // with the window manager told through the ICCCM focus protocol where the client
    // takes part in it.
    const auto protocols = longs(id, "WM_PROTOCOLS");
    const unsigned long takeFocus = atom("WM_TAKE_FOCUS");
    bool takes = false;
    if (protocols)
        for (unsigned long p : *protocols) takes = takes || p == takeFocus;
    XSetInputFocus(m_display, Window(id), RevertToParent, CurrentTime);
    if (takes) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(id);
        e.xclient.message_type = atom("WM_PROTOCOLS");
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(takeFocus);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, Window(id), False, NoEventMask, &e);
    }
    XFlush(m_display);
    return true;
}

void HostWindowServer::setMaximized(unsigned long window, bool on) {
    // The window manager puts the window back where it was before it maximised it,
    // in its own time; a move sent before that would be undone. It says so by
    // changing the window's state: listen for that, from before the request on.
    if (!on) XSelectInput(m_display, window, PropertyChangeMask);
    clientMessage(window, "_NET_WM_STATE", on ? 1 : 0, long(atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                  long(atom("_NET_WM_STATE_MAXIMIZED_HORZ")), 2, 0);
    if (on) return;
    const unsigned long state = atom("_NET_WM_STATE");
    const QDeadlineTimer deadline(150);
    while (hasStateLocked(window, "_NET_WM_STATE_MAXIMIZED_VERT") ||
           hasStateLocked(window, "_NET_WM_STATE_MAXIMIZED_HORZ")) {
        if (!waitForProperty(window, state, deadline)) break;
    }
    XSelectInput(m_display, window, NoEventMask);
    XSync(m_display, False);
    XEvent dropped;
    while (XCheckWindowEvent(m_display, window, PropertyChangeMask, &dropped)) {
    }
}

bool HostWindowServer::waitForProperty(unsigned long window, unsigned long property,
                                       const QDeadlineTimer& deadline) {
    for (;;) {
        XEvent event;
        bool changed = false;
        while (XCheckWindowEvent(m_display, window, PropertyChangeMask, &event))
            changed = changed || event.xproperty.atom == property;
        if (changed) return true;
        const qint64 left = deadline.remainingTime();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        if (::poll(&fd, 1, int(left)) <= 0) return false;
    }
}

void HostWindowServer::moveResize(unsigned long window, std::optional<QPointF> position,
                                  std::optional<QSizeF> size) {
    // North-west gravity: the position is where the frame's top-left corner goes; the
    // size is the client's, without the decoration.
    const QMarginsF e = extents(window);
    long flags = NorthWestGravity | (2l << 12);
    long x = 0, y = 0, w = 0, h = 0;
    if (position) {
        flags |= (1l << 8) | (1l << 9);
        x = std::lround(position->x());
        y = std::lround(position->y());
    }
    if (size) {
        flags |= (1l << 10) | (1l << 11);
        w = std::max(1l, std::lround(size->width() - e.left() - e.right()));
        h = std::max(1l, std::lround(size->height() - e.top() - e.bottom()));
    }
    clientMessage(window, "_NET_MOVERESIZE_WINDOW", flags, x, y, w, h);
}

bool HostWindowServer::setPosition(uint32_t id, QPointF position) {
    std::lock_guard lock(m_lock);
    m_snapshot.reset();  // what a pass read is out of date now
    const auto current = frameLocked(id);
    if (!current) return false;
    // The window manager works through requests in its own time: a position right
    // after asking to maximise at that very place needs no move.
    if (auto it = m_recent.find(id); it != m_recent.end() && it->second.maximized &&
                                     it->second.clock.elapsed() < 500 &&
                                     std::abs(it->second.position.x() - position.x()) < 1 &&
                                     std::abs(it->second.position.y() - position.y()) < 1)
        return true;
    m_recent[id] = Request{position, false, {}};
    m_recent[id].clock.start();
    const bool maximized = hasStateLocked(id, "_NET_WM_STATE_MAXIMIZED_VERT") ||
                           hasStateLocked(id, "_NET_WM_STATE_MAXIMIZED_HORZ");
    if (maximized) {
        if (std::abs(current->x() - position.x()) < 1 && std::abs(current->y() - position.y()) < 1)
            return true;
        setMaximized(id, false);  // the window manager keeps maximised windows in place
    }
    moveResize(id, position, std::nullopt);
    return true;
}

bool HostWindowServer::setSize(uint32_t id, QSizeF size) {
    std::lock_guard lock(m_lock);
    m_snapshot.reset();  // what a pass read is out of date now
    const auto current = frameLocked(id);
    if (!current) return false;
    // Frames are written as size and position in turn; the position asked for last
    // counts until the window manager has caught up with it.
    QPointF origin = current->topLeft();
    if (auto it = m_recent.find(id); it != m_recent.end() && it->second.clock.elapsed() < 500)
        origin = it->second.position;
    const QRectF target(origin, size);
    const bool maximized = hasStateLocked(id, "_NET_WM_STATE_MAXIMIZED_VERT") &&
                           hasStateLocked(id, "_NET_WM_STATE_MAXIMIZED_HORZ");
    // A frame that fills a screen's usable area is the window manager's maximised
    // state: asked for as such, it stays right when panels come and go.
    const auto all = screensLocked();
    const double H = all.empty() ? 0.0 : all.front().frame.bottom();
    for (const ScreenInfo& s : all) {
        const QRectF v = s.visibleFrame;
        const QRectF usable(v.x(), H - (v.y() + v.height()), v.width(), v.height());
        if (near(target, usable)) {
            if (!maximized) setMaximized(id, true);
            m_recent[id] = Request{origin, true, {}};
            m_recent[id].clock.start();
            return true;
        }
    }
    if (maximized) {
        if (near(target, *current)) return true;
        setMaximized(id, false);
    }
    moveResize(id, std::nullopt, size);
    return true;
}

bool HostWindowServer::setMinimized(uint32_t id, bool minimized) {
    std::lock_guard lock(m_lock);
    m_snapshot.reset();  // what a pass read is out of date now
    if (minimized) {
        XIconifyWindow(m_display, id, DefaultScreen(m_display));
        XFlush(m_display);
    } else {
        clientMessage(id, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, 0, 0);
    }
    return true;
}

void HostWindowServer::clientMessage(unsigned long window, const char* type, long l0, long l1, long l2,
                                     long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(m_display);
}

}  // namespace quillmar::Platform
