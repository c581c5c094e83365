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
/// How close to the top or bottom of its screen an item counts as in a top or bottom bar.
constexpr double kCornerBand = 48;
constexpr double kMaxHeight = 640;
constexpr double kMinLimit = 200;
constexpr double kScreenRoom = 16;
constexpr double kNoGlideAfterShow = 0.25;
constexpr double kGlideDuration = 0.42;
/// The glide's critically damped spring has a response of 0.32 s (ω = 2π / 0.32),
/// cut off at kGlideDuration.
constexpr double kSpringResponse = 0.32;

inline double minY(const QRectF& r) { return r.y(); }
inline double maxY(const QRectF& r) { return r.y() + r.height(); }

/// The tallest the panel may be on a screen with this visible frame (640 with none).
double heightLimit(const std::optional<QRectF>& visibleFrame);

/// Which side of the item the panel opens on: away from the screen edge the
/// item's bar sits at.
enum class Side { below, above, right, left };

struct Placement {
    Side side = Side::below;
    /// The edge that stays put when the height changes: the top, except for a
    /// panel above a bottom bar, which grows upwards from its bottom.
    std::optional<double> anchorTop;
    std::optional<double> anchorBottom;
    QPointF origin;
};

/// The side for an item at `itemWindow` on a screen whose frame is `screen`
/// (none: below). Items at a left or right edge open beside themselves; others
/// open below in the upper half of the screen and above in the lower half.
Side sideFor(const QRectF& itemWindow, const std::optional<QRectF>& screen);

/// Places a panel of `panelSize` (zero width: the fallback size) beside the
/// item whose window frame is `itemWindow` (a point where the pointer is, when
/// the bar keeps the item's place to itself), 6 away from it, and kept 8 from
/// the visible frame's edges along the axis the panel slides on. `screen` is
/// the whole screen of the item (none: the visible frame).
Placement place(const QRectF& itemWindow, QSizeF panelSize, const std::optional<QRectF>& visibleFrame,
                const std::optional<QRectF>& screen = std::nullopt);

/// The frame a resize to `requested` aims at: rounded up, limited, the
/// anchored edge kept (the top when neither is set).
std::optional<QRectF> resizeTarget(double requested, double limit, const QRectF& current,
                                   std::optional<double> anchorTop,
                                   std::optional<double> anchorBottom = std::nullopt);

/// How far a glide has come after `t` seconds (0 … 1; exactly 1 from 0.42 on).
double glideProgress(double t);

/// What the panel window makes of a requested frame: height limited, the
/// anchored edge kept, and wholly inside `visibleFrame` when one is given.
QRectF constrainedFrame(const QRectF& requested, double limit, std::optional<double> anchorTop,
                        std::optional<double> anchorBottom = std::nullopt,
                        const std::optional<QRectF>& visibleFrame = std::nullopt);

}  // namespace quillmar::PanelGeometry
