#include "Platform/ScreenCapture/HostCaptureStream.h"

#include "Platform/ScreenCapture/ServerImage.h"
#include "Platform/ScreenCapture/ServerPixels.h"
#include "Platform/ScreenCapture/WindowDamage.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/XDisplay.h"

#include <QCoreApplication>
#include <QPainter>
#include <QRegion>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace quillmar::Platform {

namespace {

StreamError gone(const char* what) {
    return {StreamError::Code::targetGone, QCoreApplication::translate("Capture", what)};
}

}  // namespace

/// Buffers the screen is read into: the frame being taken, those on their way to the
/// file (six) and the one the writer holds to tell whether the next shows anything new.
/// With all of them still held, a frame is dropped (and counted).
constexpr int kBuffers = 8;
/// Where the chrome lies (and what is beneath it) is asked again when the server
/// says a window moved, changed its stacking or its shape, and at least this often:
/// the server's round trips stay off the path of almost every frame.
constexpr qint64 kChromeCheckNs = 1000000000LL;
/// The longest the first frame waits for the windows beneath our chrome to draw their fresh
/// images (a program that never answers is not waited for longer).
constexpr qint64 kFreshImageWaitNs = 1000000000LL;

struct HostCaptureStream::X {
    Display* display = nullptr;
    Window root = 0;
    bool composite = false;
    bool fixes = false;
    bool shape = false;
    int fixesEvent = 0;
    int shapeEvent = 0;
    bool windowsChanged = true;  ///< a window moved, was stacked or reshaped since the chrome was found
    /// Every window keeps an image of its own (window recordings, servers without damage
    /// reports); else only the windows beneath our chrome do, while they are.
    bool redirectsAll = false;
    WindowDamage damage;
    /// A window beneath our chrome that keeps its own image for us. What was hidden when
    /// that began holds the screen's pixels of then (our chrome among them) until its
    /// program draws there again.
    struct Redirected {
        Window window = 0;
        unsigned long damage = 0;  ///< reports drawing while `stale` is not empty
        QRegion stale;             ///< inside the window's border
    };
    std::vector<Redirected> redirected;
    std::vector<std::shared_ptr<ServerImage>> pool;
    std::shared_ptr<ServerImage> current;  ///< the latest picture taken
    /// The latest picture during whose reading no window came, went or moved: one that may hold
    /// a window not yet known as ours (just mapped) is never painted under our chrome.
    std::shared_ptr<ServerImage> settled;
    quint64 changes = 0;                 ///< window changes the server has told of
    std::shared_ptr<ServerImage> owner;  ///< what keeps the frame handed over valid (none: `owned`)
    QImage owned;                        ///< the frame when it is not the server's buffer (a scaled window)
    Window frame = 0;                    ///< window filters: the top-level window that holds the client
    qint64 ringUntilNs = 0;              ///< a click ring shows until then
    QImage cursor;
    bool cursorChanged = true;
    QPoint cursorHotSpot;

    /// A window beneath our chrome and what of it shows there without the chrome.
    struct Beneath {
        Window window = 0;
        QPoint origin;   ///< the window's corner outside its border, root coordinates
        QPoint inside;   ///< its corner inside the border, root coordinates
        QRegion shows;   ///< root coordinates
        QRegion hidden;  ///< what others' windows and our chrome cover of it, root coordinates
        /// Of another depth than the screen (its own alpha): read and painted here,
        /// a few rectangles each frame (root coordinates); else copied by the server.
        std::vector<QRect> reads;
    };
    QRegion covered;               ///< what our chrome covers in the frame, root coordinates
    std::vector<Beneath> beneath;  ///< bottom to top

    /// What of `b` shows in the frame, root coordinates, that its fresh image does not hold yet.
    QRegion staleShown(const Beneath& b) const {
        const auto r = std::find_if(redirected.begin(), redirected.end(),
                                    [&](const Redirected& e) { return e.window == b.window; });
        if (r == redirected.end() || r->stale.isEmpty()) return {};
        return r->stale.translated(b.inside) & b.shows;
    }

