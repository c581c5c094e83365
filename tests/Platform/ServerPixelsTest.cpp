#include "Platform/X11/ServerPixels.h"

#include <gtest/gtest.h>

namespace quillmar {
namespace {

using Platform::X11::fromServerPixels;
using Platform::X11::ScaledScreen;
using Platform::X11::toServerPixels;

// Qt keeps a scaled screen's corner where the server has it and divides the rest: a point
// the server reports must land on the same spot of the same screen in Qt's coordinates.
TEST(ServerPixels, APointLandsOnTheSameSpotOfItsScreen) {
    // A 2x screen of 2880x1800 server pixels at the origin, a 1x screen to its right.
    const std::vector<ScaledScreen> screens{{QRect(0, 0, 1440, 900), 2}, {QRect(2880, 0, 1280, 1024), 1}};
    struct Case {
        QPoint server, qt;
    } cases[] = {
        {{0, 0}, {0, 0}},
        {{1440, 100}, {720, 50}},     // the middle of the scaled screen, not its right edge
        {{2879, 1799}, {1439, 899}},  // its last pixel
        {{2880, 10}, {2880, 10}},     // the unscaled screen keeps the server's numbers
        {{4000, 1000}, {4000, 1000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromServerPixels(c.server, screens), c.qt) << c.server.x() << "," << c.server.y();
    // A scaled screen that is not at the origin keeps its corner.
    const std::vector<ScaledScreen> right{{QRect(0, 0, 1280, 1024), 1}, {QRect(1280, 0, 960, 540), 2}};
    EXPECT_EQ(fromServerPixels(QPoint(1280 + 600, 400), right), QPoint(1280 + 300, 200));
    EXPECT_EQ(fromServerPixels(QPoint(7, 9), {}), QPoint(7, 9));
    // And back: a spot of ours in the server's pixels, where window bounds are counted.
    EXPECT_EQ(toServerPixels(QPoint(720, 50), screens), QPoint(1440, 100));
    EXPECT_EQ(toServerPixels(QPoint(2880, 10), screens), QPoint(2880, 10));
    EXPECT_EQ(toServerPixels(QPoint(1280 + 300, 200), right), QPoint(1280 + 600, 400));
}

}  // namespace
}  // namespace quillmar
