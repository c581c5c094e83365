#include "Platform/ScreenCapture/HostCaptureStream.h"

#include "Platform/ScreenCapture/StreamSoundRecorder.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/XDisplay.h"

#include <QCoreApplication>
#include <QPainter>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

namespace quillmar::Platform {

namespace {

StreamError gone(const char* what) {
    return {StreamError::Code::targetGone, QCoreApplication::translate("Capture", what)};
}

/// One image the server fills: in shared memory where the server offers it.
class ServerImage {
public:
    ServerImage(Display* display, int width, int height) : m_display(display) {
        Visual* visual = DefaultVisual(display, DefaultScreen(display));
        const int depth = DefaultDepth(display, DefaultScreen(display));
        if (XShmQueryExtension(display)) {
            m_image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &m_shm,
                                      unsigned(width), unsigned(height));
            if (m_image) {
                m_shm.shmid =
                    shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
                if (m_shm.shmid >= 0) {
                    m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
                    m_shm.readOnly = False;
                    // The segment is removed once both sides have detached.
                    const bool attached =
                        m_shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &m_shm);
                    XSync(display, False);
                    shmctl(m_shm.shmid, IPC_RMID, nullptr);
                    if (attached && X11::takeError(display) == 0) {
                        m_shared = true;
                        return;
                    }
                    if (m_shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(m_shm.shmaddr);
                }
                m_image->data = nullptr;
                XDestroyImage(m_image);
                m_image = nullptr;
            }
        }
        // A server in another host or namespace: plain image reads.
        m_width = width;
        m_height = height;
    }
    ~ServerImage() {
        if (m_shared) {
            XShmDetach(m_display, &m_shm);
            XSync(m_display, False);
            shmdt(m_shm.shmaddr);
            m_image->data = nullptr;
        }
        if (m_image) XDestroyImage(m_image);
    }

    /// Reads `drawable` at (x, y); false when the server refused.
    bool read(Drawable drawable, int x, int y) {
        if (m_shared)
            return XShmGetImage(m_display, drawable, m_image, x, y, AllPlanes) &&
                   X11::takeError(m_display) == 0;
        if (m_image) XDestroyImage(m_image);
        m_image =
            XGetImage(m_display, drawable, x, y, unsigned(m_width), unsigned(m_height), AllPlanes, ZPixmap);
        return m_image && X11::takeError(m_display) == 0;
    }
    /// The pixels as an image that borrows the buffer (valid until the next read).
    QImage view() const {
        if (!m_image || m_image->bits_per_pixel != 32) return {};
        return QImage(reinterpret_cast<uchar*>(m_image->data), m_image->width, m_image->height,
                      m_image->bytes_per_line, QImage::Format_RGB32);
    }
    int width() const { return m_image ? m_image->width : m_width; }
    int height() const { return m_image ? m_image->height : m_height; }

private:
    Display* m_display;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm{};
    bool m_shared = false;
    int m_width = 0, m_height = 0;
};

}  // namespace

struct HostCaptureStream::X {
    Display* display = nullptr;
    Window root = 0;
    bool composite = false;
    bool fixes = false;
    std::unique_ptr<ServerImage> image;
    QImage owned;            ///< the frame when it is not the server's buffer (a scaled window)
    Window frame = 0;        ///< window filters: the top-level window that holds the client
    qint64 ringUntilNs = 0;  ///< a click ring shows until then
    QImage cursor;
    unsigned long cursorSerial = 0;
    QPoint cursorHotSpot;

    /// The child of the root that holds `window` (itself when it is one); 0 when gone.
    Window topLevel(Window window) const {
        for (int depth = 0; depth < 32 && window; ++depth) {
            Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root || parent == 0) return window;
            window = parent;
        }
        return 0;
    }
};

HostCaptureStream::HostCaptureStream(const StreamFilter& filter, QRect rootRect,
                                     StreamConfiguration configuration, std::shared_ptr<StreamOutput> output)
    : PacedCaptureStream(std::move(configuration), std::move(output)),
      m_filter(filter),
      m_rootRect(rootRect),
      m_x(std::make_unique<X>()) {
    setExcludedWindows(filter.excludedWindows);
    if (m_configuration.capturesAudio || m_configuration.capturesMicrophone) {
        m_sound = std::make_unique<StreamSoundRecorder>(
            m_configuration.capturesAudio, m_configuration.capturesMicrophone,
            m_configuration.microphoneCaptureDeviceID, m_configuration.sampleRate,
            m_configuration.channelCount, [this](const StreamAudio& audio) { deliverAudio(audio); });
        setAudioSources(m_sound->hasSystem(), m_sound->hasMicrophone(), m_sound->problem());
    }
}

HostCaptureStream::~HostCaptureStream() {
    stopCapture({});
    m_sound.reset();
}

void HostCaptureStream::startAudio() {
    if (m_sound) m_sound->start();
}

void HostCaptureStream::stopAudio() {
    if (m_sound) m_sound->stop();
}

