#include "App/PanelGeometry.h"

#include <gtest/gtest.h>

using namespace quillmar;

TEST(PanelGeometry, HeightLimitFollowsTheScreen) {
    EXPECT_EQ(PanelGeometry::heightLimit(std::nullopt), 640);
    EXPECT_EQ(PanelGeometry::heightLimit(QRectF(0, 0, 2560, 1415)), 640);
    EXPECT_EQ(PanelGeometry::heightLimit(QRectF(0, 0, 1280, 500)), 484);
    EXPECT_EQ(PanelGeometry::heightLimit(QRectF(0, 0, 1280, 150)), 200);
}

TEST(PanelGeometry, ResizeTargetRoundsUpLimitsAndKeepsTheTop) {
    const QRectF current(100, 300, 434, 420);
    struct Case {
        double requested;
        double limit;
        double height;
    } cases[] = {{1000, 640, 640}, {357.3, 640, 358}, {328, 200, 200}, {558, 640, 558}};
    for (const Case& c : cases) {
        const auto target = PanelGeometry::resizeTarget(c.requested, c.limit, current, 900.0);
        ASSERT_TRUE(target) << c.requested;
        EXPECT_EQ(target->height(), c.height) << c.requested;
        EXPECT_EQ(PanelGeometry::maxY(*target), 900) << c.requested;
        EXPECT_EQ(target->width(), 434);
        EXPECT_EQ(target->x(), 100);
    }
    // Without an anchor the current top stays.
    EXPECT_EQ(PanelGeometry::maxY(*PanelGeometry::resizeTarget(400, 640, current, std::nullopt)), 720);
    for (double bad : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_FALSE(PanelGeometry::resizeTarget(bad, 640, current, 900.0)) << bad;
}

TEST(PanelGeometry, PlacementCentresUnderTheItemAndKeepsClearOfEdges) {
    const QRectF visible(0, 0, 1440, 876);  // menu bar above y = 876
    const QSizeF size(434, 420);
    // Centred: 6 below the item's window.
    auto p = PanelGeometry::place(QRectF(600, 876, 40, 24), size, visible);
    EXPECT_DOUBLE_EQ(p.origin.x(), 620 - 217);
    EXPECT_EQ(p.anchorTop, 870.0);
    EXPECT_DOUBLE_EQ(p.origin.y(), 870 - 420);
    // Near the right edge: 8 from it.
    p = PanelGeometry::place(QRectF(1400, 876, 30, 24), size, visible);
    EXPECT_DOUBLE_EQ(p.origin.x() + 434, 1440 - 8);
    // Near the left edge: 8 from it.
    p = PanelGeometry::place(QRectF(10, 876, 30, 24), size, visible);
    EXPECT_DOUBLE_EQ(p.origin.x(), 8);
    // A screen narrower than the panel: the right edge wins.
    p = PanelGeometry::place(QRectF(100, 876, 30, 24), size, QRectF(0, 0, 300, 876));
    EXPECT_DOUBLE_EQ(p.origin.x(), 300 - 434 - 8);
    // No width yet: the fallback size.
    p = PanelGeometry::place(QRectF(600, 876, 40, 24), QSizeF(), visible);
    EXPECT_DOUBLE_EQ(p.origin.y(), 870 - 400);
}

TEST(PanelGeometry, GlideFollowsACriticallyDampedSpring) {
    EXPECT_DOUBLE_EQ(PanelGeometry::glideProgress(0), 0);
    EXPECT_NEAR(PanelGeometry::glideProgress(0.21), 0.917, 0.001);
    EXPECT_DOUBLE_EQ(PanelGeometry::glideProgress(0.42), 1);
    EXPECT_DOUBLE_EQ(PanelGeometry::glideProgress(5), 1);
    double previous = 0;
    for (double t = 0.01; t < 0.42; t += 0.01) {
        const double p = PanelGeometry::glideProgress(t);
        EXPECT_GT(p, previous);  // never overshoots or turns back
        EXPECT_LT(p, 1);
        previous = p;
    }
}

TEST(PanelGeometry, FrameConstraintKeepsTheTopEdge) {
    const QRectF f = PanelGeometry::constrainedFrame(QRectF(10, 100, 434, 900), 640, 850.0);
    EXPECT_EQ(f.height(), 640);
    EXPECT_EQ(PanelGeometry::maxY(f), 850);
    const QRectF free = PanelGeometry::constrainedFrame(QRectF(10, 100, 434, 300), 640, std::nullopt);
    EXPECT_EQ(free, QRectF(10, 100, 434, 300));
}

TEST(PanelGeometry, PlacementFitsEveryKindOfBar) {
    // A 1920 × 1080 screen (bottom-left coordinates) with a 28-point bar on
    // each edge in turn, and a tray that keeps its geometry to itself, where
    // the item is the pointer's point.
    using PanelGeometry::Side;
    const QRectF screen(0, 0, 1920, 1080);
    const QSizeF size(434, 420);
    struct Case {
        const char* bar;
        QRectF visible;
        QRectF item;
        Side side;
        QPointF origin;
        std::optional<double> anchorTop;
        std::optional<double> anchorBottom;
    };
    const Case cases[] = {
        {"top",
         {0, 0, 1920, 1052},
         {1800, 1054, 24, 24},
         Side::below,
         {1920 - 8 - 434, 1048 - 420},
         1048,
         {}},
        {"bottom", {0, 28, 1920, 1052}, {1800, 2, 24, 24}, Side::above, {1920 - 8 - 434, 32}, {}, 32},
        {"left", {28, 0, 1892, 1080}, {2, 500, 24, 24}, Side::right, {32, 512 - 210}, 512 + 210, {}},
        {"top, in the right corner",
         {0, 0, 1920, 1052},
         {1894, 1054, 24, 24},
         Side::below,
         {1920 - 8 - 434, 1048 - 420},
         1048,
         {}},
        {"right, high up",
         {0, 0, 1892, 1080},
         {1894, 980, 24, 24},
         Side::left,
         {1888 - 434, 1080 - 8 - 420},
         1080 - 8,
         {}},
        {"no geometry, pointer high",
         {0, 0, 1920, 1080},
         {960, 1070, 1, 1},
         Side::below,
         {960.5 - 217, 1064 - 420},
         1064,
         {}},
        {"no geometry, pointer low", {0, 0, 1920, 1080}, {30, 4, 1, 1}, Side::above, {8, 11}, {}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar);
        const auto p = PanelGeometry::place(c.item, size, c.visible, screen);
        EXPECT_EQ(p.side, c.side);
        EXPECT_DOUBLE_EQ(p.origin.x(), c.origin.x());
        EXPECT_DOUBLE_EQ(p.origin.y(), c.origin.y());
        EXPECT_EQ(p.anchorTop, c.anchorTop);
        EXPECT_EQ(p.anchorBottom, c.anchorBottom);
        const QRectF frame(p.origin, size);
        EXPECT_TRUE(c.visible.contains(frame)) << "wholly on the screen";
        EXPECT_FALSE(frame.intersects(c.item)) << "never over the item";
    }
}

TEST(PanelGeometry, APanelAboveABottomBarGrowsUpwardsAndStaysOnTheScreen) {
    const QRectF current(100, 32, 434, 420);
    const auto target = PanelGeometry::resizeTarget(558, 640, current, std::nullopt, 32.0);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->y(), 32);
    EXPECT_EQ(target->height(), 558);
    // The window keeps the bottom edge, and pulls a frame back onto the screen.
    const QRectF visible(0, 28, 1920, 1052);
    EXPECT_EQ(PanelGeometry::constrainedFrame(QRectF(100, 0, 434, 500), 640, std::nullopt, 32.0, visible),
              QRectF(100, 32, 434, 500));
    EXPECT_EQ(
        PanelGeometry::constrainedFrame(QRectF(1700, 900, 434, 500), 640, 1200.0, std::nullopt, visible),
        QRectF(1920 - 434, 1080 - 500, 434, 500));
}