    /// Where the server puts the frame together when chrome covers part of it: the
    /// screen, and over the chrome what lies beneath. One read of it is the frame (where
    /// the buffers can't be the server's own pixmaps; else it is composed in them).
    Pixmap composed = 0;
    GC gc = nullptr;
    std::vector<quint32> coveredFor;
    qint64 coveredAt = 0;
    bool coveredKnown = false;
    Pixmap wallpaper = 0;  ///< the desktop's picture as its setter publishes it
    QSize wallpaperSize;
    /// A window beneath all others, only where our chrome covers the desktop, that shows the
    /// root's own background there (painted anew for each frame, so changes to it show). Nowhere
    /// else: the desktop stays live on screen for everyone.
    Window backdrop = 0;
    QRegion backdropShape;  ///< root coordinates

    /// Fits the backdrop to `region` (root coordinates); none of it shows for an empty one.
    void shapeBackdrop(const QRegion& region) {
        if (!backdrop || region == backdropShape) return;
        backdropShape = region;
        const QRect bounds = region.isEmpty() ? QRect(0, 0, 1, 1) : region.boundingRect();
        std::vector<XRectangle> rects;
        for (const QRect& r : region)
            rects.push_back({short(r.x() - bounds.x()), short(r.y() - bounds.y()), ushort(r.width()),
                             ushort(r.height())});
        XShapeCombineRectangles(display, backdrop, ShapeBounding, 0, 0, rects.data(), int(rects.size()),
                                ShapeSet, Unsorted);
        XMoveResizeWindow(display, backdrop, bounds.x(), bounds.y(), unsigned(bounds.width()),
                          unsigned(bounds.height()));
        XLowerWindow(display, backdrop);
    }
    unsigned long desktopPixel = 0;  ///< what the covered desktop is filled with

    /// A free buffer of that size; none when all are still held.
    std::shared_ptr<ServerImage> freeImage(int width, int height) {
        for (const auto& image : pool)
            if (image.use_count() == 1 && image->width() == width && image->height() == height) return image;
        if (int(pool.size()) >= kBuffers) {
            // Buffers of an old size go once free; new ones take their place.
            auto old = std::find_if(pool.begin(), pool.end(), [&](const auto& image) {
                return image.use_count() == 1 && (image->width() != width || image->height() != height);
            });
            if (old == pool.end()) return nullptr;
            (*old)->release();
            pool.erase(old);
        }
        pool.push_back(std::make_shared<ServerImage>(display, width, height));
        return pool.back();
    }

    void releasePool() {
        for (const auto& image : pool) image->release();
        pool.clear();
        current.reset();
        settled.reset();
        owner.reset();
    }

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

    /// What of a top-level window shows, in root coordinates: its bounding shape.
    QRegion shapeOf(Window window, const XWindowAttributes& a) const {
        const QRect place(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
        if (!shape) return QRegion(place);
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
        if (X11::takeError(display)) {
            if (rects) XFree(rects);
            return QRegion(place);
        }
        QRegion region;
        // The bounding shape is relative to the inside of the border.
        const QPoint origin(a.x + a.border_width, a.y + a.border_width);
        for (int i = 0; i < count; ++i)
            region += QRect(origin + QPoint(rects[i].x, rects[i].y), QSize(rects[i].width, rects[i].height));
        if (rects) XFree(rects);
        return region;
    }
};

HostCaptureStream::HostCaptureStream(const StreamFilter& filter, QRect rootRect,
                                     StreamConfiguration configuration, std::shared_ptr<StreamOutput> output)
    : PacedCaptureStream(std::move(configuration), std::move(output)),
      m_filter(filter),
      m_rootRect(rootRect),
      m_x(std::make_unique<X>()) {
    setExcludedWindows(filter.excludedWindows);
    recordServerSound();
}

HostCaptureStream::~HostCaptureStream() { stopCapture({}); }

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
    // WORKAROUND: with automatic redirection the server keeps a top-level's own image
    // (also where it is covered) and still draws the screen itself. That costs the server
    // a copy of all a window draws, so where the server reports drawing (to tell when a
    // fresh image is whole) only the windows beneath our chrome are redirected.
    x.redirectsAll =
        x.composite && (m_filter.kind == StreamFilter::Kind::window || !x.damage.open(x.display));
    if (x.redirectsAll) XCompositeRedirectSubwindows(x.display, x.root, CompositeRedirectAutomatic);
    x.fixes = XFixesQueryExtension(x.display, &x.fixesEvent, &error);
    // The pointer's picture is read again only when it changes.
    if (x.fixes && m_configuration.showsCursor)
        XFixesSelectCursorInput(x.display, x.root, XFixesDisplayCursorNotifyMask);
    x.shape = XShapeQueryExtension(x.display, &x.shapeEvent, &error);
    // Windows mapped, moved, restacked or gone: where the chrome lies is asked again.
    XSelectInput(x.display, x.root, SubstructureNotifyMask);
    XSync(x.display, False);
    X11::takeError(x.display);
    if (m_filter.kind == StreamFilter::Kind::window) {
        x.frame = x.topLevel(Window(m_filter.windowID));
        if (!x.frame) return gone("That window closed");
        return std::nullopt;
    }
    if (m_rootRect.isEmpty()) return gone("That display is gone");
    awaitFreshImages(m_filter.excludedWindows);
    return std::nullopt;
}

