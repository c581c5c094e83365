#include "Platform/WindowServer/TopBars.h"
#include "support/QuillmarTest.h"

namespace quillmar {
namespace {

using Platform::BarWindow;

// Which of other programs' bars hold the top of a screen, and how deep: bars at the edge or
// floating just below it over the middle; a bar that hides itself only by the line it keeps at
// rest, whether it is hidden, sliding out or popped out over windows.
TEST(TopBars, HoldTheTopByTheBandTheyKeepAtRest) {
    const QRectF screen(0, 0, 1440, 900);
    const QRectF hidden(-9999, -9999, 1440, 3);  // the line, moved away while the bar shows
    struct Case {
        const char* what;
        std::vector<BarWindow> bars;
        double below;
    };
    const Case cases[] = {
        {"no bar", {}, 0},
        {"a bar along the top", {{{0, 0, 1440, 36}, 7}}, 36},
        {"a bar just above the edge", {{{0, -2, 1440, 36}, 7}}, 34},
        {"a bar beside the middle", {{{0, 0, 600, 36}, 7}}, 0},
        {"a bottom bar and a side dock", {{{0, 864, 1440, 36}, 7}, {{0, 300, 48, 300}, 8}}, 0},
        {"a bar floating a few pixels down", {{{240, 6, 960, 30}, 7}}, 36},
        {"a bar floating lower than our reach", {{{240, 30, 960, 30}, 7}}, 0},
        {"a bar over half the screen", {{{0, 0, 1440, 500}, 7}}, 0},
        {"a hiding bar at rest", {{{0, 0, 1440, 3}, 7}, {{0, -49, 1440, 37}, 7}}, 3},
        {"a hiding bar popped out", {{{0, 0, 1440, 37}, 7}, {hidden, 7}}, 3},
        {"a hiding bar sliding out", {{{0, -20, 1440, 37}, 7}, {hidden, 7}}, 3},
        {"a hiding bar sliding back beside its line", {{{0, 0, 1440, 3}, 7}, {{0, -1, 1440, 37}, 7}}, 3},
        {"a hiding bar along the bottom", {{{0, 897, 1440, 3}, 7}, {{0, 949, 1440, 37}, 7}}, 0},
        {"a hiding bottom bar beside a top bar of the same program",
         {{{0, 0, 1440, 30}, 7}, {{400, 897, 640, 3}, 7}, {{400, 949, 640, 48}, 7}},
         30},
        {"two bars of one program and one width, both shown",
         {{{0, 0, 1440, 30}, 7}, {{0, 870, 1440, 30}, 7}},
         30},
        {"windows of no known program off the desktop", {{{0, 0, 1440, 37}, 0}, {hidden, 0}}, 37},
        {"the tallest of two bars", {{{0, 0, 1440, 28}, 7}, {{300, 0, 840, 40}, 9}}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Platform::belowTopBars(c.bars, screen, screen, 24), c.below);
    }
}

// What is kept above windows stands clear of a hiding bar while it is wholly out, and below its
// line while it is hidden or only sliding out.
TEST(TopBars, AHidingBarWhollyOutIsClearedByWhatIsKeptAbove) {
    const QRectF screen(0, 0, 1440, 900);
    const QRectF hidden(-9999, -9999, 1440, 3);
    struct Case {
        const char* what;
        std::vector<BarWindow> bars;
        double below;
    };
    const Case cases[] = {
        {"at rest", {{{0, 0, 1440, 3}, 7}, {{0, -49, 1440, 37}, 7}}, 3},
        {"popped out", {{{0, 0, 1440, 37}, 7}, {hidden, 7}}, 37},
        {"sliding out", {{{0, -20, 1440, 37}, 7}, {hidden, 7}}, 3},
        {"along the bottom, popped out", {{{0, 863, 1440, 37}, 7}, {hidden, 7}}, 0},
        {"a bar that does not hide", {{{0, 0, 1440, 30}, 7}}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Platform::belowTopBars(c.bars, screen, screen, 24, Platform::PoppedOut::clear), c.below);
    }
}

// On the second of two screens side by side, only its own bars count, and a bar hidden off the
// whole desktop is told from one standing on the other screen.
TEST(TopBars, CountOnlyTheScreensOwnBars) {
    const QRectF left(0, 0, 1600, 900), right(1600, 0, 1280, 1024), desktop(0, 0, 2880, 1024);
    const std::vector<BarWindow> bars = {
        {{0, 0, 1600, 36}, 7}, {{1600, 0, 1280, 3}, 8}, {{1600, -60, 1280, 40}, 8}};
    EXPECT_EQ(Platform::belowTopBars(bars, left, desktop, 24), 36);
    EXPECT_EQ(Platform::belowTopBars(bars, right, desktop, 24), 3);
    // Two panels of one program, one per screen, both shown: neither hides.
    const std::vector<BarWindow> both = {{{0, 0, 1280, 30}, 7}, {{1600, 0, 1280, 30}, 7}};
    EXPECT_EQ(Platform::belowTopBars(both, right, desktop, 24), 30);
    EXPECT_EQ(Platform::belowTopBars(both, left, desktop, 24), 30);
}

}  // namespace
}  // namespace quillmar
