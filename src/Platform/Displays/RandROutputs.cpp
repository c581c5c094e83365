#include "Platform/Displays/RandROutputs.h"
#include "Platform/X11/XDisplay.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cmath>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace quillmar::Platform {
namespace {

bool s_randrErrorSeen = false;

int recordRandRError(Display*, XErrorEvent*) {
    s_randrErrorSeen = true;
    return 0;
}

/// Runs `work` with X errors recorded instead of ending the process; false on an error.
template <typename F>
bool guarded(Display* display, F&& work) {
    XSync(display, False);
    auto previous = XSetErrorHandler(recordRandRError);
    s_randrErrorSeen = false;
    work();
    XSync(display, False);
    XSetErrorHandler(previous);
    return !s_randrErrorSeen;
}

}  // namespace

std::unique_ptr<RandROutputs> RandROutputs::open() {
    Display* display = X11::openDisplay();
    if (!display) return nullptr;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 2)) {
        X11::closeDisplay(display);
        return nullptr;
    }
    std::unique_ptr<RandROutputs> out(new RandROutputs(display));
    out->m_eventBase = eventBase;
    XRRSelectInput(display, out->m_root,
                   RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask);
    XFlush(display);
    out->m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, out.get());
    RandROutputs* self = out.get();
    connect(out->m_notifier, &QSocketNotifier::activated, self, [self] {
        if (X11::isLost(self->m_display)) {
            self->m_notifier->setEnabled(false);  // the server has gone: end-of-file for ever
            return;
        }
        self->readEvents();
    });
    return out;
}

void RandROutputs::readEvents() {
    m_readQueued = false;
    bool relevant = false;
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        XRRUpdateConfiguration(&event);
        if (event.type == m_eventBase + RRScreenChangeNotify || event.type == m_eventBase + RRNotify)
            relevant = true;
    }
    if (relevant) Q_EMIT changed();
}

void RandROutputs::readEventsSoon() {
    // Our own requests wait for replies, and Xlib queues the events that arrive
    // meanwhile (those of our own changes among them) without the socket ever
    // announcing them again: read them once the caller is done.
    if (m_readQueued) return;
    m_readQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { readEvents(); }, Qt::QueuedConnection);
}

RandROutputs::RandROutputs(Display* display) : m_display(display), m_root(DefaultRootWindow(display)) {}

RandROutputs::~RandROutputs() {
    delete m_notifier;
    X11::closeDisplay(m_display);
}

std::optional<QPoint> RandROutputs::pointer() {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(m_display, m_root, &root, &child, &rootX, &rootY, &x, &y, &mask)) return std::nullopt;
    return QPoint(rootX, rootY);
}

QByteArray RandROutputs::displayName() const { return QByteArray(DisplayString(m_display)); }

std::vector<RandROutput> RandROutputs::outputs() {
    std::vector<RandROutput> out;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, m_root);
    if (!res) return out;
    const Atom edidAtom = XInternAtom(m_display, RR_PROPERTY_RANDR_EDID, False);
    const Atom nonDesktopAtom = XInternAtom(m_display, "non-desktop", False);
    for (int i = 0; i < res->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(m_display, res, res->outputs[i]);
        if (!info) continue;
        if (info->connection == RR_Connected) {
            RandROutput o;
            o.name = QString::fromUtf8(info->name, info->nameLen);
            o.id = uint32_t(res->outputs[i]);
            o.crtc = info->crtc;
            if (info->crtc) {
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, res, info->crtc)) {
                    o.active = crtc->mode != None;
                    o.geometry = QRect(crtc->x, crtc->y, int(crtc->width), int(crtc->height));
                    XRRFreeCrtcInfo(crtc);
                }
            }
            auto property = [&](Atom atom) -> QByteArray {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                QByteArray bytes;
                if (XRRGetOutputProperty(m_display, res->outputs[i], atom, 0, 256, False, False,
                                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                    data) {
                    if (format == 8) bytes = QByteArray(reinterpret_cast<const char*>(data), int(count));
                    if (format == 32 && count > 0)
                        bytes = QByteArray::number(qlonglong(*reinterpret_cast<long*>(data)));
                }
                if (data) XFree(data);
                return bytes;
            };
            o.edid = property(edidAtom);
            o.nonDesktop = property(nonDesktopAtom) == "1";
            out.push_back(o);
        }
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(res);
    readEventsSoon();
    return out;
}

unsigned long RandROutputs::crtcOf(uint32_t output) {
    for (const RandROutput& o : outputs()) {
        if (o.id == output && o.active) return o.crtc;
    }
    return 0;
}

std::optional<GammaTable> RandROutputs::gamma(uint32_t output) {
    const unsigned long crtc = crtcOf(output);
    if (!crtc) return std::nullopt;
    const int size = XRRGetCrtcGammaSize(m_display, crtc);
    if (size <= 1) return std::nullopt;
    XRRCrtcGamma* ramp = XRRGetCrtcGamma(m_display, crtc);
    if (!ramp) return std::nullopt;
    GammaTable table;
    for (int i = 0; i < ramp->size; ++i) {
        table.red.push_back(float(ramp->red[i]) / 65535.0f);
        table.green.push_back(float(ramp->green[i]) / 65535.0f);
        table.blue.push_back(float(ramp->blue[i]) / 65535.0f);
    }
    XRRFreeGamma(ramp);
    return table;
}

