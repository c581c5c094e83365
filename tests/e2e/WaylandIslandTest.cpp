#include "e2e/Session.h"
#include "e2e/WaylandSession.h"

#include "support/QuillmarTest.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar::e2e {
namespace {

bool black(QRgb c) { return qRed(c) < 24 && qGreen(c) < 24 && qBlue(c) < 24; }

/// Black pixels on row `y` of `shot`, up to 400 either side of `middle`: how wide the island is there.
int blackWidth(const QImage& shot, int middle, int y) {
    return pixels::count(shot, QRect(middle - 400, y, 800, 1), black);
}

// On a tiling Wayland desktop the island hangs at the top centre over the windows, not among
// them: a terminal started beside it fills the screen's whole width and keeps the keyboard, also
// while the island is open, and pointing at the island and clicking opens it as on X11.
TEST(E2EWayland, TheIslandHangsOverATerminalThatKeepsItsTileAndItsKeys) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        SCOPED_TRACE(appearance.toStdString());
        WaylandSession s;
        ASSERT_TRUE(s.start());
        s.setAppearance(appearance);
        s.setFeature(FeatureID::island, true);
        ASSERT_TRUE(s.startApp());
        const QString typed = s.homePath(u"typed.txt"_s);
        // A light terminal, so that the island's black stands out over it.
        s.launch(u"foot"_s, {u"--title"_s, u"beside the island"_s, u"-o"_s, u"colors.background=c8d0d8"_s,
                             u"sh"_s, u"-c"_s, u"cat > '%1'"_s.arg(typed)});
        const WaylandWindow terminal = s.waitForWindow(u"beside the island"_s, 15000);
        ASSERT_NE(terminal.id, 0) << "the terminal did not open";
        const QImage first = s.screenshot();
        const int middle = first.width() / 2;

        // The compositor manages no window of ours: the terminal is the only tile, as wide as
        // the screen, and has the keyboard.
        WaylandWindow shown;
        EXPECT_TRUE(s.waitUntil([&] {
            shown = s.waitForWindow(u"beside the island"_s, 1000);
            return shown.rect.width() >= first.width() - 8 && shown.focused;
        })) << "the terminal is "
            << shown.rect.width() << " wide of " << first.width()
            << (shown.focused ? "" : ", without the keyboard");
        for (const WaylandWindow& w : s.windows())
            EXPECT_NE(w.pid, s.appPid())
                << "the compositor manages a window of ours: " << w.title.toStdString();

        // The island rests at the top centre, a small black shape over the terminal.
        int rest = 0;
        EXPECT_TRUE(s.waitUntil([&] {
            rest = blackWidth(s.screenshot(), middle, 4);
            return rest >= 150 && rest <= 230;
        })) << "no island at the top centre: "
            << rest << " black pixels there";
        const QImage resting = s.screenshot();
        EXPECT_EQ(pixels::count(resting, QRect(middle - rest / 2 - 30, 4, 20, 1), black), 0) << "not centred";
        EXPECT_EQ(pixels::count(resting, QRect(middle + rest / 2 + 10, 4, 20, 1), black), 0) << "not centred";

        s.type(u"before\n"_s);
        EXPECT_TRUE(s.waitUntil([&] { return test::readText(typed).contains(u"before"_s); }))
            << "typing did not reach the terminal while the island shows";

        // Pointed at from below, the island peeks; a click opens it on its overview.
        s.movePointer(QPoint(middle, 200));
        s.movePointer(QPoint(middle, 8));
        EXPECT_TRUE(s.waitUntil([&] { return blackWidth(s.screenshot(), middle, 4) > rest + 8; }))
            << "pointing at the island did not make it peek";
        s.click(QPoint(middle, 8));
        EXPECT_TRUE(s.waitUntil([&] { return blackWidth(s.screenshot(), middle, 60) > 400; }))
            << "a click did not open the island";
        // Its overview says that nothing plays: light letters on the black, read inverted.
        QString page;
        EXPECT_TRUE(s.waitUntil([&] {
            QImage shot = s.screenshot().copy(QRect(middle - 300, 30, 600, 150));
            shot.invertPixels();
            page = s.read(shot);
            return page.contains(u"Not playing"_s);
        })) << "the open island shows no overview: "
            << page.toStdString();
        s.keep(s.screenshot(), u"wayland-island-open-"_s + appearance);

