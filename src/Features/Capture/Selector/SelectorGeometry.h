#pragma once

#include "Features/Capture/CaptureModels.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace quillmar::SelectorGeometry {

// Every rectangle and point here is in a selector view's own coordinates:
// points from the display's bottom-left corner, y growing upwards.

/// A press turns into a rubber band once the pointer moved this far on either axis.
constexpr double dragThreshold = 3;
/// A band smaller than this on either side is dropped on release.
constexpr double minimumBand = 4;
/// A recording area smaller than this on either side is dropped.
constexpr double minimumRecordArea = 16;
/// Handles answer a press within this distance, the cursor within `cursorHandleRadius`.
constexpr double pressHandleRadius = 8;
constexpr double cursorHandleRadius = 7;
/// The magnifier's width and the height of its lens part.
constexpr double loupeWidth = 150;
constexpr double loupeLensHeight = 140;

/// The rubber band from `dragStart` to `pointer`: Shift makes it square with the
/// larger distance, Option grows it from the start point in both directions.
/// Clipped to `bounds`.
QRectF drawnSelection(QPointF dragStart, QPointF pointer, bool shift, bool option, const QRectF& bounds);

/// `original` with the edges that `handle` moves set from `pointer` (clamped to
/// `bounds`), normalised, so dragging past the opposite edge flips it.
QRectF resized(const QRectF& original, ResizeHandle handle, QPointF pointer, const QRectF& bounds);

/// The arrow keys on an adjusted recording area. `dx`/`dy` is the key's
/// direction (−1, 0 or 1; y up), `step` 1 or 10 points. Without Option the area
/// moves and stays inside `bounds`; with Option it is resized with its top-left
/// corner fixed and neither side under 16 points.
QRectF arrowed(const QRectF& selection, int dx, int dy, double step, bool option, const QRectF& bounds);

/// Height of the magnifier showing `lines` text lines.
double loupeHeight(int lines);
/// The magnifier's frame beside the pointer `p`: right of and below it, flipped
/// to the left or above where it would leave `bounds`.
QRectF loupeFrame(QPointF p, double height, const QRectF& bounds);

/// Where the size label of `selection` goes: under its bottom-right corner, or
/// inside it when there is no room below.
QPointF sizeLabelOrigin(const QRectF& selection, QSizeF label);

/// The window badge centred on `hovered` and kept 8 points from every edge.
QPointF badgeOrigin(const QRectF& hovered, QSizeF badge, const QRectF& bounds);

/// The record bar under `selection`, else above it, else inside at its bottom;
/// 12 points from the sides of `bounds`.
QPointF actionBarOrigin(const QRectF& selection, QSizeF bar, const QRectF& bounds);

/// The snapshot pixel under view point `p` (top-left pixel origin), clamped to
/// `image` when there is one.
QPoint pixelAt(QPointF p, double boundsHeight, double scale, std::optional<QSize> image);

/// A window frame in global top-left points as a rectangle of a display whose
/// frame (global, bottom-left, y up) is `screenFrame`; nothing when it does not
/// show on that display.
std::optional<QRectF> localWindowRect(const QRectF& globalTopLeft, const QRectF& screenFrame,
                                      double mainScreenHeight, const QRectF& bounds);
/// A view point as a global top-left point.
QPointF globalTopLeft(QPointF p, const QRectF& screenFrame, double mainScreenHeight);

/// A view rectangle measured from the display's top-left corner, y down.
QRectF topLeftRect(const QRectF& r, double boundsHeight);

/// "W × H" with each side rounded half away from zero (`truncate`: cut to an integer).
QString sizeText(QSizeF size, bool truncate = false);

}  // namespace quillmar::SelectorGeometry
