#include "Platform/StatusBar/DockWindow.h"

#include "Platform/Wayland/WaylandLayerSurface.h"
#include "Platform/X11/OverlayWindow.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillmar::Platform {

void makeTopDock(QWidget& strip) {
    // A layer surface of a Wayland compositor keeps its band as a bar does.
    OverlayWindow::makeDock(&strip);
    if (WaylandLayerSurface* layer = WaylandLayerSurface::of(&strip)) {
        layer->reserveTopBand();
        return;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return;
    // The native window exists from here on (made a dock above); its type and desktops must be
    // set before it is first mapped, since window managers read them when they take a window on.
    // Like every window of ours that stands on all desktops, the strip is kept there the
    // overlays' way.
    const Window window = strip.winId();

    // Struts count from the edges of the whole X screen, in device pixels.
    const qreal ratio = strip.devicePixelRatioF();
    const QRect g = strip.geometry();
    const long top = long((g.y() + g.height()) * ratio);
    const long left = long(g.x() * ratio);
    const long right = long((g.x() + g.width()) * ratio) - 1;
    // left, right, top, bottom, then the start and end of each: left y, right y, top x, bottom x.
    const long partial[12] = {0, 0, top, 0, 0, 0, 0, 0, left, right, 0, 0};
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(partial), 12);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(partial), 4);
    XFlush(display);
}

void sendQueuedRequests() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) xcb_flush(connection);
}

}  // namespace quillmar::Platform
