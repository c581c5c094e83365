#include "Features/Island/Window/IslandController.h"
#include "Features/Island/Window/IslandGeometry.h"
#include "Features/Island/Window/IslandInteraction.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmar {
namespace {

using P = IslandPresentation;

/// A display 1512 points wide, its top at 982, with a real notch 200 × 32.
IslandGeometry notched() { return {QRectF(0, 0, 1512, 982), QRectF(656, 950, 200, 32), true}; }
/// A display without a notch whose simulated island is `height` high.
IslandGeometry simulated(double height, double width = 1440) {
    return {QRectF(0, 0, width, 900), QRectF(width / 2 - 92, 900 - height, 184, height), false};
}

TEST(IslandGeometry, WorkedExampleOfARealNotch) {
    const IslandGeometry g = notched();
    EXPECT_EQ(g.tabsLeftOfNotch(), 5);
    EXPECT_EQ(g.expandedWidth(9), 598);
    EXPECT_EQ(g.outline(P::rest, true, 9, std::nullopt), (IslandOutline{340, 32, 6, 14}));
    EXPECT_EQ(g.outline(P::peek, true, 9, std::nullopt), (IslandOutline{356, 38, 8, 16}));
    EXPECT_EQ(g.outline(P::expanded, true, 9, 320), (IslandOutline{598, 352, 19, 24}));
    EXPECT_EQ(g.outline(P::dropTarget, true, 9, 320), (IslandOutline{500, 150, 14, 24}));
    // Centred on the notch, top edge on the display's top edge.
    EXPECT_EQ(g.canvas(), QRectF(756 - 362, 982 - 396, 724, 396));
    // Neither activities nor pages change the canvas: it is one per display.
    EXPECT_EQ(g.canvas(), notched().canvas());
}

TEST(IslandGeometry, OutlinesByPresentationAndNotch) {
    struct Case {
        IslandGeometry g;
        P p;
        bool activity;
        std::optional<double> content;
        IslandOutline want;
    };
    const IslandGeometry n = notched(), s24 = simulated(24);
    const Case cases[] = {
        {n, P::rest, false, {}, {192, 32, 6, 14}},    // 8 points narrower than the notch
        {s24, P::rest, false, {}, {184, 24, 6, 10}},  // the island's own height at rest
        {s24, P::peek, false, {}, {200, 30, 8, 16}},
        {n, P::expanded, false, std::nullopt, {560, 32 + 150, 19, 24}},
        {n, P::expanded, false, 400, {560, 32 + 320, 19, 24}},
        {n, P::expanded, false, 200.2, {560, 32 + 225, 19, 24}},
        {s24, P::expanded, false, 0, {560, 30 + 150, 19, 24}},  // 30 reserved at the top
        {s24, P::dropTarget, false, {}, {484, 30 + 118, 14, 24}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.g.outline(c.p, c.activity, 0, c.content), c.want) << int(c.p) << " " << c.g.hasNotch;
}

TEST(IslandGeometry, TabSplitAndWidthLimits) {
    struct Case {
        IslandGeometry g;
        int tabs;
        int left;
        double width;
    };
    const IslandGeometry wide{QRectF(0, 0, 1512, 982), QRectF(506, 950, 500, 32), true};
    const Case cases[] = {
        {notched(), 0, 5, 560},  // ⌈56 + 200⌉ raised to 560
        {notched(), 5, 5, 560},  // 2 × 172 + 200 = 544, raised
        {notched(), 6, 5, 560},  // 3 and 3 tabs: 2 × 170 + 200 = 540, raised
        {notched(), 8, 5, 598},
        {wide, 3, 0, 2 * (26 + 86) + 500.0},   // no room on the left: still split, left larger
        {simulated(24, 600), 9, 5, 600 - 78},  // a narrow display goes below 560
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.g.tabsLeftOfNotch(), c.left) << c.tabs;
        EXPECT_EQ(c.g.expandedWidth(c.tabs), c.width) << c.tabs;
    }
}

TEST(IslandGeometry, DropRectangleGrowsOnceTargeted) {
    const IslandGeometry g = notched();
    // At rest: the rest outline with activity (340 × 32) grown 40 sideways and 46 up and down.
    EXPECT_EQ(g.dropRect(false), QRectF(756 - 170 - 40, 950 - 46, 340 + 80, 32 + 92));
    // Targeted: the drop-target outline (500 × 150) grown 24 on every side.
    EXPECT_EQ(g.dropRect(true), QRectF(756 - 250 - 24, 832 - 24, 548, 198));
}

// Other programs' bars along the top edge over the middle (a task bar there, one that keeps no
// band of the work area, or one floating just below the edge) hold the island down below them;
// it rests as high as the band left above the work area, within 22 to 32.
TEST(IslandDisplays, HangsBelowAnotherProgramsBarAlongTheTop) {
    const QRectF frame(0, 0, 1440, 900);
    struct Case {
        const char* what;
        double visibleTop;
        double inset;   ///< how far the bars hold the top down
        double height;  ///< of the island at rest
    };
    const Case cases[] = {
        {"our strip only", 876, 0, 24},
        {"a task bar along the top", 864, 36, 24},
        {"a top bar beside the middle", 864, 0, 32},
        {"no panel at all", 900, 0, 24},
        {"a top bar that keeps no band", 900, 36, 24},
        {"our strip below a bar that keeps no band", 840, 36, 24},
        {"a bar that hides itself, at rest above our strip", 873, 3, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IslandGeometry g = IslandDisplays::geometry(frame, QRectF(0, 0, 1440, c.visibleTop), c.inset);
        EXPECT_EQ(g.topInset, c.inset);
        EXPECT_EQ(g.hangLine(), 900 - c.inset);
        // The notch, the resting island and the window's canvas all start at the hang line.
        EXPECT_EQ(g.notch.top() + g.notch.height(), 900 - c.inset);
        EXPECT_EQ(g.notch.height(), c.height);
        const QRectF rest = g.hanging(g.outline(P::rest, false, 0, std::nullopt));
        EXPECT_EQ(rest.y() + rest.height(), 900 - c.inset);
        EXPECT_EQ(g.canvas().y() + g.canvas().height(), 900 - c.inset);
        EXPECT_EQ(g.notch.center().x(), 720);
    }
}

/// The shape's corner points for the rules on shoulders and radii.
TEST(IslandShape, LimitsShouldersAndRadii) {
    const QRectF rect(0, 0, 400, 200);
    EXPECT_TRUE(IslandShape::path({0, 30, 6, 10}, rect).isEmpty());
    EXPECT_TRUE(IslandShape::path({100, -5, 6, 10}, rect).isEmpty());
    struct Case {
        IslandOutline o;
        double shoulder, radius;  // as drawn
    };
    const Case cases[] = {
        {{200, 32, 6, 14}, 6, 14},
        {{200, 20, 50, 14}, 10, 10},  // shoulder capped at h/2; radius at h − L
        {{20, 100, 6, 40}, 6, 10},    // radius capped at w/2
        {{200, 30, -1, 40}, 0, 30},   // square top, radius capped by the height
    };
    for (const Case& c : cases) {
        const QPainterPath path = IslandShape::path(c.o, rect);
        const double left = 200 - c.o.width / 2;
        // The first point is the left shoulder's start on the top edge.
        EXPECT_DOUBLE_EQ(path.elementAt(0).x, left - c.shoulder);
        EXPECT_DOUBLE_EQ(path.elementAt(0).y, 0);
        // The bottom corner's curve runs from the left edge to the bottom edge. (Qt drops
        // segments of no length, so the points are looked up, not counted.)
        auto hasPoint = [&](QPointF point) {
            for (int i = 0; i < path.elementCount(); ++i)
                if (QLineF(QPointF(path.elementAt(i)), point).length() < 1e-9) return true;
            return false;
        };
        EXPECT_TRUE(hasPoint({left, c.o.height - c.radius})) << c.o.width;
        EXPECT_TRUE(hasPoint({left + c.radius, c.o.height})) << c.o.width;
        EXPECT_DOUBLE_EQ(path.boundingRect().width(), c.o.width + 2 * c.shoulder);
    }
}

using E = IslandInteraction::Effect;
using Ev = IslandInteraction::Event;
using K = Ev::Kind;

struct Step {
    IslandInteraction before;
    Ev event;
    IslandInteraction after;
    std::vector<E> effects;
};

IslandInteraction at(P p, bool inside = false, bool held = false, bool hover = false, double delay = 0.12) {
    return {p, inside, held, hover, delay};
}

TEST(IslandInteraction, TransitionTable) {
    const Step steps[] = {
        // Holding.
        {at(P::rest), Ev::held(true), at(P::rest, false, true), {E::cancelTimers()}},
        {at(P::expanded, true, true), Ev::held(false), at(P::expanded, true), {}},
        {at(P::peek, false, true), Ev::held(false), at(P::peek), {E::scheduleCollapse(0.32)}},
        {at(P::dropTarget, false, true), Ev::held(false), at(P::dropTarget), {}},
        // Entering and leaving.
        {at(P::rest),
         Ev::of(K::pointerEntered),
         at(P::rest, true),
         {E::cancelTimers(), E::scheduleHover(0.12)}},
        {at(P::rest, false, false, false, -1),
         Ev::of(K::pointerEntered),
         at(P::rest, true, false, false, -1),
         {E::cancelTimers(), E::scheduleHover(0)}},
        {at(P::expanded), Ev::of(K::pointerEntered), at(P::expanded, true), {E::cancelTimers()}},
        {at(P::dropTarget), Ev::of(K::pointerEntered), at(P::dropTarget, true), {E::cancelTimers()}},
        {at(P::rest, true), Ev::of(K::pointerExited), at(P::rest), {E::cancelTimers()}},
        {at(P::dropTarget, true), Ev::of(K::pointerExited), at(P::dropTarget), {E::cancelTimers()}},
        {at(P::peek, true),
         Ev::of(K::pointerExited),
         at(P::peek),
         {E::cancelTimers(), E::scheduleCollapse(0.12)}},
        {at(P::peek, true, true), Ev::of(K::pointerExited), at(P::peek, false, true), {E::cancelTimers()}},
        {at(P::expanded, true),
         Ev::of(K::pointerExited),
         at(P::expanded),
         {E::cancelTimers(), E::scheduleCollapse(0.32)}},
        {at(P::expanded, true, true),
         Ev::of(K::pointerExited),
         at(P::expanded, false, true),
         {E::cancelTimers()}},
        // Hover timer.
        {at(P::rest, true), Ev::of(K::hoverElapsed), at(P::peek, true), {}},
        {at(P::rest, true, false, true),
         Ev::of(K::hoverElapsed),
         at(P::expanded, true, false, true),
         {E::expandFeedback()}},
        {at(P::rest), Ev::of(K::hoverElapsed), at(P::rest), {}},              // the pointer left
        {at(P::peek, true), Ev::of(K::hoverElapsed), at(P::peek, true), {}},  // already peeking
        // Collapse timer.
        {at(P::expanded), Ev::of(K::collapseElapsed), at(P::rest), {}},
        {at(P::expanded, true), Ev::of(K::collapseElapsed), at(P::expanded, true), {}},
        {at(P::peek, false, true), Ev::of(K::collapseElapsed), at(P::peek, false, true), {}},
        // Clicks.
        {at(P::peek, true),
         Ev::of(K::clicked),
         at(P::expanded, true),
         {E::cancelTimers(), E::expandFeedback()}},
        {at(P::rest, true),
         Ev::of(K::clicked),
         at(P::expanded, true),
         {E::cancelTimers(), E::expandFeedback()}},
        {at(P::expanded, true), Ev::of(K::clicked), at(P::expanded, true), {}},
        {at(P::dropTarget, true), Ev::of(K::clicked), at(P::dropTarget, true), {}},
        // Drags and drops.
        {at(P::peek), Ev::of(K::fileDragEntered), at(P::dropTarget), {E::cancelTimers()}},
        {at(P::dropTarget), Ev::of(K::fileDragExited), at(P::rest), {E::cancelTimers()}},
        {at(P::peek), Ev::of(K::fileDragExited), at(P::peek), {}},
        {at(P::dropTarget, true), Ev::of(K::filesDropped), at(P::expanded, true), {E::cancelTimers()}},
        {at(P::dropTarget),
         Ev::of(K::filesDropped),
         at(P::expanded),
         {E::cancelTimers(), E::scheduleCollapse(6)}},
        // Commands.
        {at(P::rest),
         Ev::of(K::openRequested),
         at(P::expanded),
         {E::cancelTimers(), E::expandFeedback(), E::scheduleCollapse(6)}},
        {at(P::expanded),
         Ev::of(K::openRequested),
         at(P::expanded),
         {E::cancelTimers(), E::scheduleCollapse(6)}},
        {at(P::peek, true),
         Ev::of(K::openRequested),
         at(P::expanded, true),
         {E::cancelTimers(), E::expandFeedback()}},
        {at(P::expanded, false, true), Ev::of(K::dismissed), at(P::rest), {E::cancelTimers()}},
    };
    int i = 0;
    for (const Step& s : steps) {
        IslandInteraction state = s.before;
        EXPECT_EQ(state.handle(s.event), s.effects) << "step " << i;
        EXPECT_EQ(state, s.after) << "step " << i;
        ++i;
    }
}

/// A dismissal while held releases the hold, so a later opening collapses as usual.
TEST(IslandInteraction, DismissalReleasesAHold) {
    IslandInteraction s;
    s.handle(Ev::of(K::openRequested));
    s.handle(Ev::held(true));
    s.handle(Ev::of(K::dismissed));
    s.handle(Ev::of(K::openRequested));
    EXPECT_EQ(s.handle(Ev::of(K::collapseElapsed)), std::vector<E>{});
    EXPECT_EQ(s.presentation, P::rest);
}

}  // namespace
}  // namespace quillmar
