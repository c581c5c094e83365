#include "Platform/ScreenCapture/HostScreenCapture.h"
#include "Platform/X11/X11Connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>

namespace quillmar::Platform {

namespace {
/// One private connection for the capture code, opened on first use (main thread).
X11::Connection* captureConnection() {
    static std::shared_ptr<X11::Connection> connection = X11::Connection::open();
    return connection.get();
}
}  // namespace

std::optional<PointerImage> x11PointerImage() {
    X11::Connection* connection = captureConnection();
    if (!connection) return std::nullopt;
    Display* display = connection->display();
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display, &event, &error)) return std::nullopt;
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (!cursor) return std::nullopt;
    PointerImage out;
    out.image = QImage(cursor->width, cursor->height, QImage::Format_ARGB32_Premultiplied);
    // The pixels arrive as premultiplied ARGB in the low 32 bits of each long.
    for (int y = 0; y < cursor->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.image.scanLine(y));
        for (int x = 0; x < cursor->width; ++x)
            line[x] = QRgb(cursor->pixels[y * cursor->width + x] & 0xFFFFFFFFul);
    }
    out.origin = QPoint(cursor->x - cursor->xhot, cursor->y - cursor->yhot);
    XFree(cursor);
    return out;
}

bool x11HasComposite() {
    X11::Connection* connection = captureConnection();
    if (!connection) return false;
    int event = 0, error = 0, major = 0, minor = 2;
    return XCompositeQueryExtension(connection->display(), &event, &error) &&
           XCompositeQueryVersion(connection->display(), &major, &minor) && (major > 0 || minor >= 2);
}

void x11WaitUnmapped(const std::vector<quint32>& windows, int timeoutMs) {
    X11::Connection* connection = captureConnection();
    if (!connection || windows.empty()) return;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Qt's own connection sends the unmap; let it go out before asking ours.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        bool anyViewable = false;
        for (quint32 window : windows) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(connection->display(), window, &attributes) &&
                attributes.map_state == IsViewable)
                anyViewable = true;
        }
        connection->clearError();
        if (!anyViewable) return;
        QThread::msleep(2);
    }
}

void x11LetUncoveredRedraw(int ms) {
    // Qt's own connection carries both our repaints and the grab that follows, in order.
    QDeadlineTimer deadline(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(2);
    } while (!deadline.hasExpired());
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace quillmar::Platform
