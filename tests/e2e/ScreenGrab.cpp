#include "e2e/ScreenGrab.h"

#include "support/QuillmarTest.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstring>

namespace quillmar::e2e {

namespace {

/// `image` as an opaque picture; null unless it has the layout both servers of the sessions
/// use at depth 24: 32-bit pixels, 8 bits a colour.
QImage toImage(const XImage& image) {
    if (image.bits_per_pixel != 32 || image.red_mask != 0xff0000 || image.green_mask != 0xff00 ||
        image.blue_mask != 0xff)
        return {};
    QImage out(image.width, image.height, QImage::Format_RGB32);
    for (int y = 0; y < image.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const auto* from = reinterpret_cast<const quint32*>(image.data + y * image.bytes_per_line);
        // The server leaves the unused top byte at 0; the image is opaque.
        for (int px = 0; px < image.width; ++px) line[px] = 0xff000000u | from[px];
    }
    return out;
}

}  // namespace

QImage grabScreen(const QString& display) {
    Display* x = XOpenDisplay(display.toLocal8Bit().constData());
    if (!x) return {};
    const Window root = DefaultRootWindow(x);
    XWindowAttributes attributes;
    QImage out;
    if (XGetWindowAttributes(x, root, &attributes)) {
        if (XImage* image = XGetImage(x, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                      AllPlanes, ZPixmap)) {
            out = toImage(*image);
            XDestroyImage(image);
        }
    }
    XCloseDisplay(x);
    return out;
}

ScreenFilm::ScreenFilm(const QString& display, const QRect& area)
    : m_area(area), m_thread([this, display] { run(display); }) {}

ScreenFilm::~ScreenFilm() { stop(); }

bool ScreenFilm::rolling() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::scaled(10000));
    while (m_state.load() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_state.load() == 1;
}

std::vector<QImage> ScreenFilm::stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    const std::lock_guard lock(m_mutex);
    return std::move(m_frames);
}

void ScreenFilm::run(const QString& display) {
    Display* x = XOpenDisplay(display.toLocal8Bit().constData());
    if (!x) {
        m_state = -1;
        return;
    }
    const Window root = DefaultRootWindow(x);
    const int screen = DefaultScreen(x);
    // The server refuses a picture reaching past the screen.
    if (!QRect(0, 0, DisplayWidth(x, screen), DisplayHeight(x, screen)).contains(m_area) ||
        m_area.isEmpty()) {
        XCloseDisplay(x);
        m_state = -1;
        return;
    }
    // Through shared memory the server writes each picture straight where it is read; over the
    // socket a picture of a window takes several times as long.
    XShmSegmentInfo shm{};
    XImage* shared = nullptr;
    if (XShmQueryExtension(x)) {
        shared = XShmCreateImage(x, DefaultVisual(x, screen), unsigned(DefaultDepth(x, screen)), ZPixmap,
                                 nullptr, &shm, unsigned(m_area.width()), unsigned(m_area.height()));
        if (shared) {
            shm.shmid = shmget(IPC_PRIVATE, size_t(shared->bytes_per_line) * size_t(shared->height),
                               IPC_CREAT | 0600);
            shm.shmaddr = shared->data = shm.shmid >= 0 ? static_cast<char*>(shmat(shm.shmid, nullptr, 0))
                                                        : reinterpret_cast<char*>(-1);
            shm.readOnly = False;
            if (shm.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(x, &shm)) {
                if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);
                if (shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
                shared->data = nullptr;
                XDestroyImage(shared);
                shared = nullptr;
            } else {
                XSync(x, False);
                shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides let go of it
            }
        }
    }
    // More than this many different pictures is no longer a moment's change: the rest are left.
    constexpr size_t kMostFrames = 150;
    QImage last;
    while (!m_stop.load()) {
        QImage frame;
        if (shared) {
            if (XShmGetImage(x, root, shared, m_area.x(), m_area.y(), AllPlanes)) frame = toImage(*shared);
        } else if (XImage* image = XGetImage(x, root, m_area.x(), m_area.y(), unsigned(m_area.width()),
                                             unsigned(m_area.height()), AllPlanes, ZPixmap)) {
            frame = toImage(*image);
            XDestroyImage(image);
        }
        if (frame.isNull()) {
            if (m_state.load() == 0) m_state = -1;
            break;
        }
        if (last.isNull() ||
            std::memcmp(frame.constBits(), last.constBits(), size_t(frame.sizeInBytes())) != 0) {
            const std::lock_guard lock(m_mutex);
            if (m_frames.size() < kMostFrames) m_frames.push_back(frame);
            last = frame;
        }
        m_state = 1;
        // A short rest between pictures leaves the processor to the program being watched; the
        // server still gives well over a hundred a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (shared) {
        XShmDetach(x, &shm);
        XSync(x, False);
        shared->data = nullptr;
        XDestroyImage(shared);
        shmdt(shm.shmaddr);
    }
    XCloseDisplay(x);
}

StillWindow::StillWindow(const QString& display, const QRect& place, QRgb colour)
    : m_display(XOpenDisplay(display.toLocal8Bit().constData())) {
    if (!m_display) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixmap = None;
    const Window window =
        XCreateWindow(m_display, DefaultRootWindow(m_display), place.x(), place.y(), unsigned(place.width()),
                      unsigned(place.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixmap, &attributes);
    XMapWindow(m_display, window);
    XLowerWindow(m_display, window);
    GC gc = XCreateGC(m_display, window, 0, nullptr);
    XSetForeground(m_display, gc, colour & 0xffffff);
    XFillRectangle(m_display, window, gc, 0, 0, unsigned(place.width()), unsigned(place.height()));
    XFreeGC(m_display, gc);
    XSync(m_display, False);
    m_window = window;
}

StillWindow::~StillWindow() {
    if (!m_display) return;
    if (m_window) XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
}

}  // namespace quillmar::e2e
