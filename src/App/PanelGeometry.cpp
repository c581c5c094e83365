#include "App/PanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillmar::PanelGeometry {

double heightLimit(const std::optional<QRectF>& visibleFrame) {
    if (!visibleFrame) return kMaxHeight;
    return std::min(kMaxHeight, std::max(kMinLimit, visibleFrame->height() - kScreenRoom));
}

Placement place(const QRectF& itemWindow, QSizeF panelSize, const std::optional<QRectF>& visibleFrame) {
    if (panelSize.width() <= 0) panelSize = QSizeF(kWidth, kFallbackHeight);
    const double w = panelSize.width();
    const double h = panelSize.height();
    double x = itemWindow.center().x() - w / 2;
    if (visibleFrame) {
        if (x <= visibleFrame->left() + kEdgeMargin) x = visibleFrame->left() + kEdgeMargin;
        // On a screen narrower than the panel the right edge wins.
        if (x > visibleFrame->right() - w - kEdgeMargin) x = visibleFrame->right() - w - kEdgeMargin;
    }
    const double top = minY(itemWindow) - kGapBelowItem;
    return Placement{top, QPointF(x, top - h)};
}

std::optional<QRectF> resizeTarget(double requested, double limit, const QRectF& current,
                                   std::optional<double> anchorTop) {
    if (!std::isfinite(requested) || requested <= 0) return std::nullopt;
    const double height = std::ceil(std::min(requested, limit));
    const double top = anchorTop ? *anchorTop : maxY(current);
    return QRectF(current.x(), top - height, kWidth, height);
}

double glideProgress(double t) {
    if (t >= kGlideDuration) return 1.0;
    if (t <= 0) return 0.0;
    return 1.0 - (1.0 + kOmega * t) * std::exp(-kOmega * t);
}

QRectF constrainedFrame(const QRectF& requested, double limit, std::optional<double> anchorTop) {
    const double height = std::min(requested.height(), limit);
    const double y = anchorTop ? *anchorTop - height : requested.y();
    return QRectF(requested.x(), y, requested.width(), height);
}

}  // namespace quillmar::PanelGeometry
