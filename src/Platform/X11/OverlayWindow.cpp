#include "Platform/X11/OverlayWindow.h"
#include "Platform/Wayland/WaylandLayerSurface.h"
#include "Platform/X11/X11Connection.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <optional>

#include <vector>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace quillmar::Platform::OverlayWindow {
namespace {

/// The connection for requests to the window manager, to the server of `d`, opened on
/// first use (main thread).
X11::Connection* requests(Display* d) {
    static const std::shared_ptr<X11::Connection> connection = X11::Connection::open(DisplayString(d));
    return connection.get();
}

Display* display() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

/// Above ordinary windows, on every desktop, out of task lists and pagers. Before the window
/// is first mapped its own properties say so; once the window manager has it, the properties
/// are the manager's and only requests to the root window change them.
void keepAboveEverywhere(Display* d, Window w, bool mapped) {
    const Atom states[] = {XInternAtom(d, "_NET_WM_STATE_ABOVE", False),
                           XInternAtom(d, "_NET_WM_STATE_STICKY", False),
                           XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False),
                           XInternAtom(d, "_NET_WM_STATE_SKIP_PAGER", False)};
    const long all = 0xFFFFFFFF;
    const Atom stateAtom = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom desktopAtom = XInternAtom(d, "_NET_WM_DESKTOP", False);
    if (!mapped) {
        XChangeProperty(d, w, stateAtom, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states), 4);
        XChangeProperty(d, w, desktopAtom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&all), 1);
        return;
    }
    X11::Connection* x = requests(d);
    if (!x) return;
    // The requests go on another connection: what this one queued (the window's type) first.
    XFlush(d);
    constexpr long fromApplication = 1, add = 1;
    x->sendRootMessage(w, desktopAtom, {all, fromApplication, 0, 0, 0});
    x->sendRootMessage(w, stateAtom, {add, long(states[0]), long(states[1]), fromApplication, 0});
    x->sendRootMessage(w, stateAtom, {add, long(states[2]), long(states[3]), fromApplication, 0});
}

bool isMapped(QWidget* window) { return window->isVisible() && window->testAttribute(Qt::WA_Mapped); }

/// Says it again before every later map: a window manager drops a window's states and
/// desktop when the window is withdrawn (hidden), and the next show would bring it back
/// into task lists and onto one desktop only.
class StatesOnEveryShow : public QObject {
public:
    using QObject::QObject;
    bool raises = false;  ///< an unmanaged window: nobody else brings it to the front

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sent before the window is mapped; a spontaneous one is a mapped window restored.
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
            if (Display* d = display()) {
                const Window w = Window(static_cast<QWidget*>(watched)->winId());
                keepAboveEverywhere(d, w, false);
                // A map keeps a window's place in the stack, under what was made since.
                if (raises) XRaiseWindow(d, w);
                XFlush(d);
            }
        }
        return false;
    }
};

StatesOnEveryShow* keepOnEveryShow(QWidget* window) {
    for (QObject* child : window->children())
        if (auto* kept = dynamic_cast<StatesOnEveryShow*>(child)) return kept;
    auto* filter = new StatesOnEveryShow(window);
    window->installEventFilter(filter);
    return filter;
}

/// On a Wayland desktop a tiling compositor tiles every toplevel but one whose size cannot
/// change (equal least and most width): the pop-up says so while it shows, so that it floats
/// whole instead of being cut to a tile. Its height stays free, for content that grows. Set on
/// the widget, not its window alone: a layout's next pass hands the widget's limits on.
class FixedWidthWhileShown : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        // A Show reaches the widget before its window maps: the limits go with the first frame.
        if (event->type() == QEvent::Show && !m_kept) {
            m_kept = std::pair(widget->minimumWidth(), widget->maximumWidth());
            const int width = std::max(1, widget->width());
            widget->setMinimumWidth(width);
            widget->setMaximumWidth(width);
            if (widget->minimumHeight() == 0) widget->setMinimumHeight(1);
        } else if (event->type() == QEvent::Hide && m_kept) {
            widget->setMinimumWidth(m_kept->first);
            widget->setMaximumWidth(m_kept->second);
            m_kept.reset();
        }
        return false;
    }

    /// A new width while it shows becomes the fixed one.
    void follow(QWidget* widget, int width) {
        if (!m_kept) return;
        width = std::max(1, width);
        widget->setMaximumWidth(QWIDGETSIZE_MAX);
        widget->setMinimumWidth(width);
        widget->setMaximumWidth(width);
    }

private:
    std::optional<std::pair<int, int>> m_kept;  ///< the widths it had before it showed
};

}  // namespace

