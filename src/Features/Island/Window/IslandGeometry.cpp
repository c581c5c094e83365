#include "Features/Island/Window/IslandGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillmar {
namespace {

constexpr double kTab = 26;
constexpr double kTabGap = 3;
constexpr double kMargin = 22 + 6;
constexpr double kRightReserve = 58;
constexpr double kMinExpanded = 560;

double sideWidth(int tabs, bool right) {
    if (tabs <= 0) return right ? 0 : kMargin;
    return kTab * tabs + kTabGap * (tabs - 1) + kMargin + (right ? kRightReserve : 0);
}

}  // namespace

IslandOutline IslandOutline::interpolated(const IslandOutline& to, double t) const {
    auto lerp = [t](double a, double b) { return a + (b - a) * t; };
    return {lerp(width, to.width), lerp(height, to.height), lerp(shoulder, to.shoulder),
            lerp(bottomRadius, to.bottomRadius)};
}

double IslandGeometry::top() const { return hasNotch ? notch.height() : std::max(30.0, notch.height()); }

int IslandGeometry::tabsLeftOfNotch() const {
    const double room = (kMinExpanded - notch.width()) / 2 - 22 - 6 + kTabGap;
    return std::max(0, int(std::trunc(room / (kTab + kTabGap))));
}

double IslandGeometry::expandedWidth(int tabs) const {
    int left = tabs, right = 0;
    if (tabs > tabsLeftOfNotch()) {
        left = (tabs + 1) / 2;
        right = tabs - left;
    }
    double width = std::ceil(2 * std::max(sideWidth(left, false), sideWidth(right, true)) + notch.width());
    width = std::max(width, kMinExpanded);
    // The display's limit comes last: on a narrow display the island is narrower than 560.
    return std::min(width, screenFrame.width() - 40 - 38);
}

IslandOutline IslandGeometry::outline(IslandPresentation presentation, bool hasActivity, int tabs,
                                      std::optional<double> content) const {
    const double nw = notch.width(), nh = notch.height();
    switch (presentation) {
        case IslandPresentation::rest:
            if (hasActivity) return {nw + 140, nh, 6, 14};
            return hasNotch ? IslandOutline{nw - 8, nh, 6, 14} : IslandOutline{nw, nh, 6, 10};
        case IslandPresentation::peek: return {(hasActivity ? nw + 140 : nw) + 16, nh + 6, 8, 16};
        case IslandPresentation::expanded: {
            const double page = std::clamp(std::ceil(content.value_or(0) + 24), 150.0, 320.0);
            return {expandedWidth(tabs), top() + page, 19, 24};
        }
        case IslandPresentation::dropTarget: return {std::max(480.0, nw + 300), top() + 118, 14, 24};
    }
    return {};
}

QRectF IslandGeometry::canvas() const {
    double needed = 0, tallest = 0;
    for (auto p : {IslandPresentation::rest, IslandPresentation::peek, IslandPresentation::expanded,
                   IslandPresentation::dropTarget}) {
        const IslandOutline o = outline(p, true, 9, 320);
        needed = std::max(needed, o.width + 2 * o.shoulder);
        tallest = std::max(tallest, o.height);
    }
    const IslandOutline rest = outline(IslandPresentation::rest, true, 9, std::nullopt);
    needed = std::max(needed, rest.width + 2 * (notch.height() + 6));
    const double width = std::min(2 * std::ceil((needed + 88) / 2), screenFrame.width());
    const double height = std::ceil(tallest + 44);
    const double midX = notch.x() + notch.width() / 2;
    return {midX - width / 2, hangLine() - height, width, height};
}

QRectF IslandGeometry::hanging(const IslandOutline& o) const {
    const double midX = notch.x() + notch.width() / 2;
    return {midX - o.width / 2, hangLine() - o.height, o.width, o.height};
}

QRectF IslandGeometry::dropRect(bool isTargeted) const {
    if (isTargeted) {
        const QRectF r = hanging(outline(IslandPresentation::dropTarget, false, 0, std::nullopt));
        return r.adjusted(-24, -24, 24, 24);
    }
    const QRectF r = hanging(outline(IslandPresentation::rest, true, 0, std::nullopt));
    return r.adjusted(-40, -46, 40, 46);
}

QPainterPath IslandShape::path(const IslandOutline& outline, const QRectF& rect) {
    constexpr double k = 0.5523;
    QPainterPath path;
    const double w = std::max(0.0, outline.width), h = std::max(0.0, outline.height);
    if (w == 0 || h == 0) return path;
    const double left = rect.center().x() - w / 2, right = rect.center().x() + w / 2;
    const double top = rect.top(), bottom = top + h;
    double L = 0, R = 0;
    if (outline.shoulder >= 0) {
        L = std::min(outline.shoulder, h / 2);
        R = std::max(0.0, std::min({h - L, w / 2, outline.bottomRadius}));
    } else {
        R = std::max(0.0, std::min({outline.bottomRadius, w / 2, h}));
    }
    path.moveTo(left - L, top);
    path.cubicTo(left - L + k * L, top, left, top + L - k * L, left, top + L);
    path.lineTo(left, bottom - R);
    path.cubicTo(left, bottom - R + k * R, left + R - k * R, bottom, left + R, bottom);
    path.lineTo(right - R, bottom);
    path.cubicTo(right - R + k * R, bottom, right, bottom - R + k * R, right, bottom - R);
    path.lineTo(right, top + L);
    path.cubicTo(right, top + L - k * L, right + L - k * L, top, right + L, top);
    path.closeSubpath();
    return path;
}

Spring IslandAnimation::morph() { return Spring{0.34}; }
Spring IslandAnimation::morphBack() { return Spring{0.30}; }
Spring IslandAnimation::standard() { return Spring{0.24}; }
Ease IslandAnimation::reduced() { return Ease{150, QEasingCurve::OutCubic}; }

}  // namespace quillmar
