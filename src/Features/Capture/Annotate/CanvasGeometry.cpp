#include "Features/Capture/Annotate/CanvasGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmar::CanvasGeometry {

QPointF square(const QPointF& d) {
    const double side = std::max(std::abs(d.x()), std::abs(d.y()));
    return QPointF(d.x() < 0 ? -side : side, d.y() < 0 ? -side : side);
}

QPointF snapAngle(const QPointF& moving, const QPointF& fixed) {
    const QPointF d = moving - fixed;
    const double r = std::hypot(d.x(), d.y());
    if (r <= 0) return moving;
    const double step = std::numbers::pi / 4;
    const double a = std::round(std::atan2(d.y(), d.x()) / step) * step;
    return fixed + QPointF(r * std::cos(a), r * std::sin(a));
}

QRectF boxFrom(const QPointF& anchor, QPointF d, bool squared, bool centred) {
    if (squared) d = square(d);
    if (centred) {
        const double w = std::abs(d.x()), h = std::abs(d.y());
        return QRectF(anchor.x() - w, anchor.y() - h, 2 * w, 2 * h);
    }
    return QRectF(std::min(anchor.x(), anchor.x() + d.x()), std::min(anchor.y(), anchor.y() + d.y()),
                  std::abs(d.x()), std::abs(d.y()));
}

std::optional<Layout> layout(const QRectF& bounds, const QRectF& region, double margin, double scale) {
    const QRectF available = bounds.adjusted(28, 28, -28, -28);
    const double outerW = region.width() + 2 * margin, outerH = region.height() + 2 * margin;
    if (available.width() <= 10 || available.height() <= 10 || outerW <= 0 || outerH <= 0)
        return std::nullopt;
    Layout l;
    l.region = region;
    l.margin = margin;
    // Never larger than the image's own point size.
    l.viewScale =
        std::min({1.0 / std::max(scale, 1.0), available.width() / outerW, available.height() / outerH});
    const QSizeF size(outerW * l.viewScale, outerH * l.viewScale);
    // On whole pixels, and at its own size: a rect grown to whole pixels would stretch the
    // picture by one pixel against its marks.
    l.outerRect = QRectF(QPointF(std::round((bounds.width() - size.width()) / 2),
                                 std::round((bounds.height() - size.height()) / 2)),
                         size);
    const double inset = margin * l.viewScale;
    l.imageRect = l.outerRect.adjusted(inset, inset, -inset, -inset);
    return l;
}

}  // namespace quillmar::CanvasGeometry