void makeDock(QWidget* window) {
    // A Wayland compositor with a layer shell stacks the window above the others, in no tile.
    if (WaylandLayerSurface::attach(window, WaylandLayerSurface::Layer::top)) return;
    Display* d = display();
    if (!d || !window) return;
    const Window w = Window(window->winId());
    Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    keepAboveEverywhere(d, w, isMapped(window));
    keepOnEveryShow(window);
    XFlush(d);
}

void makeFloating(QWidget* window) {
    if (window && QGuiApplication::platformName() == QLatin1String("wayland")) {
        window->installEventFilter(new FixedWidthWhileShown(window));
        return;
    }
    Display* d = display();
    if (!d || !window) return;
    keepAboveEverywhere(d, Window(window->winId()), isMapped(window));
    keepOnEveryShow(window);
    XFlush(d);
}

void keepOutOfTiles(QWidget* window) {
    if (WaylandLayerSurface::attach(window, WaylandLayerSurface::Layer::top)) return;
    // On X11 it comes and goes by itself: no button in a task list or place in a pager for it.
    if (display()) makeFloating(window);
}

bool isLayerSurface(QWidget* window) { return WaylandLayerSurface::of(window) != nullptr; }

void makeOverlay(QWidget* window, bool takesKeys) {
    if (!takesKeys && WaylandLayerSurface::attach(window, WaylandLayerSurface::Layer::overlay)) return;
    if (!window || !display()) {
        makeFloating(window);
        return;
    }
    // Qt sets the override-redirect attribute from this flag whenever it writes the window's flags.
    window->setWindowFlag(Qt::X11BypassWindowManagerHint);
    makeFloating(window);
    keepOnEveryShow(window)->raises = true;
}

void staysAboveTooltips(QWidget* window) {
    Display* d = display();
    X11::Connection* x = d ? requests(d) : nullptr;
    if (!x || !window) return;
    x->watch(x->root(), SubstructureNotifyMask);
    const X11::Atom tooltip = x->atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    QPointer<QWidget> kept(window);
    const int handler = x->addEventHandler([=](const XEvent& ev) {
        if (ev.type != MapNotify || !ev.xmap.override_redirect || !kept || !isMapped(kept)) return;
        const Window ours = Window(kept->winId());
        if (ev.xmap.window == ours) return;
        const std::vector<X11::Atom> types = x->windowType(ev.xmap.window);
        if (std::find(types.begin(), types.end(), tooltip) == types.end()) return;
        // The window's own tooltips explain its controls: they stay on top.
        if (x->windowPid(ev.xmap.window) == QCoreApplication::applicationPid()) return;
        const std::optional<QRect> area = x->geometry(ev.xmap.window);
        const double ratio = kept->devicePixelRatioF();
        const QRect own(QPoint(int(kept->x() * ratio), int(kept->y() * ratio)),
                        QSize(int(kept->width() * ratio), int(kept->height() * ratio)));
        if (!area || !area->intersects(own)) return;
        XRaiseWindow(d, ours);
        XFlush(d);
    });
    QObject::connect(window, &QObject::destroyed, [x, handler] { x->removeEventHandler(handler); });
}

void place(QWidget* window, const QRect& frame) {
    if (!window) return;
    for (QObject* child : window->children())
        if (auto* fixed = dynamic_cast<FixedWidthWhileShown*>(child)) fixed->follow(window, frame.width());
    window->setGeometry(frame);
}

void setInputRegion(QWidget* window, const QRegion& region) {
    if (WaylandLayerSurface* layer = WaylandLayerSurface::of(window)) {
        layer->setInputRegion(region);
        return;
    }
    Display* d = display();
    if (!d || !window || !window->windowHandle()) return;
    const double ratio = window->devicePixelRatioF();
    std::vector<XRectangle> rects;
    for (const QRect& r : region) {
        const QRect px(QPoint(int(r.x() * ratio), int(r.y() * ratio)),
                       QSize(int(std::ceil(r.width() * ratio)), int(std::ceil(r.height() * ratio))));
        rects.push_back({short(px.x()), short(px.y()), ushort(px.width()), ushort(px.height())});
    }
    XShapeCombineRectangles(d, Window(window->winId()), ShapeInput, 0, 0, rects.data(), int(rects.size()),
                            ShapeSet, Unsorted);
    XFlush(d);
}

void keepContentsOnScreen(QWidget* window) {
    Display* d = display();
    if (!d || !window || !window->windowHandle()) return;
    XSetWindowAttributes attributes{};
    attributes.bit_gravity = StaticGravity;
    XChangeWindowAttributes(d, Window(window->winId()), CWBitGravity, &attributes);
    XFlush(d);
}

}  // namespace quillmar::Platform::OverlayWindow
