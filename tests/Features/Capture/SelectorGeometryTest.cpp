#include "Features/Capture/Selector/SelectorGeometry.h"
#include "Features/Capture/Selector/SelectorKeys.h"

#include <gtest/gtest.h>

using namespace quillmar;
namespace Geo = SelectorGeometry;

namespace {

const QRectF display(0, 0, 800, 600);

TEST(SelectorGeometryTest, RubberBandFollowsShiftAndOption) {
    struct Case {
        const char* name;
        QPointF start, pointer;
        bool shift, option;
        QRectF expected;
    };
    const Case cases[] = {
        {"plain drag down-left", {100, 100}, {60, 130}, false, false, {60, 100, 40, 30}},
        {"shift: square of the larger distance, signs kept",
         {100, 100},
         {60, 130},
         true,
         false,
         {60, 100, 40, 40}},
        {"shift with one axis still: a zero counts as positive",
         {100, 100},
         {100, 70},
         true,
         false,
         {100, 70, 30, 30}},
        {"option: grows both ways from the press", {100, 100}, {130, 90}, false, true, {70, 90, 60, 20}},
        {"shift and option: a square centred on the press",
         {100, 100},
         {130, 90},
         true,
         true,
         {70, 70, 60, 60}},
        {"clipped to the display", {780, 590}, {900, 700}, false, false, {780, 590, 20, 10}},
        {"option past the left edge is clipped", {10, 300}, {50, 320}, false, true, {0, 280, 50, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Geo::drawnSelection(c.start, c.pointer, c.shift, c.option, display), c.expected);
    }
}

TEST(SelectorGeometryTest, ResizingMovesOnlyTheHandlesEdgesFlipsAndStaysOnTheDisplay) {
    const QRectF r(100, 100, 200, 100);
    struct Case {
        ResizeHandle handle;
        QPointF pointer;
        QRectF expected;
    };
    const Case cases[] = {
        {ResizeHandle::maxXmaxY, {350, 250}, {100, 100, 250, 150}},
        {ResizeHandle::midXminY, {999, 120}, {100, 120, 200, 80}},   // x of the pointer is ignored
        {ResizeHandle::minXmidY, {400, 0}, {300, 100, 100, 100}},    // past the right edge: flipped
        {ResizeHandle::minXminY, {-50, -20}, {0, 0, 300, 200}},      // cannot leave the display
        {ResizeHandle::maxXminY, {900, 700}, {100, 200, 700, 400}},  // clamped, and flipped vertically
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.handle));
        EXPECT_EQ(Geo::resized(r, c.handle, c.pointer, display), c.expected);
    }
}

