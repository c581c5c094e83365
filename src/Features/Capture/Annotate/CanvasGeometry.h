#pragma once

#include "Features/Capture/CaptureModels.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace quillmar::CanvasGeometry {

/// The vector made square with Shift: both sides as long as the longer one,
/// each keeping its sign (zero counts as positive).
QPointF square(const QPointF& d);
/// `moving` snapped about `fixed` to the nearest multiple of 45°, at the same distance.
QPointF snapAngle(const QPointF& moving, const QPointF& fixed);
/// A box drawn from `anchor` by the vector `d`: squared with Shift, centred on
/// the anchor with Option.
QRectF boxFrom(const QPointF& anchor, QPointF d, bool square, bool centred);

/// Where an image region is shown in a view.
struct Layout {
    QRectF region;     ///< the part of the image shown (image pixels)
    QRectF imageRect;  ///< where it is shown (view points)
    QRectF outerRect;  ///< the image with its margin (view points)
    double viewScale = 1;
    double margin = 0;  ///< image pixels around the region (the looks' padding)
};

/// The layout of `region` with `margin` pixels around it in a view of
/// `bounds`, inset by 28 points, never larger than the image's natural point
/// size (`scale` pixels per point). Nothing when the view is too small.
std::optional<Layout> layout(const QRectF& bounds, const QRectF& region, double margin, double scale);

}  // namespace quillmar::CanvasGeometry
