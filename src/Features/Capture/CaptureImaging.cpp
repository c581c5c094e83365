#include "Features/Capture/CaptureImaging.h"

#include <algorithm>
#include <cmath>

namespace quillmar::ImageEffects {

std::optional<QImage> scaled(const QImage& image, double factor) {
    if (image.isNull() || !(factor > 0)) return std::nullopt;
    const int width = int(std::max(1L, std::lround(image.width() * factor)));
    const int height = int(std::max(1L, std::lround(image.height() * factor)));
    QImage out = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (out.isNull()) return std::nullopt;
    return out;
}

std::optional<QImage> copy(const QImage& image, const QRect& rect) {
    const QRect inside = rect.intersected(image.rect());
    if (inside.isEmpty()) return std::nullopt;
    return image.copy(inside);
}

std::optional<QColor> color(const QPoint& pixel, const QImage& image) {
    if (!image.rect().contains(pixel)) return std::nullopt;
    return image.pixelColor(pixel).toRgb();
}

}  // namespace quillmar::ImageEffects
