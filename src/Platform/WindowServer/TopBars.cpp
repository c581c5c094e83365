#include "Platform/WindowServer/TopBars.h"

#include <algorithm>
#include <map>
#include <utility>

namespace quillmar::Platform {

double belowTopBars(const std::vector<BarWindow>& bars, const QRectF& screen, const QRectF& desktop,
                    double reach, PoppedOut poppedOut) {
    const double top = screen.top();
    const double midX = screen.left() + screen.width() / 2;
    // A bar reaching further down than half the screen is no bar along the top.
    const double lowest = top + screen.height() / 2;
    const auto overMiddle = [&](const QRectF& r) {
        return r.width() >= r.height() && r.left() <= midX && r.right() >= midX;
    };
    const auto offDesktop = [&](const QRectF& r) { return !r.intersects(desktop); };

    // The windows of one program of one width belong to one bar.
    std::map<std::pair<int64_t, double>, std::vector<QRectF>> groups;
    for (const BarWindow& b : bars)
        if (!b.frame.isEmpty()) groups[{b.owner, b.frame.width()}].push_back(b.frame);

    double below = top;
    for (const auto& [key, frames] : groups) {
        double line = frames.front().height(), thickest = line;
        for (const QRectF& r : frames) {
            line = std::min(line, r.height());
            thickest = std::max(thickest, r.height());
        }
        // While it slides back both show for a moment: the line tells it then.
        const bool hides = key.first != 0 && frames.size() >= 2 &&
                           (std::ranges::any_of(frames, offDesktop) || line * 4 <= thickest);
        if (hides) {
            // Shown at the top, sliding or popped out: the line it keeps at rest, from the edge.
            const auto shownAtTop = [&](const QRectF& r) {
                return !offDesktop(r) && overMiddle(r) && r.top() < top + reach && r.bottom() > top &&
                       r.bottom() < lowest;
            };
            if (std::ranges::none_of(frames, shownAtTop)) continue;
            below = std::max(below, top + line);
            if (poppedOut == PoppedOut::clear)
                for (const QRectF& r : frames)
                    if (r.height() > line && shownAtTop(r) && r.top() >= top - 2)
                        below = std::max(below, r.bottom());
            continue;
        }
        for (const QRectF& r : frames)
            if (overMiddle(r) && r.top() >= top - 2 && r.top() < top + reach && r.bottom() < lowest)
                below = std::max(below, r.bottom());
    }
    return below;
}

}  // namespace quillmar::Platform
