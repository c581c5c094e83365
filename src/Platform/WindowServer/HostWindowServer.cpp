#include "Platform/WindowServer/HostWindowServer.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/XDisplay.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>

// X11 last: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

// The private connection, and what it reads of the windows and screens.

namespace quillmar::Platform {
namespace {

using namespace Qt::StringLiterals;

// Requests about windows that have just gone fail asynchronously; they must not end
// the process. Errors on this connection are ignored; others go to the handler that
// was there before.

/// The class part of a WM_CLASS value (the instance, then the class, each ended by a
/// NUL); the instance where the class is empty.
QString classOf(const QByteArray& raw) {
    const QList<QByteArray> parts = raw.split('\0');
    const QString instance = parts.isEmpty() ? QString() : QString::fromLocal8Bit(parts.at(0));
    const QString className = parts.size() > 1 ? QString::fromLocal8Bit(parts.at(1)) : QString();
    return className.isEmpty() ? instance : className;
}

}  // namespace

std::shared_ptr<HostWindowServer> HostWindowServer::open() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    Display* display = X11::openDisplay();
    if (!display) return nullptr;
    return std::shared_ptr<HostWindowServer>(new HostWindowServer(display));
}

HostWindowServer::HostWindowServer(_XDisplay* display)
    : m_display(display), m_root(DefaultRootWindow(display)) {
    // Windows vanish between a listing and a question about them: such errors are expected.
    // They go through the one handler every connection of ours shares; a handler of its own
    // chained to that one would call it back for a display neither knows, without end.
    X11::recordErrorsOf(display);
    m_xcb = xcb_connect(DisplayString(display), nullptr);
    if (xcb_connection_has_error(m_xcb)) {
        xcb_disconnect(m_xcb);
        m_xcb = nullptr;
    }
}

HostWindowServer::~HostWindowServer() {
    if (m_xcb) xcb_disconnect(m_xcb);
    X11::forgetErrorsOf(m_display);
    X11::closeDisplay(m_display);
}

unsigned long HostWindowServer::atom(const char* name) {
    // Interning asks the server each time: once per name is enough.
    std::lock_guard lock(m_lock);
    if (auto it = m_atoms.find(name); it != m_atoms.end()) return it->second;
    const unsigned long interned = XInternAtom(m_display, name, False);
    m_atoms.emplace(name, interned);
    return interned;
}

QString HostWindowServer::subroleOf(const std::vector<unsigned long>& types) {
    for (unsigned long t : types) {
        if (t == atom("_NET_WM_WINDOW_TYPE_UTILITY") || t == atom("_NET_WM_WINDOW_TYPE_TOOLBAR") ||
            t == atom("_NET_WM_WINDOW_TYPE_MENU"))
            return u"AXFloatingWindow"_s;
        if (t == atom("_NET_WM_WINDOW_TYPE_DIALOG")) return u"AXDialog"_s;
    }
    return u"AXStandardWindow"_s;
}

int HostWindowServer::layerOf(const std::vector<unsigned long>& types,
                              const std::vector<unsigned long>& states) {
    auto is = [&](const char* t) { return std::ranges::count(types, atom(t)) > 0; };
    if (is("_NET_WM_WINDOW_TYPE_DOCK")) return 20;
    if (is("_NET_WM_WINDOW_TYPE_MENU") || is("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") ||
        is("_NET_WM_WINDOW_TYPE_POPUP_MENU") || is("_NET_WM_WINDOW_TYPE_TOOLTIP") ||
        is("_NET_WM_WINDOW_TYPE_NOTIFICATION"))
        return 24;
    if (std::ranges::count(states, atom("_NET_WM_STATE_ABOVE")) > 0) return 3;
    return 0;
}

std::optional<HostWindowServer::Snapshot> HostWindowServer::recent(uint32_t id, int maxAgeMs) {
    std::lock_guard lock(m_lock);
    if (m_batches <= 0 || !m_snapshot || !m_snapshotAge.isValid() || m_snapshotAge.elapsed() >= maxAgeMs)
        return std::nullopt;
    for (const Snapshot& s : *m_snapshot)
        if (s.info.id == id) return s;
    return std::nullopt;
}