void HostCaptureStream::awaitFreshImages(const std::vector<quint32>& excluded) {
    X& x = *m_x;
    // The windows beneath our chrome get images of their own now. What the chrome covers of
    // them holds the screen (the chrome among it) until their programs draw there again,
    // which the server asks of them at once (each is exposed anew). The first frame waits
    // for that, so that it shows what lies beneath and not a hole.
    if (!needsChrome(excluded)) return;
    const auto holes = [&] {
        return std::any_of(x.beneath.begin(), x.beneath.end(),
                           [&](const X::Beneath& b) { return !x.staleShown(b).isEmpty(); });
    };
    const qint64 until = streamClockNs() + kFreshImageWaitNs;
    XFlush(x.display);
    while (holes() && !stopRequested()) {
        const qint64 left = until - streamClockNs();
        if (left <= 0) break;
        if (!XPending(x.display)) {
            pollfd ready{ConnectionNumber(x.display), POLLIN, 0};
            poll(&ready, 1, int(std::min<qint64>(left / 1000000 + 1, 50)));
        }
        takeEvents();
    }
}

void HostCaptureStream::finishFrames() {
    X& x = *m_x;
    if (!x.display) return;
    // Frames still on their way to the file keep their pixels; the server lets go of them now.
    x.releasePool();
    releaseComposed();
    for (const X::Redirected& r : x.redirected) x.damage.unwatch(r.damage);
    x.redirected.clear();  // the redirections end with the connection
    X11::forgetErrorsOf(x.display);
    X11::closeDisplay(x.display);
    x.display = nullptr;
    x.backdrop = 0;  // went with the connection
    x.backdropShape = QRegion();
}

std::shared_ptr<const void> HostCaptureStream::frameOwner() { return m_x->owner; }

QSize HostCaptureStream::frameSize() const {
    return {std::max(2, m_configuration.width), std::max(2, m_configuration.height)};
}

std::optional<StreamError> HostCaptureStream::takeFrame(QImage& frame, const std::vector<quint32>& excluded) {
    takeEvents();
    if (m_filter.kind == StreamFilter::Kind::window) return takeWindow(frame);
    const bool chrome = needsChrome(excluded);
    const std::shared_ptr<ServerImage> before = m_x->settled;  // kept from reuse until the frame is done
    const quint64 changes = m_x->changes;
    if (auto error = takeRoot(frame, chrome, excluded)) return error;
    if (frame.isNull()) return std::nullopt;
    // The server tells of a change before it answers a read made after it.
    takeEvents();
    if (m_x->changes == changes) m_x->settled = m_x->current;
    if (chrome) paintBeneath(frame, before ? before->view() : QImage());
    drawPointer(frame, m_rootRect.topLeft());
    return std::nullopt;
}

