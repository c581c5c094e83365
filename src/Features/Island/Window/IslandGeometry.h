#pragma once

#include "Design/Motion.h"

#include <QPainterPath>
#include <QRectF>

#include <optional>

namespace quillmar {

/// How an island presents itself.
enum class IslandPresentation { rest, peek, expanded, dropTarget };

/// The island's outline: a body `width` wide and `height` deep below the top
/// edge, flaring into the top edge with concave shoulders of radius `shoulder`,
/// with lower corners of radius `bottomRadius` (all in points).
struct IslandOutline {
    double width = 0;
    double height = 0;
    double shoulder = 0;
    double bottomRadius = 0;
    bool operator==(const IslandOutline&) const = default;
    /// The outline `t` of the way from this one to `to` (all four lengths).
    IslandOutline interpolated(const IslandOutline& to, double t) const;
};

/// Where an island hangs and how big it gets: pure geometry of one display.
///
/// Rectangles are in the island's screen coordinates: origin at the bottom left
/// of the primary display, y upwards, so a rectangle's top edge is `y + height`.
struct IslandGeometry {
    QRectF screenFrame;  ///< the display's full frame
    QRectF notch;        ///< the camera housing, or the place of the simulated island
    bool hasNotch = false;
    /// How far below the frame's top edge the island hangs: the band another program's bar
    /// along the top edge keeps for itself, which the island must not cover.
    double topInset = 0;

    bool operator==(const IslandGeometry&) const = default;

    /// The outline of a presentation with or without a live activity beside the
    /// notch, `tabs` section tabs and the measured page height `content`.
    IslandOutline outline(IslandPresentation presentation, bool hasActivity, int tabs,
                          std::optional<double> content) const;
    /// The width of the expanded island with `tabs` tabs.
    double expandedWidth(int tabs) const;
    /// How many tabs fit left of the notch.
    int tabsLeftOfNotch() const;
    /// The room the island's window sizes itself within: large enough for every outline.
    QRectF canvas() const;
    /// Where a dragged file counts as over the island.
    QRectF dropRect(bool isTargeted) const;
    /// A rectangle of `outline`'s body size centred on the notch, hanging from the top edge.
    QRectF hanging(const IslandOutline& outline) const;
    /// The height of the tab rail's row: the notch's, at least 30 without a notch.
    double top() const;
    /// The line the island hangs from: the frame's top edge, or the lower edge of a bar there.
    double hangLine() const { return screenFrame.y() + screenFrame.height() - topInset; }
};

/// The island's shape as a closed path in view coordinates (y down): the outline
/// hangs from `rect`'s top edge, centred on its horizontal middle.
namespace IslandShape {
QPainterPath path(const IslandOutline& outline, const QRectF& rect);
}

/// The island's shared animations.
namespace IslandAnimation {
/// A growing outline and the content heights of the shown page.
Spring morph();
/// A shrinking outline.
Spring morphBack();
/// Changing the selected section and other small changes.
Spring standard();
/// What every spring of the island becomes while motion is reduced.
Ease reduced();
}  // namespace IslandAnimation

}  // namespace quillmar
