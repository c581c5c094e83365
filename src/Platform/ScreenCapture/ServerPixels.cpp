#include "Platform/ScreenCapture/ServerPixels.h"

#include "Platform/X11/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>

namespace quillmar::Platform {

bool compositorRuns(Display* display) {
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.constData(), False)) != None;
}

unsigned long desktopPixelAround(Display* display, Window root, const QRegion& desktop,
                                 const QRegion& blocked, const QRect& screen) {
    std::map<unsigned long, int> counts;
    const auto rects = desktop.rectCount() <= 8 ? std::vector<QRect>(desktop.begin(), desktop.end())
                                                : std::vector<QRect>{desktop.boundingRect()};
    for (const QRect& r : rects) {
        const QRect a = r.adjusted(-2, -2, 2, 2) & screen;
        for (const QRect& strip :
             {QRect(a.left(), a.top(), a.width(), 1), QRect(a.left(), a.bottom(), a.width(), 1),
              QRect(a.left(), a.top(), 1, a.height()), QRect(a.right(), a.top(), 1, a.height())}) {
            if (strip.isEmpty()) continue;
            XImage* image = XGetImage(display, root, strip.x(), strip.y(), unsigned(strip.width()),
                                      unsigned(strip.height()), AllPlanes, ZPixmap);
            if (!image) continue;
            for (int y = 0; y < strip.height(); ++y)
                for (int x = 0; x < strip.width(); ++x)
                    if (!blocked.contains(strip.topLeft() + QPoint(x, y))) ++counts[XGetPixel(image, x, y)];
            XDestroyImage(image);
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? BlackPixel(display, DefaultScreen(display)) : most->first;
}

QImage readPart(Display* display, Drawable drawable, const QRect& part) {
    XImage* image = XGetImage(display, drawable, part.x(), part.y(), unsigned(part.width()),
                              unsigned(part.height()), AllPlanes, ZPixmap);
    QImage out;
    if (image && image->bits_per_pixel == 32 && X11::takeError(display) == 0)
        out = QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                     image->bytes_per_line, QImage::Format_RGB32)
                  .copy();
    if (image) XDestroyImage(image);
    X11::takeError(display);
    return out;
}

std::vector<QRect> readsFor(const QRegion& region) {
    std::vector<QRect> groups;
    std::vector<qint64> inside;  // pixels of the region in each group
    for (const QRect& r : region) {
        const qint64 area = qint64(r.width()) * r.height();
        bool merged = false;
        for (size_t g = 0; g < groups.size() && !merged; ++g) {
            const QRect both = groups[g] | r;
            if (qint64(both.width()) * both.height() > 2 * (inside[g] + area) + 4096) continue;
            groups[g] = both;
            inside[g] += area;
            merged = true;
        }
        if (!merged) {
            groups.push_back(r);
            inside.push_back(area);
        }
    }
    return groups;
}

}  // namespace quillmar::Platform
