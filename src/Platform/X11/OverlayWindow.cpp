#include "Platform/X11/OverlayWindow.h"

#include <QGuiApplication>
#include <QWidget>

#include <vector>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace quillmar::Platform::OverlayWindow {
namespace {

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
    auto request = [&](Atom type, long a, long b, long c) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = a;
        e.xclient.data.l[1] = b;
        e.xclient.data.l[2] = c;
        e.xclient.data.l[3] = 1;  // from an application
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    };
    request(desktopAtom, all, 0, 0);
    constexpr long add = 1;
    request(stateAtom, add, long(states[0]), long(states[1]));
    request(stateAtom, add, long(states[2]), long(states[3]));
}

bool isMapped(QWidget* window) { return window->isVisible() && window->testAttribute(Qt::WA_Mapped); }

}  // namespace

void makeDock(QWidget* window) {
    Display* d = display();
    if (!d || !window) return;
    const Window w = Window(window->winId());
    Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    keepAboveEverywhere(d, w, isMapped(window));
    XFlush(d);
}

void makeFloating(QWidget* window) {
    Display* d = display();
    if (!d || !window) return;
    keepAboveEverywhere(d, Window(window->winId()), isMapped(window));
    XFlush(d);
}

void setInputRegion(QWidget* window, const QRegion& region) {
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

}  // namespace quillmar::Platform::OverlayWindow