TEST(SelectorGeometryTest, ArrowKeysMoveOrResizeARecordingArea) {
    const QRectF r(100, 100, 40, 30);
    struct Case {
        const char* name;
        QRectF selection;
        int dx, dy;
        double step;
        bool option;
        QRectF expected;
    };
    const Case cases[] = {
        {"right by one point", r, 1, 0, 1, false, {101, 100, 40, 30}},
        {"up by ten (y grows upward)", r, 0, 1, 10, false, {100, 110, 40, 30}},
        {"left against the edge stays on the display",
         QRectF(3, 100, 40, 30),
         -1,
         0,
         10,
         false,
         {0, 100, 40, 30}},
        {"option right widens", r, 1, 0, 10, true, {100, 100, 50, 30}},
        {"option up grows downward, the top stays", r, 0, 1, 10, true, {100, 90, 40, 40}},
        {"option down shrinks from below", r, 0, -1, 10, true, {100, 110, 40, 20}},
        {"option left never narrower than 16", QRectF(100, 100, 20, 30), -1, 0, 10, true, {100, 100, 16, 30}},
        {"the other side is raised to 16 too", QRectF(100, 100, 40, 10), 1, 0, 1, true, {100, 100, 41, 16}},
        {"the result is cut at the display", QRectF(780, 100, 16, 20), 1, 0, 10, true, {780, 100, 20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Geo::arrowed(c.selection, c.dx, c.dy, c.step, c.option, display), c.expected);
    }
}

TEST(SelectorGeometryTest, TheLoupeSitsRightAndBelowThePointerAndFlipsAtTheEdges) {
    EXPECT_EQ(Geo::loupeHeight(0), 140);
    EXPECT_EQ(Geo::loupeHeight(3), 204);
    const double h = Geo::loupeHeight(2);  // 188
    struct Case {
        const char* name;
        QPointF pointer;
        QPointF origin;
    };
    const Case cases[] = {
        {"middle", {400, 300}, {422, 300 - 22 - h}},
        {"near the right edge: left of the pointer", {700, 300}, {700 - 22 - 150, 300 - 22 - h}},
        {"near the bottom: above the pointer", {400, 100}, {422, 122}},
        {"bottom-right corner: both flips", {790, 10}, {790 - 172, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Geo::loupeFrame(c.pointer, h, display), QRectF(c.origin, QSizeF(150, h)));
    }
}

TEST(SelectorGeometryTest, LabelBadgeAndBarPlacement) {
    const QSizeF label(60, 20);
    // Under the bottom-right corner; a selection on the bottom edge takes it inside, 6 points up.
    EXPECT_EQ(Geo::sizeLabelOrigin(QRectF(100, 100, 200, 50), label), QPointF(240, 74));
    EXPECT_EQ(Geo::sizeLabelOrigin(QRectF(100, 0, 200, 50), label), QPointF(240, 6));
    EXPECT_EQ(Geo::sizeLabelOrigin(QRectF(0, 100, 30, 50), label), QPointF(4, 74));

    // A badge over a small window near an edge keeps 8 points from it.
    const QSizeF badge(200, 40);
    EXPECT_EQ(Geo::badgeOrigin(QRectF(300, 200, 200, 100), badge, display), QPointF(300, 230));
    EXPECT_EQ(Geo::badgeOrigin(QRectF(0, 580, 50, 20), badge, display), QPointF(8, 552));

    const QSizeF bar(300, 40);
    // Under the selection; with no room there, above; a full-height selection holds it inside.
    EXPECT_EQ(Geo::actionBarOrigin(QRectF(200, 200, 200, 100), bar, display), QPointF(150, 148));
    EXPECT_EQ(Geo::actionBarOrigin(QRectF(200, 20, 200, 100), bar, display), QPointF(150, 132));
    EXPECT_EQ(Geo::actionBarOrigin(QRectF(0, 0, 100, 600), bar, display), QPointF(12, 12));
}

TEST(SelectorGeometryTest, CoordinatesBetweenViewPixelsAndGlobalFrames) {
    // Pixels count from the top-left; at 2× a point holds two pixels; the still's edges clamp.
    EXPECT_EQ(Geo::pixelAt({10.7, 590.2}, 600, 2, QSize(1600, 1200)), QPoint(21, 19));
    EXPECT_EQ(Geo::pixelAt({-3, 700}, 600, 1, QSize(800, 600)), QPoint(0, 0));
    EXPECT_EQ(Geo::pixelAt({900, -1}, 600, 1, QSize(800, 600)), QPoint(799, 599));
    EXPECT_EQ(Geo::pixelAt({900, -1}, 600, 1, std::nullopt), QPoint(900, 601));

    // The primary display 800 × 600; a second one to its right, 1000 × 800 (bottom-left coordinates).
    const QRectF second(800, -200, 1000, 800);
    EXPECT_EQ(Geo::localWindowRect(QRectF(100, 50, 200, 100), display, 600, display),
              QRectF(100, 450, 200, 100));
    // Partly off the primary: only the part on it.
    EXPECT_EQ(Geo::localWindowRect(QRectF(700, 50, 200, 100), display, 600, display),
              QRectF(700, 450, 100, 100));
    // Wholly on the other display: nothing here; there it is measured from that display's corner.
    EXPECT_EQ(Geo::localWindowRect(QRectF(900, 50, 200, 100), display, 600, display), std::nullopt);
    EXPECT_EQ(Geo::localWindowRect(QRectF(900, 50, 200, 100), second, 600, QRectF(0, 0, 1000, 800)),
              QRectF(100, 650, 200, 100));
    EXPECT_EQ(Geo::globalTopLeft({100, 650}, second, 600), QPointF(900, 150));

    EXPECT_EQ(Geo::topLeftRect(QRectF(100, 10, 100, 50), 900), QRectF(100, 840, 100, 50));
}

TEST(SelectorGeometryTest, SizeTextsRoundOrTruncate) {
    EXPECT_EQ(Geo::sizeText({799.5, 20.4}), QStringLiteral("800 × 20"));
    EXPECT_EQ(Geo::sizeText({799.9, 20.4}, true), QStringLiteral("799 × 20"));
}

TEST(SelectorKeysTest, KeysByTheirPhysicalCode) {
    using SelectorKeys::Action;
    using SelectorKeys::Command;
    constexpr uint32_t shift = 0x200, option = 0x800, command = 0x100, control = 0x1000;
    struct Case {
        const char* name;
        uint32_t code, modifiers;
        Action expected;
    };
    const Case cases[] = {
        {"Z", 6, 0, {Command::toggleLoupe}},
        {"Shift+Z still toggles", 6, shift, {Command::toggleLoupe}},
        {"Command+Z is left alone", 6, command, {Command::ignored}},
        {"Option+C is left alone", 8, option, {Command::ignored}},
        {"C", 8, 0, {Command::copyColor}},
        {"Control+R is left alone", 15, control, {Command::ignored}},
        {"R", 15, 0, {Command::repeatLast}},
        {"Return", 36, 0, {Command::confirm}},
        {"keypad Enter", 76, 0, {Command::confirm}},
        {"Tab", 48, 0, {Command::nextMode}},
        {"Space", 49, 0, {Command::holdSpace}},
        {"Escape with Command", 53, command, {Command::cancel}},
        {"left", 123, 0, {Command::arrow, -1, 0, 1}},
        {"right with Shift: ten", 124, shift, {Command::arrow, 1, 0, 10}},
        {"down", 125, 0, {Command::arrow, 0, -1, 1}},
        {"up with Option", 126, option, {Command::arrow, 0, 1, 1}},
        {"1", 18, 0, {Command::selectMode, 0, 0, 1, 1}},
        {"Shift+1 still selects the first", 18, shift, {Command::selectMode, 0, 0, 1, 1}},
        {"5 has code 23", 23, 0, {Command::selectMode, 0, 0, 1, 5}},
        {"6 has code 22", 22, 0, {Command::selectMode, 0, 0, 1, 6}},
        {"9", 25, 0, {Command::selectMode, 0, 0, 1, 9}},
        {"Command+2 is left alone", 19, command, {Command::ignored}},
        {"0 does nothing", 29, 0, {Command::ignored}},
        {"A does nothing", 0, 0, {Command::ignored}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectorKeys::action(c.code, c.modifiers), c.expected);
    }
}

}  // namespace