bool RandROutputs::setGamma(uint32_t output, const GammaTable& table) {
    const unsigned long crtc = crtcOf(output);
    if (!crtc) return false;
    const int size = XRRGetCrtcGammaSize(m_display, crtc);
    const size_t n = std::min({table.red.size(), table.green.size(), table.blue.size()});
    if (size <= 1 || n == 0) return false;
    XRRCrtcGamma* ramp = XRRAllocGamma(size);
    if (!ramp) return false;
    // The CRTC takes its own ramp length: resample the table onto it.
    auto sample = [n, size](const std::vector<float>& channel, int i) {
        const size_t at =
            size == 1 ? 0 : std::min(n - 1, size_t(std::llround(double(i) * double(n - 1) / (size - 1))));
        return (unsigned short)std::lround(std::clamp(double(channel[at]), 0.0, 1.0) * 65535.0);
    };
    for (int i = 0; i < size; ++i) {
        ramp->red[i] = sample(table.red, i);
        ramp->green[i] = sample(table.green, i);
        ramp->blue[i] = sample(table.blue, i);
    }
    const bool ok = guarded(m_display, [&] { XRRSetCrtcGamma(m_display, crtc, ramp); });
    XRRFreeGamma(ramp);
    readEventsSoon();
    return ok;
}

void RandROutputs::fitScreen() {
    QRect box;
    for (const RandROutput& o : outputs())
        if (o.active) box = box.united(o.geometry);
    if (box.isEmpty()) return;
    const int width = box.right() + 1, height = box.bottom() + 1;
    const int screen = DefaultScreen(m_display);
    if (width == DisplayWidth(m_display, screen) && height == DisplayHeight(m_display, screen)) return;
    // Keep the physical size in step so that the DPI stays as it was.
    const double mmPerPixel =
        double(DisplayWidthMM(m_display, screen)) / std::max(1, DisplayWidth(m_display, screen));
    guarded(m_display, [&] {
        XRRSetScreenSize(m_display, m_root, width, height, int(std::lround(width * mmPerPixel)),
                         int(std::lround(height * mmPerPixel)));
    });
}

bool RandROutputs::setEnabled(uint32_t output, bool enabled) {
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, m_root);
    if (!res) return false;
    XRROutputInfo* info = XRRGetOutputInfo(m_display, res, output);
    if (!info || info->connection != RR_Connected) {
        if (info) XRRFreeOutputInfo(info);
        XRRFreeScreenResources(res);
        return false;
    }
    bool ok = false;
    if (!enabled) {
        if (XRRCrtcInfo* crtc = info->crtc ? XRRGetCrtcInfo(m_display, res, info->crtc) : nullptr) {
            if (crtc->mode != None) {
                m_lastPlacement[output] = {crtc->mode, crtc->x, crtc->y, crtc->rotation};
                ok = guarded(m_display, [&] {
                    XRRSetCrtcConfig(m_display, res, info->crtc, CurrentTime, 0, 0, None, RR_Rotate_0,
                                     nullptr, 0);
                });
            }
            XRRFreeCrtcInfo(crtc);
        }
    } else {
        // A CRTC that this output can use and that drives nothing else.
        unsigned long free = 0;
        for (int i = 0; i < info->ncrtc && !free; ++i) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, res, info->crtcs[i]);
            if (crtc && (crtc->noutput == 0 || info->crtcs[i] == info->crtc)) free = info->crtcs[i];
            if (crtc) XRRFreeCrtcInfo(crtc);
        }
        Placement place;
        auto saved = m_lastPlacement.find(output);
        if (saved != m_lastPlacement.end()) {
            place = saved->second;
        } else if (info->nmode > 0) {
            place.mode = info->modes[0];  // the preferred modes come first
            // Beside the displays that show a picture, on the right.
            int right = 0;
            for (const RandROutput& o : outputs())
                if (o.active) right = std::max(right, o.geometry.right() + 1);
            place.x = right;
        }
        if (free && place.mode) {
            int width = 0, height = 0;
            for (int m = 0; m < res->nmode; ++m) {
                if (res->modes[m].id == place.mode) {
                    width = int(res->modes[m].width);
                    height = int(res->modes[m].height);
                }
            }
            // The screen must hold the output before its CRTC may show it.
            const int screen = DefaultScreen(m_display);
            const int needW = std::max(DisplayWidth(m_display, screen), place.x + width);
            const int needH = std::max(DisplayHeight(m_display, screen), place.y + height);
            int minW = 0, minH = 0, maxW = 0, maxH = 0;
            XRRGetScreenSizeRange(m_display, m_root, &minW, &minH, &maxW, &maxH);
            if (needW <= maxW && needH <= maxH) {
                if (needW != DisplayWidth(m_display, screen) || needH != DisplayHeight(m_display, screen)) {
                    const double mm = double(DisplayWidthMM(m_display, screen)) /
                                      std::max(1, DisplayWidth(m_display, screen));
                    guarded(m_display, [&] {
                        XRRSetScreenSize(m_display, m_root, needW, needH, int(std::lround(needW * mm)),
                                         int(std::lround(needH * mm)));
                    });
                }
                RROutput one = output;
                ok = guarded(m_display, [&] {
                    XRRSetCrtcConfig(m_display, res, free, CurrentTime, place.x, place.y, place.mode,
                                     place.rotation, &one, 1);
                });
            }
        }
    }
    XRRFreeOutputInfo(info);
    XRRFreeScreenResources(res);
    if (ok && !enabled) fitScreen();
    readEventsSoon();
    return ok;
}

QString connectorHeading(const QString& connector) {
    QString name = connector;
    if (name == name.toLower() && !name.isEmpty()) name[0] = name[0].toUpper();
    return name;
}

}  // namespace quillmar::Platform