std::shared_ptr<const std::vector<HostWindowServer::Snapshot>> HostWindowServer::snapshot(int maxAgeMs) {
    std::lock_guard lock(m_lock);
    if (m_snapshot && maxAgeMs > 0 && m_snapshotAge.isValid() && m_snapshotAge.elapsed() < maxAgeMs)
        return m_snapshot;
    auto out = std::make_shared<std::vector<Snapshot>>();
    const std::vector<uint32_t> ids = stackingLocked();
    if (!m_xcb) {
        for (uint32_t id : ids)
            if (auto info = infoLocked(id)) {
                Snapshot s;
                s.info = *info;
                if (const auto d = longs(id, "_NET_WM_DESKTOP"); d && !d->empty())
                    s.desktop = (*d)[0] & 0xFFFFFFFFul;
                s.states = longs(id, "_NET_WM_STATE").value_or(std::vector<unsigned long>{});
                s.subrole =
                    subroleOf(longs(id, "_NET_WM_WINDOW_TYPE").value_or(std::vector<unsigned long>{}));
                out->push_back(std::move(s));
            }
    } else {
        // Every request first, then every reply: one wait for the server in all.
        enum Property { pid, frameExtents, type, state, opacity, netName, name, desktop, wmClass, count };
        const char* names[count] = {"_NET_WM_PID",   "_NET_FRAME_EXTENTS",     "_NET_WM_WINDOW_TYPE",
                                    "_NET_WM_STATE", "_NET_WM_WINDOW_OPACITY", "_NET_WM_NAME",
                                    "WM_NAME",       "_NET_WM_DESKTOP",        "WM_CLASS"};
        xcb_atom_t atoms[count];
        for (int p = 0; p < count; ++p) atoms[p] = xcb_atom_t(atom(names[p]));
        struct Pending {
            xcb_get_property_cookie_t properties[count];
            xcb_get_geometry_cookie_t geometry;
            xcb_translate_coordinates_cookie_t origin;
            xcb_get_window_attributes_cookie_t attributes;
        };
        std::vector<Pending> pending(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            for (int p = 0; p < count; ++p)
                pending[i].properties[p] =
                    xcb_get_property(m_xcb, 0, ids[i], atoms[p], XCB_GET_PROPERTY_TYPE_ANY, 0,
                                     p == netName || p == name || p == wmClass ? 1024 : 256);
            pending[i].geometry = xcb_get_geometry(m_xcb, ids[i]);
            pending[i].origin = xcb_translate_coordinates(m_xcb, ids[i], xcb_window_t(m_root), 0, 0);
            pending[i].attributes = xcb_get_window_attributes(m_xcb, ids[i]);
        }
        xcb_flush(m_xcb);
        const auto utf8 = xcb_atom_t(atom("UTF8_STRING"));
        const auto hidden = atom("_NET_WM_STATE_HIDDEN");
        for (size_t i = 0; i < ids.size(); ++i) {
            xcb_get_property_reply_t* replies[count];
            for (int p = 0; p < count; ++p)
                replies[p] = xcb_get_property_reply(m_xcb, pending[i].properties[p], nullptr);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(m_xcb, pending[i].geometry, nullptr);
            xcb_translate_coordinates_reply_t* origin =
                xcb_translate_coordinates_reply(m_xcb, pending[i].origin, nullptr);
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(m_xcb, pending[i].attributes, nullptr);
            auto items = [&](int p) {
                std::vector<unsigned long> v;
                if (!replies[p] || replies[p]->format != 32) return v;
                const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(replies[p]));
                v.assign(data, data + xcb_get_property_value_length(replies[p]) / 4);
                return v;
            };
            auto text = [&](int p) -> std::optional<QString> {
                if (!replies[p] || replies[p]->format != 8 || replies[p]->type == XCB_NONE)
                    return std::nullopt;
                const char* data = static_cast<const char*>(xcb_get_property_value(replies[p]));
                const int length = xcb_get_property_value_length(replies[p]);
                return X11::Connection::decodeText(m_display, replies[p]->type, QByteArray(data, length));
            };
            const auto pids = items(pid);
            const auto types = items(type);
            const bool desktopWindow = std::ranges::count(types, atom("_NET_WM_WINDOW_TYPE_DESKTOP")) > 0;
            // A managed window that names no process is listed too, with process 0: it is
            // real and on screen, only its program is unknown (Tk's windows, for one).
            if (geometry && origin && !desktopWindow) {
                Snapshot s;
                WindowInfo& info = s.info;
                info.id = ids[i];
                info.pid = pids.empty() ? 0 : int32_t(pids[0]);
                if (replies[wmClass] && replies[wmClass]->format == 8)
                    info.windowClass =
                        classOf(QByteArray(static_cast<const char*>(xcb_get_property_value(replies[wmClass])),
                                           xcb_get_property_value_length(replies[wmClass])));
                info.bounds = QRectF(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
                if (const auto e = items(frameExtents); e.size() >= 4)
                    info.frameExtents = QMarginsF(double(e[0]), double(e[2]), double(e[1]), double(e[3]));
                s.states = items(state);
                info.layer = layerOf(types, s.states);
                if (const auto o = items(opacity); !o.empty())
                    info.alpha = double(o[0]) / double(0xFFFFFFFFul);
                info.title = text(netName);
                if (!info.title || replies[netName]->type != utf8)
                    if (auto fallback = text(name)) info.title = fallback;
                info.isOnScreen = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                                  std::ranges::count(s.states, hidden) == 0;
                if (const auto d = items(desktop); !d.empty()) s.desktop = d[0];
                s.subrole = subroleOf(types);
                out->push_back(std::move(s));
            }
            for (auto* r : replies) free(r);
            free(geometry);
            free(origin);
            free(attributes);
        }
        // Windows that went meanwhile answered with errors, queued as events: dropped.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_xcb)) free(event);
    }
    m_snapshot = out;
    m_snapshotAge.start();
    return out;
}

