#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <optional>

namespace quillmar::ImageEffects {

/// A copy scaled by `factor` in both dimensions: each side rounded (halves away
/// from zero) and at least 1 pixel, drawn smoothly. Nothing for a null image or
/// a factor that is not positive.
std::optional<QImage> scaled(const QImage& image, double factor);
/// The part of `image` inside `rect` (pixels, top-left origin); nothing when
/// they do not overlap.
std::optional<QImage> copy(const QImage& image, const QRect& rect);
/// The sRGB colour of one pixel; nothing outside the image.
std::optional<QColor> color(const QPoint& pixel, const QImage& image);

}  // namespace quillmar::ImageEffects