/// Points `frame` at the freshly read `image` when it has the frame's size, else
/// paints it into the frame of our own (scaled, centred on black when `fit`).
static void present(QImage& frame, QImage& owned, const QImage& view, QSize size, bool fit) {
    if (view.size() == size) {
        frame = view;  // no copy: the server's buffer is the frame
        return;
    }
    if (owned.size() != size) owned = QImage(size, QImage::Format_RGB32);
    QPainter painter(&owned);
    if (fit) {
        owned.fill(Qt::black);
        const QSize fitted = view.size().scaled(size, Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(
            QRect(QPoint((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted),
            view);
    } else {
        painter.drawImage(owned.rect(), view);
    }
    painter.end();
    frame = owned;
}

std::optional<StreamError> HostCaptureStream::takeRoot(QImage& frame, bool chrome,
                                                       const std::vector<quint32>& excluded) {
    X& x = *m_x;
    std::shared_ptr<ServerImage> image = x.freeImage(m_rootRect.width(), m_rootRect.height());
    if (!image) {
        frame = QImage();
        return std::nullopt;
    }
    // The frame is put together by the server right in the buffer where it can be (the
    // screen copied once, then only what the chrome covers), else in a pixmap then read.
    auto compose = [&] {
        if (const Pixmap direct = image->pixmap(x.root)) {
            composeFrame(direct);
            return image->drawn();
        }
        return image->read(composeFrame(0), 0, 0);
    };
    // The frame's time is when the server is asked for the screen's pixels, not when the
    // frame was begun: what the chrome's lookup took before would date it too early.
    stampFrame(streamClockNs());
    bool read = chrome && compose();
    if (chrome && !read) {
        // A window beneath went away since it was looked up: once more with what is there now.
        findChrome(excluded);
        stampFrame(streamClockNs());
        read = x.covered.isEmpty() ? image->read(x.root, m_rootRect.x(), m_rootRect.y()) : compose();
    }
    if (!chrome) read = image->read(x.root, m_rootRect.x(), m_rootRect.y());
    if (!read)
        return StreamError{StreamError::Code::failed,
                           QCoreApplication::translate("Capture", "The screen could not be read")};
    const QImage view = image->view();
    if (view.isNull())
        return StreamError{
            StreamError::Code::unavailable,
            QCoreApplication::translate("Capture", "This screen's colour depth can't be recorded")};
    x.current = image;
    present(frame, x.owned, view, frameSize(), false);
    x.owner = view.size() == frameSize() ? image : nullptr;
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
    std::shared_ptr<ServerImage> image = x.freeImage(w, h);
    if (!image) {
        frame = QImage();
        return std::nullopt;
    }
    bool read = false;
    stampFrame(streamClockNs());
    if (x.composite) {
        const Pixmap pixmap = XCompositeNameWindowPixmap(x.display, top);
        XSync(x.display, False);
        if (!X11::takeError(x.display)) {
            read = image->read(pixmap, dx + frameAttributes.border_width, dy + frameAttributes.border_width);
            XFreePixmap(x.display, pixmap);
        }
    }
    if (!read) {
        // Without the extension (or before the server has the window's own image):
        // the window's area of the screen.
        int rx = 0, ry = 0;
        XTranslateCoordinates(x.display, client, x.root, 0, 0, &rx, &ry, &child);
        if (!image->read(x.root, rx, ry)) return std::nullopt;
    }
    const QImage view = image->view();
    if (view.isNull()) return std::nullopt;
    x.current = image;
    present(frame, x.owned, view, frameSize(), true);
    x.owner = view.size() == frameSize() ? image : nullptr;
    return std::nullopt;
}

void HostCaptureStream::findChrome(const std::vector<quint32>& excluded) {
    X& x = *m_x;
    x.covered = QRegion();
    x.beneath.clear();
    x.coveredFor = excluded;
    x.coveredAt = streamClockNs();
    x.coveredKnown = true;
    x.windowsChanged = false;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x.display, x.root, &rootReturn, &parent, &children, &count) || !children) return;
    std::vector<Window> stack(children, children + count);  // bottom to top
    XFree(children);
    std::vector<Window> ours;
    for (quint32 id : excluded)
        if (Window top = x.topLevel(Window(id))) {
            ours.push_back(top);
            if (x.shape) XShapeSelectInput(x.display, top, ShapeNotifyMask);
        }
    X11::takeError(x.display);
    auto isOurs = [&](Window w) { return std::find(ours.begin(), ours.end(), w) != ours.end(); };
    // Where each window on the frame shows, looked up once.
    struct Shown {
        Window window;
        QPoint origin;
        QPoint inside;
        QRegion region;  ///< within the frame
        bool ours;
    };
    std::vector<Shown> shown;
    std::vector<XWindowAttributes> attributes;
    const int depth = DefaultDepth(x.display, DefaultScreen(x.display));
    QRect reach;  // where our windows are, at most
    for (Window w : stack) {
        if (w == x.backdrop) continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(x.display, w, &a) || a.map_state != IsViewable || a.c_class == InputOnly)
            continue;
        const QRect place(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
        if (!place.intersects(m_rootRect)) continue;
        shown.push_back({w, place.topLeft(), QPoint(a.x + a.border_width, a.y + a.border_width),
                         QRegion(place & m_rootRect), isOurs(w)});
        attributes.push_back(a);
        if (shown.back().ours) reach |= place;
    }
    // Only what a window shows: a frame around the area is cut to its ring and covers
    // nothing inside it. Others' shapes matter only where our windows are.
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i].ours || shown[i].region.intersects(reach))
            shown[i].region = x.shapeOf(shown[i].window, attributes[i]) & QRegion(m_rootRect);
    // From the top down: our chrome where no window of someone else's is above it, and
    // beneath it each window where it shows under the chrome.
    QRegion above;                    // what the windows of others looked at so far show
    QRegion chrome;                   // what our windows looked at so far show, where none of those is above
    std::vector<X::Beneath> beneath;  // top to bottom
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (it->ours) {
            chrome += it->region - above;
            continue;
        }
        const QRegion there = (it->region & chrome) - above;
        if (!there.isEmpty())
            beneath.push_back({it->window, it->origin, it->inside, there, it->region & (above + chrome),
                               attributes[size_t(shown.rend() - it) - 1].depth == depth ? std::vector<QRect>()
                                                                                        : readsFor(there)});
        above += it->region;
    }
    x.covered = chrome;
    if (!chrome.isEmpty()) x.beneath.assign(beneath.rbegin(), beneath.rend());
    redirectBeneath();
    X11::takeError(x.display);
    if (!chrome.isEmpty())
        findBackground(above);
    else
        x.shapeBackdrop(QRegion());
}