std::optional<std::vector<unsigned long>> HostWindowServer::longs(unsigned long window,
                                                                  const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, window, atom(property), 0, 4096, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success)
        return std::nullopt;
    std::optional<std::vector<unsigned long>> out;
    if (data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out = std::vector<unsigned long>(items, items + count);
    }
    if (data) XFree(data);
    return out;
}

QMarginsF HostWindowServer::extents(unsigned long window) {
    auto e = longs(window, "_NET_FRAME_EXTENTS");
    if (!e || e->size() < 4) return {};
    return QMarginsF(double((*e)[0]), double((*e)[2]), double((*e)[1]), double((*e)[3]));
}

std::optional<QRectF> HostWindowServer::clientLocked(unsigned long window) {
    // The window's own geometry, placed on the root: a window manager reparents it into
    // its frame, so its position relative to its parent says nothing about the screen.
    Window rootReturn = 0, child = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(m_display, window, &rootReturn, &x, &y, &w, &h, &border, &depth)) return std::nullopt;
    int rx = 0, ry = 0;
    if (!XTranslateCoordinates(m_display, window, m_root, 0, 0, &rx, &ry, &child)) return std::nullopt;
    return QRectF(rx, ry, w, h);
}

std::optional<QRectF> HostWindowServer::frameLocked(unsigned long window) {
    const auto client = clientLocked(window);
    if (!client) return std::nullopt;
    return client->marginsAdded(extents(window));
}

std::vector<uint32_t> HostWindowServer::stackingLocked() {
    auto list = longs(m_root, "_NET_CLIENT_LIST_STACKING");
    if (!list) list = longs(m_root, "_NET_CLIENT_LIST");
    std::vector<uint32_t> out;
    if (!list) return out;
    for (auto it = list->rbegin(); it != list->rend(); ++it) out.push_back(uint32_t(*it));
    return out;
}

std::vector<uint32_t> HostWindowServer::stacking() {
    std::lock_guard lock(m_lock);
    return stackingLocked();
}

bool HostWindowServer::hasStateLocked(unsigned long window, const char* state) {
    const auto states = longs(window, "_NET_WM_STATE");
    if (!states) return false;
    const unsigned long wanted = atom(state);
    return std::find(states->begin(), states->end(), wanted) != states->end();
}

