#include "e2e/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillmar::e2e {

QImage grabScreen(const QString& display) {
    Display* x = XOpenDisplay(display.toLocal8Bit().constData());
    if (!x) return {};
    const Window root = DefaultRootWindow(x);
    XWindowAttributes attributes;
    QImage out;
    if (XGetWindowAttributes(x, root, &attributes)) {
        if (XImage* image = XGetImage(x, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                      AllPlanes, ZPixmap)) {
            // Both servers of the sessions run at depth 24: 32-bit pixels, 8 bits a colour.
            if (image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                image->blue_mask == 0xff) {
                out = QImage(image->width, image->height, QImage::Format_RGB32);
                for (int y = 0; y < image->height; ++y) {
                    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
                    const auto* from =
                        reinterpret_cast<const quint32*>(image->data + y * image->bytes_per_line);
                    // The server leaves the unused top byte at 0; the image is opaque.
                    for (int px = 0; px < image->width; ++px) line[px] = 0xff000000u | from[px];
                }
            }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(x);
    return out;
}

}  // namespace quillmar::e2e
