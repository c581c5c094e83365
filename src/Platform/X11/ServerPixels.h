#pragma once

#include <QPoint>
#include <QRect>

#include <vector>

namespace quillmar::Platform::X11 {

/// A screen as Qt places it: its geometry in Qt's global coordinates and its scale.
struct ScaledScreen {
    QRect geometry;
    qreal ratio = 1;
};

/// A global position the X server gave (it counts device pixels) in Qt's global coordinates,
/// where a scaled screen keeps its top-left corner where the server has it and divides the
/// rest by its scale. Positions on no screen take the first screen's scale.
QPoint fromServerPixels(QPoint point, const std::vector<ScaledScreen>& screens);
/// The same, on the application's screens.
QPoint fromServerPixels(QPoint point);
/// The other way: a position in Qt's global coordinates in the X server's pixels.
QPoint toServerPixels(QPoint point, const std::vector<ScaledScreen>& screens);
QPoint toServerPixels(QPoint point);

}  // namespace quillmar::Platform::X11