std::optional<WindowInfo> HostWindowServer::infoLocked(uint32_t id) {
    const auto pid = longs(id, "_NET_WM_PID");
    const auto bounds = clientLocked(id);
    if (!bounds) return std::nullopt;
    const bool namesProcess = pid && !pid->empty();
    // Without a process, only a window the window manager manages is one: not its frames
    // or any other window of a client.
    if (!namesProcess && std::ranges::count(stackingLocked(), id) == 0) return std::nullopt;
    WindowInfo info;
    info.id = id;
    info.pid = namesProcess ? int32_t((*pid)[0]) : 0;
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, id, atom("WM_CLASS"), 0, 1024, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            if (format == 8)
                info.windowClass = classOf(QByteArray(reinterpret_cast<const char*>(data), qsizetype(count)));
            XFree(data);
        }
    }
    info.bounds = *bounds;
    info.frameExtents = extents(id);
    const auto types = longs(id, "_NET_WM_WINDOW_TYPE").value_or(std::vector<unsigned long>{});
    // Desktop elements are never listed.
    if (std::ranges::count(types, atom("_NET_WM_WINDOW_TYPE_DESKTOP")) > 0) return std::nullopt;
    info.layer = layerOf(types, longs(id, "_NET_WM_STATE").value_or(std::vector<unsigned long>{}));
    if (auto opacity = longs(id, "_NET_WM_WINDOW_OPACITY"); opacity && !opacity->empty())
        info.alpha = double((*opacity)[0] & 0xFFFFFFFFul) / double(0xFFFFFFFFul);
    // _NET_WM_NAME is UTF-8; WM_NAME is often COMPOUND_TEXT, decoded as its type says.
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool net = property[0] == '_';
        if (XGetWindowProperty(m_display, id, atom(property), 0, 1024, False,
                               net ? atom("UTF8_STRING") : AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(count));
            XFree(data);
            if (format == 8 && type != None) {
                info.title = X11::Connection::decodeText(m_display, type, raw);
                break;
            }
        }
    }
    XWindowAttributes attributes;
    const bool viewable =
        XGetWindowAttributes(m_display, id, &attributes) && attributes.map_state == IsViewable;
    info.isOnScreen = viewable && !hasStateLocked(id, "_NET_WM_STATE_HIDDEN");
    return info;
}

std::vector<WindowInfo> HostWindowServer::list(bool onScreenOnly) {
    std::vector<WindowInfo> out;
    // Held for the loop: another thread may replace the shared snapshot meanwhile, and a
    // loop over `*snapshot()` keeps no hold of its own.
    const auto read = snapshot();
    for (const Snapshot& s : *read)
        if (!onScreenOnly || s.info.isOnScreen) out.push_back(s.info);
    return out;
}

std::optional<WindowInfo> HostWindowServer::info(uint32_t id) {
    std::lock_guard lock(m_lock);
    return infoLocked(id);
}

uint32_t HostWindowServer::windowNumberAt(QPointF point, HitTest mode) {
    std::lock_guard lock(m_lock);
    for (uint32_t id : stackingLocked()) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, id, &attributes) || attributes.map_state != IsViewable) continue;
        const auto f = frameLocked(id);
        if (!f || !f->contains(point) || !takesInputLocked(id, point)) continue;
        if (mode == HitTest::throughOwnFloating && isOwnFloatingLocked(id)) continue;
        return id;
    }
    return 0;
}

