#include "Platform/WindowServer/HostWindowServer.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <algorithm>
#include <cmath>

// X11 last: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>

namespace quillmar::Platform {
namespace {

using namespace Qt::StringLiterals;

// Requests about windows that have just gone fail asynchronously; they must not end
// the process. Errors on this connection are ignored; others go to the handler that
// was there before.
XErrorHandler s_previousHandler = nullptr;
Display* s_ourDisplay = nullptr;
int ignoreErrors(Display* display, XErrorEvent* event) {
    if (display == s_ourDisplay) return 0;
    return s_previousHandler ? s_previousHandler(display, event) : 0;
}

bool near(QRectF a, QRectF b) {
    return std::abs(a.x() - b.x()) < 1 && std::abs(a.y() - b.y()) < 1 &&
           std::abs(a.width() - b.width()) < 1 && std::abs(a.height() - b.height()) < 1;
}

/// The close or minimise button of a window frame.
class HostWindowButton : public UIElement {
public:
    enum Kind { close, minimize };
    HostWindowButton(std::weak_ptr<HostWindowServer> server, uint32_t id, Kind kind)
        : m_server(std::move(server)), m_id(id), m_kind(kind) {}
    std::optional<UIValue> attribute(const QString& name) override {
        auto s = m_server.lock();
        if (!s) return std::nullopt;
        if (name == u"AXRole"_s) return u"AXButton"_s;
        if (name == u"AXEnabled"_s)
            return s->allows(m_id, m_kind == close ? "_NET_WM_ACTION_CLOSE" : "_NET_WM_ACTION_MINIMIZE");
        return std::nullopt;
    }
    bool performAction(const QString& name) override {
        auto s = m_server.lock();
        if (!s || name != u"AXPress"_s) return false;
        return m_kind == close ? s->close(m_id) : s->setMinimized(m_id, true);
    }
    void setMessagingTimeout(double) override {}
    int64_t processIdentifier() override {
        auto s = m_server.lock();
        return s ? s->pid(m_id).value_or(0) : 0;
    }

private:
    std::weak_ptr<HostWindowServer> m_server;
    uint32_t m_id;
    Kind m_kind;
};

/// One window of another application, as an accessibility element.
class HostWindowElement : public UIElement {
public:
    HostWindowElement(std::weak_ptr<HostWindowServer> server, uint32_t id)
        : m_server(std::move(server)), m_id(id) {}

    std::optional<UIValue> attribute(const QString& name) override {
        auto s = m_server.lock();
        if (!s) return std::nullopt;
        if (name == u"AXRole"_s) return u"AXWindow"_s;
        if (name == u"AXSubrole"_s) return s->subrole(m_id);
        if (name == u"AXTitle"_s) {
            if (auto t = s->title(m_id)) return *t;
            return std::nullopt;
        }
        if (name == u"AXMinimized"_s) return s->hasState(m_id, "_NET_WM_STATE_HIDDEN");
        if (name == u"AXFullScreen"_s) return s->hasState(m_id, "_NET_WM_STATE_FULLSCREEN");
        // The title-bar buttons the window manager draws, pressed through its protocols.
        if (name == u"AXCloseButton"_s && s->allows(m_id, "_NET_WM_ACTION_CLOSE"))
            return UIElementRef(std::make_shared<HostWindowButton>(m_server, m_id, HostWindowButton::close));
        if (name == u"AXMinimizeButton"_s)
            return UIElementRef(
                std::make_shared<HostWindowButton>(m_server, m_id, HostWindowButton::minimize));
        if (name == u"AXPosition"_s || name == u"AXSize"_s) {
            auto f = s->frame(m_id);
            if (!f) return std::nullopt;
            if (name == u"AXPosition"_s) return f->topLeft();
            return f->size();
        }
        return std::nullopt;
    }
    bool performAction(const QString& name) override {
        auto s = m_server.lock();
        if (s && name == u"AXRaise"_s) return s->activate(m_id);
        return false;
    }
    // Requests to the window manager do not wait for the client.
    void setMessagingTimeout(double) override {}
    bool setAttribute(const QString& name, const UIValue& value) override {
        auto s = m_server.lock();
        if (!s) return false;
        if (const QPointF* p = std::get_if<QPointF>(&value); p && name == u"AXPosition"_s)
            return s->setPosition(m_id, *p);
        if (const QSizeF* z = std::get_if<QSizeF>(&value); z && name == u"AXSize"_s)
            return s->setSize(m_id, *z);
        if (const bool* b = std::get_if<bool>(&value); b && name == u"AXMinimized"_s)
            return s->setMinimized(m_id, *b);
        return false;
    }
    std::optional<bool> isAttributeSettable(const QString& name) override {
        auto s = m_server.lock();
        if (!s || !s->frame(m_id)) return std::nullopt;
        if (name == u"AXPosition"_s) return s->allows(m_id, "_NET_WM_ACTION_MOVE");
        if (name == u"AXSize"_s) return s->allows(m_id, "_NET_WM_ACTION_RESIZE") && !s->hasFixedSize(m_id);
        if (name == u"AXMinimized"_s) return s->allows(m_id, "_NET_WM_ACTION_MINIMIZE");
        return false;
    }
    int64_t processIdentifier() override {
        auto s = m_server.lock();
        return s ? s->pid(m_id).value_or(0) : 0;
    }
    std::optional<uint32_t> windowNumber() override { return m_id; }
    UIElementRef elementAtPosition(QPointF) override { return nullptr; }
    bool isSameElement(const UIElement& other) const override {
        auto* o = dynamic_cast<const HostWindowElement*>(&other);
        return o && o->m_id == m_id;
    }

private:
    std::weak_ptr<HostWindowServer> m_server;
    uint32_t m_id;
};

/// A running application: its managed windows, and the focused one when it owns it.
class HostApplicationElement : public UIElement {
public:
    HostApplicationElement(std::weak_ptr<HostWindowServer> server, int64_t pid)
        : m_server(std::move(server)), m_pid(pid) {}

