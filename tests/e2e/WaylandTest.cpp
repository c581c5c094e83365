#include "e2e/WaylandSession.h"

#include "e2e/Session.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar::e2e {
namespace {

/// The bar's colour where nothing is drawn on it, read at its left end past the workspace button.
QRgb barBackground(const QImage& screen) { return screen.pixel(screen.width() / 2, screen.height() - 4); }

/// Pixels at the bar's right end, where its tray shows items, that differ from the bar.
int trayInk(const QImage& screen) {
    const QRgb bar = barBackground(screen);
    const QRect tray(screen.width() - 60, screen.height() - 22, 60, 22);
    return pixels::count(screen, tray, [&](QRgb c) { return qAbs(qGray(c) - qGray(bar)) > 40; });
}

// A person on a Wayland desktop without X finds the app running there natively, its item in
// the desktop's tray, and its windows Wayland windows.
TEST(E2EWayland, StartsAsANativeClientWithItsItemInTheTray) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_FALSE(s.environment().contains(u"DISPLAY"_s));
    EXPECT_EQ(trayInk(s.screenshot()), 0) << "the tray shows an item before the app runs";
    ASSERT_TRUE(s.startApp());
    EXPECT_TRUE(s.waitUntil([&] { return trayInk(s.screenshot()) > 20; }, 15000))
        << "the bar shows no item in its tray";

    // The item's menu, as the bar opens it on a right click, is a window of a Wayland client.
    s.openTrayMenu(1260, 700);
    std::vector<WaylandWindow> mine;
    ASSERT_TRUE(s.waitUntil([&] { return !(mine = s.appWindows()).empty(); }, 15000))
        << "no window of the app appeared";
    for (const WaylandWindow& w : mine) EXPECT_EQ(w.shell, u"xdg_shell"_s) << w.title.toStdString();
    EXPECT_TRUE(s.appRunning());
    EXPECT_FALSE(s.appLog().contains(u"could not connect to display"_s));
}

}  // namespace
}  // namespace quillmar::e2e