bool HostWindowServer::isOwnFloatingLocked(unsigned long window) {
    // Only the window the pointer would stop at is asked, so this costs a few reads
    // per hit test, not a pass over every window. What the pointer passes through (its
    // input or bounding shape leaves the point out) never got here.
    const auto pid = longs(window, "_NET_WM_PID");
    if (!pid || pid->empty() || int64_t((*pid)[0]) != QCoreApplication::applicationPid()) return false;
    if (const auto opacity = longs(window, "_NET_WM_WINDOW_OPACITY"); opacity && !opacity->empty())
        if (((*opacity)[0] & 0xFFFFFFFFul) == 0) return true;
    // One that has the keyboard or takes it (a note, the panel) keeps it.
    if (const auto active = longs(m_root, "_NET_ACTIVE_WINDOW");
        active && !active->empty() && (*active)[0] == window)
        return false;
    bool takesKeyboard = true;  // without hints, the window manager gives it the keyboard
    if (XWMHints* hints = XGetWMHints(m_display, window)) {
        if (hints->flags & InputHint) takesKeyboard = hints->input != 0;
        XFree(hints);
    }
    if (takesKeyboard) return false;
    // A strip or pill that takes no keyboard is looked through; a panel the size of the
    // open island is not: the pointer rests on what it shows.
    const auto client = clientLocked(window);
    return client && (client->width() < 80 || client->height() < 80);
}

bool HostWindowServer::takesInputLocked(unsigned long window, QPointF point) {
    // A window can let the pointer through parts of itself (an overlay that only
    // takes clicks on what it draws, a window cut to an outline): a press there reaches
    // the window below. The server's rule: inside both the input and the bounding shape.
    // The decoration around the client is the window manager's and takes it.
    const auto client = clientLocked(window);
    if (!client || !client->contains(point)) return true;
    int shapeEvent = 0, shapeError = 0;
    if (!XShapeQueryExtension(m_display, &shapeEvent, &shapeError)) return true;
    const QPointF local = point - client->topLeft();
    for (int kind : {ShapeInput, ShapeBounding}) {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(m_display, window, kind, &count, &ordering);
        bool inside = false;
        for (int i = 0; i < count && !inside; ++i)
            inside = QRectF(rects[i].x, rects[i].y, rects[i].width, rects[i].height).contains(local);
        if (rects) XFree(rects);
        if (!inside) return false;
    }
    return true;
}

std::vector<ScreenInfo> HostWindowServer::screensLocked() {
    std::vector<QRectF> monitors;
    int count = 0;
    if (XRRMonitorInfo* info = XRRGetMonitors(m_display, m_root, True, &count)) {
        for (int i = 0; i < count; ++i) {
            const QRectF r(info[i].x, info[i].y, info[i].width, info[i].height);
            if (info[i].primary)
                monitors.insert(monitors.begin(), r);
            else
                monitors.push_back(r);
        }
        XRRFreeMonitors(info);
    }
    if (monitors.empty()) {
        XWindowAttributes root;
        XGetWindowAttributes(m_display, m_root, &root);
        monitors.emplace_back(0, 0, root.width, root.height);
    }
    // The work area of the current desktop (without panels and docks), one for all screens.
    std::optional<QRectF> work;
    const auto desktop = longs(m_root, "_NET_CURRENT_DESKTOP");
    if (auto areas = longs(m_root, "_NET_WORKAREA")) {
        const size_t d = desktop && !desktop->empty() ? size_t((*desktop)[0]) : 0;
        if (areas->size() >= 4 * (d + 1))
            work = QRectF(double((*areas)[4 * d]), double((*areas)[4 * d + 1]), double((*areas)[4 * d + 2]),
                          double((*areas)[4 * d + 3]));
    }
    // Bottom-left origin: y' = H − (y + height), H the primary screen's height.
    const double H = monitors.front().bottom() + 0.0;
    auto flip = [H](QRectF r) { return QRectF(r.x(), H - (r.y() + r.height()), r.width(), r.height()); };
    std::vector<ScreenInfo> out;
    for (const QRectF& m : monitors) {
        QRectF visible = work ? m.intersected(*work) : m;
        if (visible.isEmpty()) visible = m;
        out.push_back({flip(m), flip(visible)});
    }
    return out;
}

std::vector<ScreenInfo> HostWindowServer::screens() {
    std::lock_guard lock(m_lock);
    return screensLocked();
}

std::optional<bool> HostWindowServer::isMapped(uint64_t nativeWindow) {
    std::lock_guard lock(m_lock);
    XWindowAttributes attributes;
    // The reply comes after the server has handled every request it received before ours.
    if (!XGetWindowAttributes(m_display, Window(nativeWindow), &attributes)) return false;  // gone
    return attributes.map_state != IsUnmapped;
}

