#pragma once

#include "Features/Capture/CaptureModels.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace quillmar::ImageEffects {

/// An image of `size` whose pixels are not set yet (null when it can't be had). A large one
/// takes its memory in huge pages where the system offers them: a fresh 4K picture in small
/// pages costs thousands of page faults, which on a virtual machine take longer than painting it.
QImage uninitialized(const QSize& size, QImage::Format format);

/// A copy scaled by `factor` in both dimensions: each side rounded (halves away
/// from zero) and at least 1 pixel, drawn smoothly. Nothing for a null image or
/// a factor that is not positive.
std::optional<QImage> scaled(const QImage& image, double factor);
/// The part of `image` inside `rect` (pixels, top-left origin); nothing when
/// they do not overlap.
std::optional<QImage> copy(const QImage& image, const QRect& rect);
/// As above for a rectangle with fractions: its edges are made integral
/// outwards first ((1.5, 1.5, 2, 2) covers (1, 1, 3, 3)).
std::optional<QImage> copy(const QImage& image, const QRectF& rect);
/// The sRGB colour of one pixel; nothing outside the image.
std::optional<QColor> color(const QPoint& pixel, const QImage& image);
/// As above at a point with fractions, truncated toward zero.
std::optional<QColor> color(const QPointF& point, const QImage& image);
/// A window image on a transparent canvas with a margin of round(48 × scale)
/// pixels and a soft drop shadow below it.
std::optional<QImage> windowShadow(const QImage& image, double scale);
/// `base` with `image` drawn over it, its top-left corner at `point` (pixels
/// from the top left of `base`).
std::optional<QImage> composite(const QImage& image, const QImage& base, const QPoint& point);

}  // namespace quillmar::ImageEffects

namespace quillmar::ImageCodec {

/// The file bytes of `image` in `format`, recording 72 × `scale` dots per inch;
/// `quality` (0...1) applies to the lossy formats only. None when this system
/// cannot write the format or encoding fails.
std::optional<QByteArray> encode(const QImage& image, ImageFormat format, double quality, double scale);
/// Qt's name of the image writer for `format` ("png", "jpeg", "heic", "tiff").
QByteArray writerFormat(ImageFormat format);
/// Whether `encode` can write `format` here; when not, `reason` says why.
bool canEncode(ImageFormat format, QString* reason = nullptr);
/// The point scale of an image file: round(DPI / 72) above 72 DPI, else 1.
double scale(const QString& path);
/// The same for a decoded image, by the resolution it carries.
double scale(const QImage& image);
/// Whether `path` is a file whose name says it is an image.
bool isImageFile(const QString& path);
/// A file dialog's filter for every image type this system reads: "Images (*.png …)".
QString openFilter();
/// The file's first image turned upright by its orientation; none when it cannot be decoded.
std::optional<QImage> upright(const QString& path);

}  // namespace quillmar::ImageCodec
