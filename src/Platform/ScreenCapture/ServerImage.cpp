#include "Platform/ScreenCapture/ServerImage.h"

#include "Platform/X11/X11Connection.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace quillmar::Platform {

struct ServerImage::Parts {
    Parts(Display* display, int width, int height) : m_display(display) {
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
    ~Parts() {
        release();
        if (m_shared) {
            shmdt(m_shm.shmaddr);
            m_image->data = nullptr;
        }
        if (m_image) XDestroyImage(m_image);
    }
    /// Ends the server's side while the connection is open; the pixels stay
    /// readable here until the last holder lets go (on any thread).
    void release() {
        if (!m_display) return;
        if (m_pixmap) XFreePixmap(m_display, m_pixmap);
        m_pixmap = 0;
        if (m_shared) {
            XShmDetach(m_display, &m_shm);
            XSync(m_display, False);
        }
        m_display = nullptr;
    }

    /// Reads `drawable` at (x, y); false when the server refused.
    bool read(Drawable drawable, int x, int y) {
        if (!m_display) return false;
        if (m_shared)
            return XShmGetImage(m_display, drawable, m_image, x, y, AllPlanes) &&
                   X11::takeError(m_display) == 0;
        if (m_image) XDestroyImage(m_image);
        m_image =
            XGetImage(m_display, drawable, x, y, unsigned(m_width), unsigned(m_height), AllPlanes, ZPixmap);
        return m_image && X11::takeError(m_display) == 0;
    }
    /// A pixmap of the server's whose pixels are this buffer's, so that what the server
    /// draws into it needs no read; 0 where the server offers none.
    Pixmap pixmap(Drawable root) {
        if (!m_display || !m_shared || m_pixmapRefused) return m_pixmap;
        if (!m_pixmap) {
            int major = 0, minor = 0;
            Bool shared = False;
            if (XShmQueryVersion(m_display, &major, &minor, &shared) && shared &&
                XShmPixmapFormat(m_display) == ZPixmap) {
                m_pixmap = XShmCreatePixmap(m_display, root, m_shm.shmaddr, &m_shm, unsigned(m_image->width),
                                            unsigned(m_image->height), unsigned(m_image->depth));
                XSync(m_display, False);
                if (X11::takeError(m_display)) m_pixmap = 0;
            }
            m_pixmapRefused = !m_pixmap;
        }
        return m_pixmap;
    }
    /// Waits for what was asked to be drawn into pixmap(); false when the server refused.
    bool drawn() {
        XSync(m_display, False);
        return X11::takeError(m_display) == 0;
    }
    /// The pixels as an image that borrows the buffer (valid until the next read).
    QImage view() const {
        if (!m_image || m_image->bits_per_pixel != 32) return {};
        return QImage(reinterpret_cast<uchar*>(m_image->data), m_image->width, m_image->height,
                      m_image->bytes_per_line, QImage::Format_RGB32);
    }
    int width() const { return m_image ? m_image->width : m_width; }
    int height() const { return m_image ? m_image->height : m_height; }

    Display* m_display;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm{};
    bool m_shared = false;
    Pixmap m_pixmap = 0;
    bool m_pixmapRefused = false;
    int m_width = 0, m_height = 0;
};

ServerImage::ServerImage(_XDisplay* display, int width, int height)
    : m(std::make_unique<Parts>(display, width, height)) {}
ServerImage::~ServerImage() = default;
void ServerImage::release() { m->release(); }
bool ServerImage::read(unsigned long drawable, int x, int y) { return m->read(drawable, x, y); }
unsigned long ServerImage::pixmap(unsigned long root) { return m->pixmap(root); }
bool ServerImage::drawn() { return m->drawn(); }
QImage ServerImage::view() const { return m->view(); }
int ServerImage::width() const { return m->width(); }
int ServerImage::height() const { return m->height(); }

}  // namespace quillmar::Platform
