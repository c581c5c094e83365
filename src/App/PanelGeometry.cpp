#include "App/PanelGeometry.h"

#include "Design/Motion.h"

#include <algorithm>
#include <cmath>

namespace quillmar::PanelGeometry {

double heightLimit(const std::optional<QRectF>& visibleFrame) {
    if (!visibleFrame) return kMaxHeight;
    return std::min(kMaxHeight, std::max(kMinLimit, visibleFrame->height() - kScreenRoom));
}

Side sideFor(const QRectF& itemWindow, const std::optional<QRectF>& screen) {
    if (!screen) return Side::below;
    // An item reported just outside its screen counts as on its edge.
    const double cx = std::clamp(itemWindow.center().x(), screen->left(), screen->right());
    const double cy = std::clamp(itemWindow.center().y(), minY(*screen), maxY(*screen));
    const double toTop = maxY(*screen) - cy;
    const double toBottom = cy - minY(*screen);
    const double toLeft = cx - screen->left();
    const double toRight = screen->right() - cx;
    // Only an item well away from the top and bottom sits in a side bar; one
    // in a corner belongs to a top or bottom bar, the common kind.
    const bool nearTopOrBottom = std::min(toTop, toBottom) <= kCornerBand;
    if (!nearTopOrBottom && std::min(toLeft, toRight) < std::min(toTop, toBottom))
        return toLeft <= toRight ? Side::right : Side::left;
    return toTop <= toBottom ? Side::below : Side::above;
}

namespace {

/// Keeps `start` (of a span of `length`) at least 8 inside [low, high]; when
/// the span does not fit, the high end wins, as on a screen narrower than the panel.
double keptInside(double start, double length, double low, double high) {
    if (start <= low + kEdgeMargin) start = low + kEdgeMargin;
    if (start > high - length - kEdgeMargin) start = high - length - kEdgeMargin;
    return start;
}

}  // namespace

Placement place(const QRectF& itemWindow, QSizeF panelSize, const std::optional<QRectF>& visibleFrame,
                const std::optional<QRectF>& screen) {
    if (panelSize.width() <= 0) panelSize = QSizeF(kWidth, kFallbackHeight);
    const double w = panelSize.width();
    const double h = panelSize.height();
    Placement placement;
    placement.side = sideFor(itemWindow, screen ? screen : visibleFrame);
    switch (placement.side) {
        case Side::below:
        case Side::above: {
            double x = itemWindow.center().x() - w / 2;
            if (visibleFrame) x = keptInside(x, w, visibleFrame->left(), visibleFrame->right());
            if (placement.side == Side::below) {
                const double top = minY(itemWindow) - kGapBelowItem;
                placement.anchorTop = top;
                placement.origin = QPointF(x, top - h);
            } else {
                const double bottom = maxY(itemWindow) + kGapBelowItem;
                placement.anchorBottom = bottom;
                placement.origin = QPointF(x, bottom);
            }
            break;
        }
        case Side::right:
        case Side::left: {
            const double x = placement.side == Side::right ? itemWindow.right() + kGapBelowItem
                                                           : itemWindow.left() - kGapBelowItem - w;
            double y = itemWindow.center().y() - h / 2;
            if (visibleFrame) y = keptInside(y, h, minY(*visibleFrame), maxY(*visibleFrame));
            placement.anchorTop = y + h;
            placement.origin = QPointF(x, y);
            break;
        }
    }
    return placement;
}

std::optional<QRectF> resizeTarget(double requested, double limit, const QRectF& current,
                                   std::optional<double> anchorTop, std::optional<double> anchorBottom) {
    if (!std::isfinite(requested) || requested <= 0) return std::nullopt;
    const double height = std::ceil(std::min(requested, limit));
    if (!anchorTop && anchorBottom) return QRectF(current.x(), *anchorBottom, kWidth, height);
    const double top = anchorTop ? *anchorTop : maxY(current);
    return QRectF(current.x(), top - height, kWidth, height);
}

double glideProgress(double t) {
    if (t >= kGlideDuration) return 1.0;
    return Motion::springPosition(kSpringResponse, t);
}

QRectF constrainedFrame(const QRectF& requested, double limit, std::optional<double> anchorTop,
                        std::optional<double> anchorBottom, const std::optional<QRectF>& visibleFrame) {
    const double height = std::min(requested.height(), limit);
    double y = anchorTop ? *anchorTop - height : anchorBottom ? *anchorBottom : requested.y();
    double x = requested.x();
    if (visibleFrame) {
        // Never partly off the screen, whichever edge is anchored.
        if (height <= visibleFrame->height())
            y = std::clamp(y, minY(*visibleFrame), maxY(*visibleFrame) - height);
        if (requested.width() <= visibleFrame->width())
            x = std::clamp(x, visibleFrame->left(), visibleFrame->right() - requested.width());
    }
    return QRectF(x, y, requested.width(), height);
}

}  // namespace quillmar::PanelGeometry
