#pragma once

#include <QRectF>
#include <QSizeF>
#include <optional>

/// Where the drop-down panel sits and how tall it may be. Frames here use
/// bottom-left coordinates: y is the bottom edge, y + height the top.
namespace quillmar::PanelGeometry {

constexpr double kWidth = 434;
constexpr double kInitialHeight = 420;
constexpr double kFallbackHeight = 400;
constexpr double kGapBelowItem = 6;
constexpr double kEdgeMargin = 8;
constexpr double kMaxHeight = 640;
constexpr double kMinLimit = 200;
constexpr double kScreenRoom = 16;
constexpr double kNoGlideAfterShow = 0.25;
constexpr double kGlideDuration = 0.42;
/// Critically damped spring: angular frequency 2π / 0.32 per second.
constexpr double kOmega = 2 * 3.14159265358979323846 / 0.32;

inline double minY(const QRectF& r) { return r.y(); }
inline double maxY(const QRectF& r) { return r.y() + r.height(); }

/// The tallest the panel may be on a screen with this visible frame (640 with none).
double heightLimit(const std::optional<QRectF>& visibleFrame);

struct Placement {
    double anchorTop;
    QPointF origin;
};

/// Places a panel of `panelSize` (zero width: the fallback size) under the item
/// whose window frame is `itemWindow`, kept 8 from the visible frame's sides.
Placement place(const QRectF& itemWindow, QSizeF panelSize, const std::optional<QRectF>& visibleFrame);

/// The frame a resize to `requested` aims at: rounded up, limited, top edge kept.
std::optional<QRectF> resizeTarget(double requested, double limit, const QRectF& current,
                                   std::optional<double> anchorTop);

/// How far a glide has come after `t` seconds (0 … 1; exactly 1 from 0.42 on).
double glideProgress(double t);

/// What the panel window makes of a requested frame: height limited, top edge kept.
QRectF constrainedFrame(const QRectF& requested, double limit, std::optional<double> anchorTop);

}  // namespace quillmar::PanelGeometry