bool HostWindowServer::showsTranslucentWindows() {
    std::lock_guard lock(m_lock);
    // A compositing manager owns this selection while it runs.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(m_display));
    return XGetSelectionOwner(m_display, XInternAtom(m_display, name.constData(), False)) != 0;
}

std::optional<QImage> HostWindowServer::captureWindow(uint32_t id, bool) {
    std::lock_guard lock(m_lock);
    // The frame the window manager put around the client: the root's child above it.
    Window window = id;
    for (int depth = 0; depth < 16; ++depth) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &rootReturn, &parent, &children, &count)) return std::nullopt;
        if (children) XFree(children);
        if (parent == 0 || parent == m_root) break;
        window = parent;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    if (m_composite < 0) {
        int event = 0, error = 0, major = 0, minor = 2;
        m_composite = XCompositeQueryExtension(m_display, &event, &error) &&
                              XCompositeQueryVersion(m_display, &major, &minor) && (major > 0 || minor >= 2)
                          ? 1
                          : 0;
        // WORKAROUND: with automatic redirection the server keeps every top-level's own
        // image (also where it is covered) and still draws the screen itself.
        if (m_composite) XCompositeRedirectSubwindows(m_display, m_root, CompositeRedirectAutomatic);
        XSync(m_display, False);
    }
    Pixmap pixmap = 0;
    if (m_composite) pixmap = XCompositeNameWindowPixmap(m_display, window);
    XImage* image = XGetImage(m_display, pixmap ? pixmap : window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (pixmap) XFreePixmap(m_display, pixmap);
    // A window redirected a moment ago may have no image of its own yet: take the screen's.
    if (!image)
        image = XGetImage(m_display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                          AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    std::optional<QImage> out;
    if (image->bits_per_pixel == 32 && image->width > 0 && image->height > 0) {
        QImage copy = QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                             image->bytes_per_line, QImage::Format_RGB32)
                          .copy();
        // The server leaves the unused top byte of 24-bit pixels at 0; Qt expects it opaque.
        for (int y = 0; y < copy.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
            for (int x = 0; x < copy.width(); ++x) line[x] |= 0xFF000000u;
        }
        out = std::move(copy);
    }
    XDestroyImage(image);
    return out;
}

std::optional<QRectF> HostWindowServer::frame(uint32_t id) {
    std::lock_guard lock(m_lock);
    return frameLocked(id);
}

std::optional<int64_t> HostWindowServer::pid(uint32_t id) {
    std::lock_guard lock(m_lock);
    const auto p = longs(id, "_NET_WM_PID");
    if (!p || p->empty()) return std::nullopt;
    return int64_t((*p)[0]);
}

std::optional<QString> HostWindowServer::title(uint32_t id) {
    std::lock_guard lock(m_lock);
    auto i = infoLocked(id);
    return i ? i->title : std::nullopt;
}

bool HostWindowServer::hasState(uint32_t id, const char* state) {
    std::lock_guard lock(m_lock);
    return hasStateLocked(id, state);
}

QString HostWindowServer::subrole(uint32_t id) {
    std::lock_guard lock(m_lock);
    return subroleOf(longs(id, "_NET_WM_WINDOW_TYPE").value_or(std::vector<unsigned long>{}));
}

bool HostWindowServer::allows(uint32_t id, const char* action) {
    std::lock_guard lock(m_lock);
    // Window managers that do not announce allowed actions allow them all.
    const auto actions = longs(id, "_NET_WM_ALLOWED_ACTIONS");
    if (!actions || actions->empty()) return true;
    return std::find(actions->begin(), actions->end(), atom(action)) != actions->end();
}

bool HostWindowServer::hasFixedSize(uint32_t id) {
    std::lock_guard lock(m_lock);
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(m_display, id, &hints, &supplied)) return false;
    return (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == hints.max_width &&
           hints.min_height == hints.max_height;
}

uint32_t HostWindowServer::activeWindow() {
    std::lock_guard lock(m_lock);
    const auto active = longs(m_root, "_NET_ACTIVE_WINDOW");
    return active && !active->empty() ? uint32_t((*active)[0]) : 0;
}

}  // namespace quillmar::Platform