std::optional<StreamError> HostCaptureStream::prepareFrames() {
    X& x = *m_x;
    x.display = X11::openDisplay({});
    if (!x.display)
        return StreamError{StreamError::Code::unavailable,
                           QCoreApplication::translate("Capture", "There is no X display to record")};
    X11::recordErrorsOf(x.display);
    x.root = DefaultRootWindow(x.display);
    int event = 0, error = 0, major = 0, minor = 2;
    x.composite = XCompositeQueryExtension(x.display, &event, &error) &&
                  XCompositeQueryVersion(x.display, &major, &minor) && (major > 0 || minor >= 2);
    // WORKAROUND: with automatic redirection the server keeps every top-level's
    // own image (also where it is covered) and still draws the screen itself.
    if (x.composite) XCompositeRedirectSubwindows(x.display, x.root, CompositeRedirectAutomatic);
    x.fixes = XFixesQueryExtension(x.display, &event, &error);
    XSync(x.display, False);
    X11::takeError(x.display);
    if (m_filter.kind == StreamFilter::Kind::window) {
        x.frame = x.topLevel(Window(m_filter.windowID));
        if (!x.frame) return gone("That window closed");
        return std::nullopt;
    }
    if (m_rootRect.isEmpty()) return gone("That display is gone");
    x.image = std::make_unique<ServerImage>(x.display, m_rootRect.width(), m_rootRect.height());
    return std::nullopt;
}

void HostCaptureStream::finishFrames() {
    X& x = *m_x;
    if (!x.display) return;
    x.image.reset();
    X11::forgetErrorsOf(x.display);
    X11::closeDisplay(x.display);
    x.display = nullptr;
}

std::optional<StreamError> HostCaptureStream::takeFrame(QImage& frame, const std::vector<quint32>& excluded) {
    if (m_filter.kind == StreamFilter::Kind::window) return takeWindow(frame);
    if (auto error = takeRoot(frame)) return error;
    hideChrome(frame, excluded);
    drawPointer(frame, m_rootRect.topLeft());
    return std::nullopt;
}

std::optional<StreamError> HostCaptureStream::takeRoot(QImage& frame) {
    X& x = *m_x;
    if (!x.image->read(x.root, m_rootRect.x(), m_rootRect.y()))
        return StreamError{StreamError::Code::failed,
                           QCoreApplication::translate("Capture", "The screen could not be read")};
    const QImage view = x.image->view();
    if (view.isNull())
        return StreamError{
            StreamError::Code::unavailable,
            QCoreApplication::translate("Capture", "This screen's colour depth can't be recorded")};
    if (view.size() == frame.size()) {
        frame = view;  // no copy: the server's buffer is the frame
    } else {
        if (x.owned.size() != frame.size()) x.owned = QImage(frame.size(), QImage::Format_RGB32);
        QPainter painter(&x.owned);
        painter.drawImage(x.owned.rect(), view);
        frame = x.owned;
    }
    return std::nullopt;
}

