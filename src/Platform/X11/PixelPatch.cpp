#include "Platform/X11/PixelPatch.h"

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

// X11 last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace quillmar::Platform {

struct PixelPatch::Native {
    Display* display = nullptr;
    QPointer<QWidget> window;
    Window parent = 0;
    Window child = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    QRect placed;
};

std::unique_ptr<PixelPatch> PixelPatch::create(QWidget* window) {
    if (!window || !window->testAttribute(Qt::WA_WState_Created) ||
        QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* d = x11 ? x11->display() : nullptr;
    if (!d) return nullptr;
    const Window parent = Window(window->winId());
    XWindowAttributes parentAttributes{};
    if (!XGetWindowAttributes(d, parent, &parentAttributes)) return nullptr;
    // The parent's visual and depth, so that a translucent window's child composites with it.
    XSetWindowAttributes attributes{};
    attributes.colormap = parentAttributes.colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None;
    auto native = std::make_unique<Native>();
    native->display = d;
    native->window = window;
    native->parent = parent;
    native->visual = parentAttributes.visual;
    native->depth = parentAttributes.depth;
    native->child =
        XCreateWindow(d, parent, 0, 0, 1, 1, 0, parentAttributes.depth, InputOutput, parentAttributes.visual,
                      CWColormap | CWBorderPixel | CWBackPixmap, &attributes);
    if (!native->child) return nullptr;
    // No input of its own: pointer events keep going to the window below as if it were not there.
    XShapeCombineRectangles(d, native->child, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    native->gc = XCreateGC(d, native->child, 0, nullptr);
    return std::unique_ptr<PixelPatch>(new PixelPatch(std::move(native)));
}

PixelPatch::PixelPatch(std::unique_ptr<Native> native) : m_native(std::move(native)) {}

PixelPatch::~PixelPatch() {
    Native& n = *m_native;
    if (n.gc) XFreeGC(n.display, n.gc);
    // A child window goes with its parent: only one whose parent is still there is destroyed here.
    if (belongsTo(n.window)) XDestroyWindow(n.display, n.child);
    XFlush(n.display);
}

bool PixelPatch::belongsTo(const QWidget* window) const {
    return window && m_native->window == window && window->testAttribute(Qt::WA_WState_Created) &&
           Window(window->winId()) == m_native->parent;
}

void PixelPatch::show(const QImage& image, QPoint at) {
    Native& n = *m_native;
    if (!n.window || image.isNull() || image.depth() != 32) return;
    const QRect place(at, image.size());
    if (place != n.placed) {
        XMoveResizeWindow(n.display, n.child, place.x(), place.y(), uint(place.width()),
                          uint(place.height()));
        n.placed = place;
    }
    if (!m_shown) {
        XMapWindow(n.display, n.child);
        m_shown = true;
    }
    XImage* ximage = XCreateImage(n.display, n.visual, uint(n.depth), ZPixmap, 0,
                                  reinterpret_cast<char*>(const_cast<uchar*>(image.constBits())),
                                  uint(image.width()), uint(image.height()), 32, int(image.bytesPerLine()));
    if (!ximage) return;
    XPutImage(n.display, n.child, n.gc, ximage, 0, 0, 0, 0, uint(image.width()), uint(image.height()));
    ximage->data = nullptr;  // the image's own pixels, not Xlib's to free
    XDestroyImage(ximage);
    XFlush(n.display);
}

void PixelPatch::hide() {
    if (!m_shown) return;
    m_shown = false;
    XUnmapWindow(m_native->display, m_native->child);
    XFlush(m_native->display);
}

}  // namespace quillmar::Platform