        // The open island took neither the keyboard nor a tile.
        s.type(u"while open\n"_s);
        EXPECT_TRUE(s.waitUntil([&] { return test::readText(typed).contains(u"while open"_s); }))
            << "typing did not reach the terminal while the island is open";
        const WaylandWindow after = s.waitForWindow(u"beside the island"_s, 1000);
        EXPECT_TRUE(after.focused);
        EXPECT_EQ(after.rect, shown.rect);

        // Moving away closes it.
        s.movePointer(QPoint(middle, 600));
        EXPECT_TRUE(s.waitUntil([&] { return blackWidth(s.screenshot(), middle, 60) == 0; }))
            << "the island did not close when the pointer left";
        // It comes to rest at the top centre again, and stays there once its change has ended
        // (its window is cut to what it draws then): ten pictures in a row show it centred.
        int centred = 0, width = 0;
        EXPECT_TRUE(s.waitUntil(
            [&] {
                const QImage now = s.screenshot();
                width = blackWidth(now, middle, 4);
                const bool ok = width >= 150 && width <= 230 &&
                                pixels::count(now, QRect(0, 4, middle - width / 2 - 10, 1), black) == 0;
                centred = ok ? centred + 1 : 0;
                return centred >= 10;
            },
            30000))
            << "the resting island is not at the top centre: " << width << " black pixels there";
        s.keep(s.screenshot(), u"wayland-island-rest-"_s + appearance);
    }
}

}  // namespace
}  // namespace quillmar::e2e

namespace quillmar::e2e {
namespace {

// Without a notification service on the desktop, a message of ours (from the panel's Hidden files
// tile) shows over the windows without becoming one, and is read there: the compositor tiles nothing beside
// the terminal, which keeps its whole place.
TEST(E2EWayland, AMessageWithoutANotificationServiceTakesNoTile) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::island, false);  // the message alone over the terminal
    ASSERT_TRUE(s.startApp());
    s.launch(u"foot"_s, {u"--title"_s, u"under the message"_s, u"-o"_s, u"colors.background=c8d0d8"_s});
    ASSERT_NE(s.waitForWindow(u"under the message"_s, 15000).id, 0) << "the terminal did not open";

    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    const QPoint tile = s.waitForWord(panel.rect, u"Hidden"_s);
    ASSERT_FALSE(tile.isNull()) << "the panel shows no Hidden files tile";
    const QRect place = s.waitForWindow(u"under the message"_s, 1000).rect;
    s.click(tile);

    // The message shows below the panel, clear of it: a dark capsule over the light terminal,
    // caught the moment it shows (it stays only a moment) and read there.
    const QImage first = s.screenshot();
    const int top = panel.rect.bottom() + 4;
    const QRect area(0, top, first.width(), first.height() - 30 - top);
    const auto dark = [](QRgb c) { return qGray(c) < 90; };
    QImage seen;
    bool noticeWindow = false;
    std::vector<QRect> places;
    EXPECT_TRUE(s.waitUntil([&] {
        const QImage shot = s.screenshot();
        for (const WaylandWindow& w : s.windows()) {
            if (w.title == u"Quillmar notice"_s) noticeWindow = true;
            if (w.title == u"under the message"_s) places.push_back(w.rect);
        }
        if (pixels::count(shot, area, dark) < 800) return false;
        seen = shot;
        return true;
    })) << "no message showed over the terminal";
    QImage message = seen.copy(area);
    QString read = s.read(message);
    message.invertPixels();
    read += s.read(message);
    EXPECT_TRUE(read.contains(u"files shown"_s)) << "the message reads: " << read.toStdString();
    s.keep(seen, u"wayland-hud"_s);
    EXPECT_FALSE(noticeWindow) << "the message is a window the compositor manages";
    for (const QRect& r : places)
        EXPECT_EQ(r, place) << "the terminal was moved to " << r.x() << ',' << r.y() << ' ' << r.width()
                            << 'x' << r.height();
}

}  // namespace
}  // namespace quillmar::e2e