void HostCaptureStream::redirectBeneath() {
    X& x = *m_x;
    if (x.redirectsAll || !x.composite) return;
    auto isBeneath = [&](Window w) {
        return std::any_of(x.beneath.begin(), x.beneath.end(),
                           [&](const X::Beneath& b) { return b.window == w; });
    };
    // Windows no longer beneath draw straight to the screen again.
    for (auto it = x.redirected.begin(); it != x.redirected.end();) {
        if (isBeneath(it->window)) {
            ++it;
            continue;
        }
        x.damage.unwatch(it->damage);
        XCompositeUnredirectWindow(x.display, it->window, CompositeRedirectAutomatic);
        X11::takeError(x.display);  // gone already
        it = x.redirected.erase(it);
    }
    for (const X::Beneath& b : x.beneath) {
        if (std::any_of(x.redirected.begin(), x.redirected.end(),
                        [&](const X::Redirected& r) { return r.window == b.window; }))
            continue;
        // Watched before the image is made, so that no drawing into it goes unseen.
        X::Redirected r{b.window, x.damage.watch(b.window), b.hidden.translated(-b.inside)};
        // Where a compositing manager keeps every window's image already, nothing is copied.
        if (!r.damage || compositorRuns(x.display)) r.stale = QRegion();
        XCompositeRedirectWindow(x.display, b.window, CompositeRedirectAutomatic);
        if (X11::takeError(x.display)) {
            x.damage.unwatch(r.damage);
            continue;
        }
        if (r.stale.isEmpty()) {
            x.damage.unwatch(r.damage);
            r.damage = 0;
        }
        x.redirected.push_back(std::move(r));
    }
}