    std::optional<UIValue> attribute(const QString& name) override {
        auto s = m_server.lock();
        if (!s) return std::nullopt;
        if (name == u"AXRole"_s) return u"AXApplication"_s;
        if (name == u"AXWindows"_s) {
            std::vector<UIElementRef> windows;
            // Like an application's own window list: the windows of the desktop shown now
            // (minimised ones included); those of other desktops are found as Spaces.
            for (uint32_t id : s->stacking())
                if (s->pid(id) == m_pid && s->isOnCurrentDesktop(id))
                    windows.push_back(std::make_shared<HostWindowElement>(s, id));
            return windows;
        }
        if (name == u"AXFocusedWindow"_s || name == u"AXMainWindow"_s) {
            const uint32_t active = s->activeWindow();
            if (active == 0 || s->pid(active) != m_pid) return std::nullopt;
            return UIElementRef(std::make_shared<HostWindowElement>(s, active));
        }
        return std::nullopt;
    }
    bool performAction(const QString&) override { return false; }
    void setMessagingTimeout(double) override {}
    int64_t processIdentifier() override { return m_pid; }
    UIElementRef elementAtPosition(QPointF point) override {
        auto s = m_server.lock();
        if (!s) return nullptr;
        const uint32_t id = s->windowNumberAt(point);
        if (id == 0 || s->pid(id) != m_pid) return nullptr;
        return std::make_shared<HostWindowElement>(s, id);
    }
    bool isSameElement(const UIElement& other) const override {
        auto* o = dynamic_cast<const HostApplicationElement*>(&other);
        return o && o->m_pid == m_pid;
    }

private:
    std::weak_ptr<HostWindowServer> m_server;
    int64_t m_pid;
};

}  // namespace

std::shared_ptr<HostWindowServer> HostWindowServer::open() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    return std::shared_ptr<HostWindowServer>(new HostWindowServer(display));
}

HostWindowServer::HostWindowServer(_XDisplay* display)
    : m_display(display), m_root(DefaultRootWindow(display)) {
    s_ourDisplay = display;
    XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    if (previous != ignoreErrors) s_previousHandler = previous;
}

HostWindowServer::~HostWindowServer() { XCloseDisplay(m_display); }

unsigned long HostWindowServer::atom(const char* name) { return XInternAtom(m_display, name, False); }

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
    if (!pid || pid->empty() || !bounds) return std::nullopt;
    WindowInfo info;
    info.id = id;
    info.pid = int32_t((*pid)[0]);
    info.bounds = *bounds;
    info.frameExtents = extents(id);
    const auto types = longs(id, "_NET_WM_WINDOW_TYPE").value_or(std::vector<unsigned long>{});
    auto is = [&](const char* t) { return std::find(types.begin(), types.end(), atom(t)) != types.end(); };
    if (is("_NET_WM_WINDOW_TYPE_DESKTOP")) return std::nullopt;  // desktop elements are never listed
    if (is("_NET_WM_WINDOW_TYPE_DOCK"))
        info.layer = 20;
    else if (is("_NET_WM_WINDOW_TYPE_MENU") || is("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") ||
             is("_NET_WM_WINDOW_TYPE_POPUP_MENU") || is("_NET_WM_WINDOW_TYPE_TOOLTIP") ||
             is("_NET_WM_WINDOW_TYPE_NOTIFICATION"))
        info.layer = 24;
    else if (hasStateLocked(id, "_NET_WM_STATE_ABOVE"))
        info.layer = 3;
    if (auto opacity = longs(id, "_NET_WM_WINDOW_OPACITY"); opacity && !opacity->empty())
        info.alpha = double((*opacity)[0] & 0xFFFFFFFFul) / double(0xFFFFFFFFul);
    char* name = nullptr;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, id, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        info.title = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count));
        XFree(data);
    } else if (XFetchName(m_display, id, &name) && name) {
        info.title = QString::fromLatin1(name);
        XFree(name);
    }
    XWindowAttributes attributes;
    const bool viewable =
        XGetWindowAttributes(m_display, id, &attributes) && attributes.map_state == IsViewable;
    info.isOnScreen = viewable && !hasStateLocked(id, "_NET_WM_STATE_HIDDEN");
    return info;
}

