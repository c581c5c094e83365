#pragma once

#include <QRectF>
#include <cstdint>
#include <vector>

namespace quillmar::Platform {

/// A window of another program that the window manager keeps as a dock or panel, with the
/// origin at the top left of the desktop, y down.
struct BarWindow {
    QRectF frame;
    int64_t owner = 0;  ///< its process; 0 when it names none
    bool operator==(const BarWindow&) const = default;
};

/// The row just below the band that other programs' bars hold along the top edge of `screen`
/// over its middle (`screen`'s own top when none does), all in top-left coordinates.
///
/// A bar holds the top when it spans the middle, is wider than tall, and stands at the edge or
/// floats less than `reach` below it (anything of ours that high would be drawn under it).
/// A bar that hides itself keeps two windows of the same width: the bar, and a thin line along
/// the edge that calls it back; whichever is not shown lies wholly off `desktop` (both show
/// while it slides back). Such a bar
/// holds only that line, at rest and while it pops out over windows, so what stands below it
/// neither hides under the line nor jumps each time the pointer reaches the edge.
///
/// What is kept above other windows (the island) would cover the buttons of such a bar once it
/// is out: with `PoppedOut::clear`, a bar wholly popped out holds its full depth while it stays
/// out (not while it slides), and its line again once it hides.
enum class PoppedOut { line, clear };
double belowTopBars(const std::vector<BarWindow>& bars, const QRectF& screen, const QRectF& desktop,
                    double reach, PoppedOut poppedOut = PoppedOut::line);

}  // namespace quillmar::Platform