void HostCaptureStream::findBackground(const QRegion& others) {
    X& x = *m_x;
    x.desktopPixel = BlackPixel(x.display, DefaultScreen(x.display));
    // The desktop's picture where its setter publishes it (and compositors draw it from).
    x.wallpaper = 0;
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x.display, x.root, XInternAtom(x.display, name, False), 0, 1, False, XA_PIXMAP,
                               &type, &format, &items, &after, &data) == Success &&
            data && type == XA_PIXMAP && format == 32 && items == 1)
            x.wallpaper = *reinterpret_cast<Pixmap*>(data);
        if (data) XFree(data);
        if (x.wallpaper) break;
    }
    if (x.wallpaper) {
        Window rootReturn = 0;
        int px = 0, py = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(x.display, x.wallpaper, &rootReturn, &px, &py, &width, &height, &border, &depth) &&
            !X11::takeError(x.display) && int(depth) == DefaultDepth(x.display, DefaultScreen(x.display)))
            x.wallpaperSize = QSize(int(width), int(height));
        else
            x.wallpaper = 0;
    }
    X11::takeError(x.display);
    if (x.backdrop) return x.shapeBackdrop(x.covered);
    if (x.wallpaper || !x.composite) return;
    // Without a published picture the root's own background (a plain colour or tile)
    // is what shows: a window of ours beneath every other one, drawn with its
    // parent's background, keeps that picture in its own image. Where it is not
    // covered it shows exactly what the desktop shows there, and it takes no input.
    // A compositor draws the desktop its own way (its own colour where nothing is published):
    // the covered parts take the colour it shows around them.
    if (compositorRuns(x.display) || !x.shape) {
        x.desktopPixel =
            desktopPixelAround(x.display, x.root, x.covered - others, x.covered + others, m_rootRect);
        return;
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixmap = ParentRelative;
    x.backdrop = XCreateWindow(x.display, x.root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixmap, &attributes);
    XShapeCombineRectangles(x.display, x.backdrop, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    x.shapeBackdrop(x.covered);
    // Its own image from the start (painted whole when it is mapped).
    if (!x.redirectsAll) XCompositeRedirectWindow(x.display, x.backdrop, CompositeRedirectAutomatic);
    // Lowered before it is mapped: it is never above anything, not even for a moment.
    XLowerWindow(x.display, x.backdrop);
    XMapWindow(x.display, x.backdrop);
    XSync(x.display, False);
    if (X11::takeError(x.display)) x.backdrop = 0;
}

void HostCaptureStream::takeEvents() {
    X& x = *m_x;
    // Only what has arrived: no round trip.
    while (XPending(x.display)) {
        XEvent event;
        XNextEvent(x.display, &event);
        if (x.fixes && event.type == x.fixesEvent + XFixesCursorNotify) {
            x.cursorChanged = true;
        } else if (const auto drawn = x.damage.notice(event)) {
            for (X::Redirected& r : x.redirected) {
                if (r.window != drawn->window || r.stale.isEmpty()) continue;
                r.stale -= drawn->area;
                if (r.stale.isEmpty()) {
                    x.damage.unwatch(r.damage);  // all it shows is its program's own now
                    r.damage = 0;
                }
            }
        } else if (event.type != CreateNotify && event.type != DestroyNotify) {
            x.windowsChanged = true;  // mapped, unmapped, moved, restacked or reshaped
            ++x.changes;
        }
    }
}

/// Limits `gc` to `region` (root coordinates) drawn at `origin`.
static void clipTo(Display* display, GC gc, const QRegion& region, QPoint origin) {
    std::vector<XRectangle> rects;
    for (const QRect& r : region)
        rects.push_back(
            {short(r.x() - origin.x()), short(r.y() - origin.y()), ushort(r.width()), ushort(r.height())});
    XSetClipRectangles(display, gc, 0, 0, rects.data(), int(rects.size()), Unsorted);
}

bool HostCaptureStream::needsChrome(const std::vector<quint32>& excluded) {
    X& x = *m_x;
    if (!x.composite) return false;
    if (excluded.empty()) {
        if (!x.redirected.empty()) {  // the chrome went: so do the redirections for it
            x.beneath.clear();
            redirectBeneath();
        }
        x.covered = QRegion();
        x.shapeBackdrop(QRegion());
        return false;
    }
    if (!x.coveredKnown || x.windowsChanged || excluded != x.coveredFor ||
        streamClockNs() - x.coveredAt > kChromeCheckNs)
        findChrome(excluded);
    return !x.covered.isEmpty();
}

unsigned long HostCaptureStream::composeFrame(unsigned long target) {
    X& x = *m_x;
    const QPoint origin = m_rootRect.topLeft();
    const unsigned width = unsigned(m_rootRect.width()), height = unsigned(m_rootRect.height());
    if (!target && !x.composed) {
        const int depth = DefaultDepth(x.display, DefaultScreen(x.display));
        x.composed = XCreatePixmap(x.display, x.root, width, height, unsigned(depth));
    }
    if (!target) target = x.composed;
    if (!x.gc) {
        XGCValues values{};
        values.subwindow_mode = IncludeInferiors;  // the screen as shown, windows and all
        values.graphics_exposures = False;         // no event for each copy
        values.foreground = BlackPixel(x.display, DefaultScreen(x.display));
        x.gc = XCreateGC(x.display, x.root, GCSubwindowMode | GCGraphicsExposures | GCForeground, &values);
    }
    // All of it is asked at once and done by the server in order: one round trip a
    // frame (the read, or the wait for it), however many windows lie beneath the chrome.
    XSetClipMask(x.display, x.gc, None);
    XCopyArea(x.display, x.root, target, x.gc, origin.x(), origin.y(), width, height, 0, 0);
    // The desktop's own background (black where it can't be known), then what lies
    // beneath from the bottom up, each window from its own image.
    clipTo(x.display, x.gc, x.covered, origin);
    XSetForeground(x.display, x.gc, x.desktopPixel);
    XFillRectangle(x.display, target, x.gc, 0, 0, width, height);
    if (x.wallpaper) {
        XCopyArea(x.display, x.wallpaper, target, x.gc, origin.x(), origin.y(), width, height, 0, 0);
    } else if (x.backdrop && !x.backdropShape.isEmpty()) {
        // Painted anew from the root's background of now (a new colour set meanwhile).
        XClearWindow(x.display, x.backdrop);
        const Pixmap pixmap = XCompositeNameWindowPixmap(x.display, x.backdrop);
        const QRect bounds = x.backdropShape.boundingRect();
        XCopyArea(x.display, pixmap, target, x.gc, 0, 0, unsigned(bounds.width()), unsigned(bounds.height()),
                  bounds.x() - origin.x(), bounds.y() - origin.y());
        XFreePixmap(x.display, pixmap);
    }
    for (const X::Beneath& b : x.beneath) {
        if (!b.reads.empty()) continue;
        const Pixmap pixmap = XCompositeNameWindowPixmap(x.display, b.window);
        clipTo(x.display, x.gc, b.shows, origin);
        XCopyArea(x.display, pixmap, target, x.gc, origin.x() - b.origin.x(), origin.y() - b.origin.y(),
                  width, height, 0, 0);
        XFreePixmap(x.display, pixmap);
    }
    return target;
}

void HostCaptureStream::paintBeneath(QImage& frame, const QImage& before) {
    X& x = *m_x;
    const QPoint origin = m_rootRect.topLeft();
    std::optional<QPainter> painter;
    for (const X::Beneath& b : x.beneath) {
        // What a window's fresh image does not hold yet shows as the frame before showed it
        // (black at the start, when its program never drew in time), never the screen's pixels
        // copied into it, our chrome's among them.
        const QRegion stale = x.staleShown(b);
        if (stale.isEmpty()) continue;
        if (!painter) painter.emplace(&frame);
        painter->setClipRegion(stale.translated(-origin));
        if (before.size() == frame.size())
            painter->drawImage(0, 0, before);
        else
            painter->fillRect(frame.rect(), Qt::black);
    }
    for (const X::Beneath& b : x.beneath) {
        if (b.reads.empty()) continue;
        if (!painter) painter.emplace(&frame);  // the server's buffer is read again next frame
        const Pixmap pixmap = XCompositeNameWindowPixmap(x.display, b.window);
        painter->setClipRegion(b.shows.translated(-origin));
        for (const QRect& part : b.reads) {
            const QImage piece = readPart(x.display, pixmap, part.translated(-b.origin));
            if (!piece.isNull()) painter->drawImage(part.topLeft() - origin, piece);
        }
        XFreePixmap(x.display, pixmap);
    }
}

void HostCaptureStream::releaseComposed() {
    X& x = *m_x;
    if (x.gc) XFreeGC(x.display, x.gc);
    if (x.composed) XFreePixmap(x.display, x.composed);
    x.gc = nullptr;
    x.composed = 0;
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
    if (x.cursorChanged || x.cursor.isNull()) {
        XFixesCursorImage* cursor = XFixesGetCursorImage(x.display);
        if (!cursor) return;
        x.cursorChanged = false;
        // XFixes hands the pixels as longs, one premultiplied ARGB value each.
        QImage image(int(cursor->width), int(cursor->height), QImage::Format_ARGB32_Premultiplied);
        for (int row = 0; row < image.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int col = 0; col < image.width(); ++col)
                line[col] = QRgb(cursor->pixels[size_t(row) * cursor->width + size_t(col)]);
        }
        x.cursor = image;
        x.cursorHotSpot = QPoint(cursor->xhot, cursor->yhot);
        XFree(cursor);
    }
    painter.drawImage(at - x.cursorHotSpot, x.cursor);
}

}  // namespace quillmar::Platform