std::vector<WindowInfo> HostWindowServer::list(bool onScreenOnly) {
    std::lock_guard lock(m_lock);
    std::vector<WindowInfo> out;
    for (uint32_t id : stackingLocked())
        if (auto info = infoLocked(id); info && (!onScreenOnly || info->isOnScreen)) out.push_back(*info);
    return out;
}

std::optional<WindowInfo> HostWindowServer::info(uint32_t id) {
    std::lock_guard lock(m_lock);
    return infoLocked(id);
}

uint32_t HostWindowServer::windowNumberAt(QPointF point) {
    std::lock_guard lock(m_lock);
    for (uint32_t id : stackingLocked()) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, id, &attributes) || attributes.map_state != IsViewable) continue;
        if (auto f = frameLocked(id); f && f->contains(point)) return id;
    }
    return 0;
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

std::optional<std::vector<uint64_t>> HostWindowServer::spaces(uint32_t id) {
    std::lock_guard lock(m_lock);
    const auto desktop = longs(id, "_NET_WM_DESKTOP");
    if (!desktop || desktop->empty()) return std::vector<uint64_t>{};
    const unsigned long d = (*desktop)[0] & 0xFFFFFFFFul;
    if (d == 0xFFFFFFFFul) {
        // On every desktop: the Spaces are all of them.
        const auto n = longs(m_root, "_NET_NUMBER_OF_DESKTOPS");
        std::vector<uint64_t> all;
        for (unsigned long i = 0; n && !n->empty() && i < (*n)[0]; ++i) all.push_back(i + 1);
        return all;
    }
    return std::vector<uint64_t>{uint64_t(d) + 1};
}

std::optional<VisibleSpaces> HostWindowServer::visibleSpaces() {
    std::lock_guard lock(m_lock);
    const auto desktop = longs(m_root, "_NET_CURRENT_DESKTOP");
    if (!desktop || desktop->empty()) return std::nullopt;
    // Desktops are numbered from 1 as Spaces, so that 0 never names one. Full-screen
    // windows stay on their desktop here: there are no full-screen Spaces.
    VisibleSpaces v;
    v.current.insert(uint64_t((*desktop)[0]) + 1);
    return v;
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

bool HostWindowServer::close(uint32_t id) {
    std::lock_guard lock(m_lock);
    if (!frameLocked(id)) return false;
    clientMessage(id, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0, 0, 0);
    return true;
}

bool HostWindowServer::isOnCurrentDesktop(uint32_t id) {
    std::lock_guard lock(m_lock);
    const auto desktop = longs(id, "_NET_WM_DESKTOP");
    const auto current = longs(m_root, "_NET_CURRENT_DESKTOP");
    if (!desktop || desktop->empty() || !current || current->empty()) return true;
    const unsigned long d = (*desktop)[0] & 0xFFFFFFFFul;
    return d == 0xFFFFFFFFul || d == ((*current)[0] & 0xFFFFFFFFul);
}

bool HostWindowServer::activate(uint32_t id) {
    std::lock_guard lock(m_lock);
    if (!frameLocked(id)) return false;
    clientMessage(id, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, 0, 0);  // 2: a pager-like source
    return true;
}

UIElementRef HostWindowServer::applicationElement(int64_t pid) {
    return std::make_shared<HostApplicationElement>(weak_from_this(), pid);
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
    const auto types = longs(id, "_NET_WM_WINDOW_TYPE").value_or(std::vector<unsigned long>{});
    for (unsigned long t : types) {
        if (t == atom("_NET_WM_WINDOW_TYPE_UTILITY") || t == atom("_NET_WM_WINDOW_TYPE_TOOLBAR") ||
            t == atom("_NET_WM_WINDOW_TYPE_MENU"))
            return u"AXFloatingWindow"_s;
        if (t == atom("_NET_WM_WINDOW_TYPE_DIALOG")) return u"AXDialog"_s;
    }
    return u"AXStandardWindow"_s;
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

void HostWindowServer::setMaximized(unsigned long window, bool on) {
    clientMessage(window, "_NET_WM_STATE", on ? 1 : 0, long(atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                  long(atom("_NET_WM_STATE_MAXIMIZED_HORZ")), 2, 0);
    if (on) return;
    // The window manager puts the window back where it was before it maximised it,
    // in its own time; a move sent before that would be undone. Wait for it, briefly.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 150 && (hasStateLocked(window, "_NET_WM_STATE_MAXIMIZED_VERT") ||
                                     hasStateLocked(window, "_NET_WM_STATE_MAXIMIZED_HORZ")))
        QThread::msleep(5);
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
    if (minimized) {
        XIconifyWindow(m_display, id, DefaultScreen(m_display));
        XFlush(m_display);
    } else {
        clientMessage(id, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, 0, 0);
    }
    return true;
}

uint32_t HostWindowServer::activeWindow() {
    std::lock_guard lock(m_lock);
    const auto active = longs(m_root, "_NET_ACTIVE_WINDOW");
    return active && !active->empty() ? uint32_t((*active)[0]) : 0;
}

}  // namespace quillmar::Platform