std::optional<StreamError> HostCaptureStream::takeWindow(QImage& frame) {
    X& x = *m_x;
    const Window client = Window(m_filter.windowID);
    XWindowAttributes clientAttributes, frameAttributes;
    if (!XGetWindowAttributes(x.display, client, &clientAttributes) || X11::takeError(x.display))
        return gone("That window closed");
    // A window that is not on screen (minimised, another desktop) keeps its last picture.
    if (clientAttributes.map_state != IsViewable) return std::nullopt;
    const Window top = x.topLevel(client);
    if (!top) return gone("That window closed");
    x.frame = top;
    if (!XGetWindowAttributes(x.display, top, &frameAttributes) || X11::takeError(x.display))
        return std::nullopt;
    int dx = 0, dy = 0;
    Window child = 0;
    XTranslateCoordinates(x.display, client, top, 0, 0, &dx, &dy, &child);
    const int w = clientAttributes.width, h = clientAttributes.height;
    if (w < 1 || h < 1) return std::nullopt;
    if (!x.image || x.image->width() != w || x.image->height() != h)
        x.image = std::make_unique<ServerImage>(x.display, w, h);
    bool read = false;
    if (x.composite) {
        const Pixmap pixmap = XCompositeNameWindowPixmap(x.display, top);
        XSync(x.display, False);
        if (!X11::takeError(x.display)) {
            read =
                x.image->read(pixmap, dx + frameAttributes.border_width, dy + frameAttributes.border_width);
            XFreePixmap(x.display, pixmap);
        }
    }
    if (!read) {
        // Without the extension (or before the server has the window's own image):
        // the window's area of the screen.
        int rx = 0, ry = 0;
        XTranslateCoordinates(x.display, client, x.root, 0, 0, &rx, &ry, &child);
        if (!x.image->read(x.root, rx, ry)) return std::nullopt;
    }
    const QImage view = x.image->view();
    if (view.isNull()) return std::nullopt;
    if (view.size() == frame.size()) {
        frame = view;
    } else {
        // Scaled to fit, proportions kept, centred on black.
        if (x.owned.size() != frame.size()) x.owned = QImage(frame.size(), QImage::Format_RGB32);
        x.owned.fill(Qt::black);
        const QSize fitted = view.size().scaled(frame.size(), Qt::KeepAspectRatio);
        QPainter painter(&x.owned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(
            QRect(QPoint((frame.width() - fitted.width()) / 2, (frame.height() - fitted.height()) / 2),
                  fitted),
            view);
        frame = x.owned;
    }
    return std::nullopt;
}

void HostCaptureStream::hideChrome(QImage& frame, const std::vector<quint32>& excluded) {
    X& x = *m_x;
    if (excluded.empty() || !x.composite) return;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x.display, x.root, &rootReturn, &parent, &children, &count) || !children) return;
    std::vector<Window> stack(children, children + count);  // bottom to top
    XFree(children);
    std::vector<Window> ours;
    for (quint32 id : excluded)
        if (Window top = x.topLevel(Window(id))) ours.push_back(top);
    X11::takeError(x.display);
    QPainter painter;
    for (size_t i = 0; i < stack.size(); ++i) {
        if (std::find(ours.begin(), ours.end(), stack[i]) == ours.end()) continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(x.display, stack[i], &a) || a.map_state != IsViewable) continue;
        const QRect covered = QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width)
                                  .intersected(m_rootRect);
        if (covered.isEmpty()) continue;
        // The server's buffer is read again next frame: painting into it is fine.
        if (!painter.isActive()) painter.begin(&frame);
        painter.fillRect(covered.translated(-m_rootRect.topLeft()), Qt::black);
        // What lies beneath, from the bottom up, each from its own image.
        for (size_t j = 0; j < i; ++j) {
            if (std::find(ours.begin(), ours.end(), stack[j]) != ours.end()) continue;
            XWindowAttributes b;
            if (!XGetWindowAttributes(x.display, stack[j], &b) || b.map_state != IsViewable ||
                b.c_class == InputOnly)
                continue;
            const QRect place(b.x, b.y, b.width + 2 * b.border_width, b.height + 2 * b.border_width);
            const QRect part = place.intersected(covered);
            if (part.isEmpty()) continue;
            const Pixmap pixmap = XCompositeNameWindowPixmap(x.display, stack[j]);
            XImage* image = XGetImage(x.display, pixmap, part.x() - place.x(), part.y() - place.y(),
                                      unsigned(part.width()), unsigned(part.height()), AllPlanes, ZPixmap);
            XFreePixmap(x.display, pixmap);
            if (image && image->bits_per_pixel == 32) {
                const QImage piece(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                                   image->bytes_per_line, QImage::Format_RGB32);
                painter.drawImage(part.topLeft() - m_rootRect.topLeft(), piece);
            }
            if (image) XDestroyImage(image);
            X11::takeError(x.display);
        }
    }
}

void HostCaptureStream::drawPointer(QImage& frame, QPoint origin) {
    X& x = *m_x;
    if (!m_configuration.showsCursor && !m_configuration.showsMouseClicks) return;
    Window rootReturn = 0, childReturn = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    if (!XQueryPointer(x.display, x.root, &rootReturn, &childReturn, &rootX, &rootY, &winX, &winY, &mask))
        return;
    const QPoint at = QPoint(rootX, rootY) - origin;
    if (!QRect(QPoint(-64, -64), frame.size() + QSize(128, 128)).contains(at)) return;
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_configuration.showsMouseClicks) {
        const qint64 now = streamClockNs();
        if (mask & (Button1Mask | Button2Mask | Button3Mask)) x.ringUntilNs = now + 300000000LL;
        if (now < x.ringUntilNs) {
            painter.setPen(QPen(QColor(255, 204, 0, 220), 3));
            painter.setBrush(QColor(255, 204, 0, 60));
            painter.drawEllipse(QPointF(at), 18, 18);
        }
    }
    if (!m_configuration.showsCursor || !x.fixes) return;
    XFixesCursorImage* cursor = XFixesGetCursorImage(x.display);
    if (!cursor) return;
    if (cursor->cursor_serial != x.cursorSerial || x.cursor.isNull()) {
        // XFixes hands the pixels as longs, one premultiplied ARGB value each.
        QImage image(int(cursor->width), int(cursor->height), QImage::Format_ARGB32_Premultiplied);
        for (int row = 0; row < image.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int col = 0; col < image.width(); ++col)
                line[col] = QRgb(cursor->pixels[size_t(row) * cursor->width + size_t(col)]);
        }
        x.cursor = image;
        x.cursorSerial = cursor->cursor_serial;
        x.cursorHotSpot = QPoint(cursor->xhot, cursor->yhot);
    }
    XFree(cursor);
    painter.drawImage(at - x.cursorHotSpot, x.cursor);
}

}  // namespace quillmar::Platform