namespace quillmar::e2e {
namespace {

/// Opens the panel, clicks its Keep awake tile to turn it `on` or off and closes the panel again with
/// Escape; false (with a test failure) when a step did not happen.
bool toggleKeepAwakeFromThePanel(WaylandSession& s, bool on) {
    const WaylandWindow panel = s.openPanel();
    if (panel.title.isEmpty()) return false;
    const QPoint tile = s.waitForWord(panel.rect, u"Keep"_s);
    if (tile.isNull()) {
        ADD_FAILURE() << "the panel shows no Keep awake tile";
        return false;
    }
    s.click(tile);
    // Closed only once the compositor sees the panel's inhibitor follow: a click that a busy panel
    // had not taken yet would be lost with it.
    if (!s.waitUntil([&] { return s.panelWindow().inhibitsIdle == on; })) {
        ADD_FAILURE() << "the Keep awake tile did not turn keep awake " << (on ? "on" : "off");
        return false;
    }
    s.keys({u"-k"_s, u"Escape"_s});
    if (!s.waitUntil([&] { return s.waitForWindow(u"Quillmar"_s, 500).id == 0; })) {
        ADD_FAILURE() << "the panel did not close";
        return false;
    }
    return true;
}

/// Keep awake turned on from the panel keeps the desktop from going idle after the panel closed,
/// as an idle daemon of the desktop hears of no idle time then, and does again once keep awake
/// is off; with `island` the island shows meanwhile, without it nothing of the app's does.
void keepAwakeHoldsTheDesktopAwake(bool island) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::island, island);
    s.setFeature(FeatureID::keepAwake, true);
    ASSERT_TRUE(s.startApp());
    const QString said = s.homePath(u"idle.txt"_s);
    s.launch(QStringLiteral(QUILLMAR_E2E_IDLE), {u"1500"_s, said});
    ASSERT_TRUE(s.waitUntil([&] { return test::readText(said).contains(u"ready"_s); }))
        << "the idle watcher did not start";
    // Without keep awake the desktop goes idle after a moment without input.
    ASSERT_TRUE(s.waitUntil([&] { return test::readText(said).contains(u"idle"_s); }))
        << "the desktop never went idle";

    ASSERT_TRUE(toggleKeepAwakeFromThePanel(s, true));
    QFile::remove(said);
    // The watcher's timeout passes twice over without the desktop going idle.
    EXPECT_FALSE(s.waitUntil([&] { return test::readText(said).contains(u"idle"_s); }, 5000))
        << "the desktop went idle while keep awake is on";
    // No window of the app takes a tile for it.
    if (!island) EXPECT_TRUE(s.appWindows().empty()) << "a window of the app stands in a tile";

    // Read from before the toggle off: on a busy machine the desktop can go idle while the panel
    // is still closing, and a line removed after the toggle would be lost.
    QFile::remove(said);
    ASSERT_TRUE(toggleKeepAwakeFromThePanel(s, false));
    EXPECT_TRUE(s.waitUntil([&] { return test::readText(said).contains(u"idle"_s); }))
        << "the desktop stays awake after keep awake was turned off";
}

TEST(E2EWayland, KeepAwakeHoldsTheDesktopAwakeWhileOnlyTheIslandShows) {
    keepAwakeHoldsTheDesktopAwake(true);
}

// With the island off and the item in the tray, no surface of the app shows: the compositor,
// which honours an idle inhibitor only on a surface that shows, is kept awake all the same.
TEST(E2EWayland, KeepAwakeHoldsTheDesktopAwakeWithNothingOfTheAppsShowing) {
    keepAwakeHoldsTheDesktopAwake(false);
}

}  // namespace
}  // namespace quillmar::e2e
