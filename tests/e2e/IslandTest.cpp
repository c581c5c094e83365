#include "Base/Shortcut.h"
#include "Core/DefaultsStore.h"
#include "Core/ShortcutStore.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"
#include "e2e/TaskBar.h"
#include "support/MediaPlayerBus.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

const QString kMirror = u"Camera mirror"_s;
const QString kIsland = u"Quillmar island"_s;

bool dark(QRgb pixel) { return qRed(pixel) < 24 && qGreen(pixel) < 24 && qBlue(pixel) < 24; }

/// Where the pointer is now.
QPoint pointerAt(e2e::Session& s) {
    QPoint at;
    for (const QString& part : s.run(u"xdotool"_s, {u"getmouselocation"_s}).split(u' ')) {
        if (part.startsWith(u"x:"_s)) at.setX(part.mid(2).toInt());
        if (part.startsWith(u"y:"_s)) at.setY(part.mid(2).toInt());
    }
    return at;
}

/// Dark pixels on row `y` of `shot`, up to 400 either side of `middle`: how wide the island is there.
int blackWidth(const QImage& shot, int middle, int y) {
    return e2e::pixels::count(shot, QRect(middle - 400, y, 800, 1), dark);
}

/// From the leftmost to the rightmost dark pixel of row `y`, up to 400 either side of `middle`:
/// the island's extent there, whatever it shows inside.
int blackSpan(const QImage& shot, int middle, int y) {
    int left = -1, right = -1;
    for (int x = std::max(0, middle - 400); x < std::min(shot.width(), middle + 400); ++x)
        if (dark(shot.pixel(x, y))) {
            if (left < 0) left = x;
            right = x;
        }
    return left < 0 ? 0 : right - left + 1;
}

/// Shows the desktop in a light grey, so that the island's black stands out, and waits for
/// the island resting at the top centre of the display whose middle is `middle`, hanging
/// from row `top`.
bool islandAtRest(e2e::Session& s, int middle, int top = 0) {
    s.run(u"xsetroot"_s, {u"-solid"_s, u"#8090a0"_s});
    return e2e::Session::waitUntil([&] {
        const int width = blackWidth(s.screenshot(), middle, top + 4);
        return width >= 170 && width <= 200;
    });
}

/// How deep the island hangs at column `middle`: one below its lowest black row (the page
/// inside it may be light, the desktop around it is not black).
int islandDepth(const QImage& shot, int middle) {
    for (int y = std::min(shot.height(), 450) - 1; y >= 0; --y)
        if (dark(shot.pixel(middle, y))) return y + 1;
    return 0;
}

/// The middle of the one 1440-wide display, where the island hangs.
constexpr int kIslandMiddle = 721;

/// Starts the application with the island on and `settings` seeded, and waits for the island
/// resting at the top centre.
bool startWithIsland(e2e::Session& s, const QVariantMap& settings = {},
                     const std::vector<FeatureID>& featuresOff = {}) {
    if (!s.start()) return false;
    s.setFeature(FeatureID::island, true);
    for (FeatureID f : featuresOff) s.setFeature(f, false);
    for (auto it = settings.begin(); it != settings.end(); ++it) s.settings().set(it.key(), it.value());
    return s.startApp() && islandAtRest(s, kIslandMiddle);
}

/// Points at the island from below, as a hand does, waits for it to peek and clicks: it opens,
/// and `text` shows on the page it opened on (the overview says "Not playing" here). A click
/// that went by before the island took the pointer (a loaded machine) is given once more.
bool openIsland(e2e::Session& s, int middle, const QString& text,
                const QRect& display = QRect(0, 0, 1440, 900)) {
    const int rest = blackWidth(s.screenshot(), middle, display.top() + 4);
    s.movePointer(QPoint(middle, display.top() + 120));
    nudgePointer(s, 0, -110);
    e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, display.top() + 4) > rest + 8; });
    const QRect page(middle - 280, display.top() + 30, 560, 150);
    for (int attempt = 0; attempt < 2; ++attempt) {
        s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
        if (e2e::Session::waitUntil([&] { return s.shows(s.screenshot(), page, text); }, 10000)) return true;
        nudgePointer(s, 0, 1);
    }
    return s.waitForText(page, text);
}

/// Turns the island on with one chosen calendar file at `path`, holding no events.
void chooseAnEmptyCalendar(e2e::Session& s, const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) &&
                file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n") > 0);
    file.close();
    s.setFeature(FeatureID::island, true);
    s.settings().set(u"island.calendar.files"_s, QStringList{path});
}

}  // namespace

// The island hangs from the top centre as a small black shape that lets clicks through;
// pointing at it makes it grow a little, a click opens it on its overview (nothing plays
// here), and moving away closes it again.
TEST(E2EIsland, PeeksUnderThePointerOpensOnClickAndClosesWhenLeft) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::island, true);
    ASSERT_TRUE(s.startApp());
    s.run(u"xsetroot"_s, {u"-solid"_s, u"#8090a0"_s});  // so that the island's black stands out
    const QString island = s.waitForWindow(kIsland);
    ASSERT_FALSE(island.isEmpty()) << "no island window";
    const QRect screen(0, 0, 1440, 900);
    const int middle = screen.center().x() + 1;
    // How wide the island is now, at `y` under the top edge.
    auto widthAt = [&](int y) { return blackWidth(s.screenshot(), middle, y); };
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return widthAt(4) >= 170; })) << "the island is not drawn";
    const int rest = widthAt(4);
    EXPECT_LE(rest, 200) << "at rest the island is a small shape";
    EXPECT_EQ(s.property(island, u"_NET_WM_WINDOW_TYPE"_s).contains(u"DOCK"_s), true);
    s.keep(s.screenshot(), u"island-rest"_s);

    // Point at it: it grows a little (peek).
    s.movePointer(QPoint(middle, 120));
    nudgePointer(s, 0, -110);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return widthAt(4) > rest + 8; }))
        << "pointing at the island did not make it peek";
    // A click opens it: the overview says that nothing is playing.
    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    EXPECT_TRUE(s.waitForText(QRect(middle - 400, 0, 800, 340), u"Not playing"_s))
        << "a click did not open the island on its overview";
    EXPECT_GT(widthAt(60), 400) << "the open island should be wide";
    s.keep(s.screenshot(), u"island-open"_s);

    // Moving away closes it.
    nudgePointer(s, 0, 500);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return widthAt(60) == 0 && widthAt(4) <= rest + 2; }))
        << "the island did not close when the pointer left";

    // A click the moment the pointer arrives, before the island has peeked, opens it too.
    nudgePointer(s, 0, -500);
    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return widthAt(60) > 400; }))
        << "a click on arrival did not open the island";
}

namespace {

/// Starts a private desktop with the island on and xfce4-panel's task list along the top edge,
/// 36 pixels, and waits until the bar stands there with its band reserved; fails the case when
/// it does not come.
void startBelowATopTaskBar(e2e::Session& s) {
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::island, true);
    ASSERT_TRUE(
        s.startXfcePanel(6, 36, u"<property name=\"plugin-1\" type=\"string\" value=\"tasklist\"/>"_s));
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return barBottomAtTheTop(s) >= 30 && s.workArea().top() >= 30; }, 30000))
        << "xfce4-panel did not come up; the work area starts at " << s.workArea().top();
}

}  // namespace

// A task bar along the top edge (xfce4-panel's task list) keeps its band: the island hangs
// below it, not over the bar's middle, and opens from there when pointed at and clicked.
TEST(E2EIsland, HangsBelowATaskBarAlongTheTop) {
    e2e::Session s;
    ASSERT_NO_FATAL_FAILURE(startBelowATopTaskBar(s));
    const int below = s.workArea().top();  // the first row under the bar's band
    ASSERT_TRUE(s.startApp());
    EXPECT_TRUE(islandAtRest(s, kIslandMiddle, below)) << "no island resting under the bar";
    const QImage shot = s.screenshot();
    s.keep(shot, u"island-below-top-bar"_s);
    for (int y = 2; y < below - 2; y += 4)
        EXPECT_EQ(blackWidth(shot, kIslandMiddle, y), 0) << "the island covers the bar's row " << y;
    EXPECT_TRUE(openIsland(s, kIslandMiddle, u"Not playing"_s, QRect(0, below, 1440, 900 - below)))
        << "the island did not open from under the bar";
    s.keep(s.screenshot(), u"island-open-below-top-bar"_s);
}

namespace {

/// No row of the island in the band from the top edge down to `below`, as a person sees it.
bool bandClear(e2e::Session& s, int below) {
    const QImage shot = s.screenshot();
    for (int y = 2; y < below - 2; y += 4)
        if (blackWidth(shot, kIslandMiddle, y) != 0) return false;
    return true;
}

}  // namespace

// A task bar along the top that keeps no band of the work area (its struts turned off) still
// holds the island below it, and made taller, without the window list or the work area
// changing, it takes the island down with it.
TEST(E2EIsland, HangsBelowATopBarThatKeepsNoBandAndFollowsItAsItGrows) {
    e2e::Session s;
    ASSERT_NO_FATAL_FAILURE(startBelowATopTaskBar(s));
    s.setXfcePanel(u"disable-struts"_s, u"bool"_s, u"true"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() == 0; }))
        << "the bar still reserves its band: the work area starts at " << s.workArea().top();
    const int first = barBottomAtTheTop(s);
    ASSERT_TRUE(s.startApp());
    EXPECT_TRUE(islandAtRest(s, kIslandMiddle, first)) << "no island resting under the bar";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return bandClear(s, first); })) << "the island covers the bar";
    // Settled: what our own start set off is over before the bar changes.
    EXPECT_TRUE(e2e::Session::staysTrue([&] {
        return blackWidth(s.screenshot(), kIslandMiddle, first + 4) >= 170;
    })) << "the island left its place under a bar that stood still";

    s.setXfcePanel(u"size"_s, u"uint"_s, u"52"_s);
    int grown = 0;
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return (grown = barBottomAtTheTop(s)) >= 50; }))
        << "the bar did not grow";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return bandClear(s, grown); }))
        << "the island stayed over the grown bar";
    EXPECT_TRUE(islandAtRest(s, kIslandMiddle, grown)) << "no island resting under the grown bar";
    s.keep(s.screenshot(), u"island-below-grown-bar"_s);
}

// A bar along the top that hides itself holds only the thin line it keeps at the edge: the island
// hangs just below that line, also when the application started while the bar was popped out.
TEST(E2EIsland, HangsBelowTheLineOfATopBarThatHidesItself) {
    e2e::Session s;
    ASSERT_NO_FATAL_FAILURE(startBelowATopTaskBar(s));
    s.setXfcePanel(u"autohide-behavior"_s, u"uint"_s, u"2"_s);
    int line = 0;
    const auto lineShown = [&] {
        const QRect shown = e2e::hiddenBarLineAtTheTop(s);
        line = shown.isEmpty() ? 0 : shown.bottom() + 1;
        return line > 0;
    };
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return lineShown() && s.workArea().top() == 0; }))
        << "the bar did not hide";
    s.run(u"xdotool"_s, {u"mousemove"_s, u"720"_s, u"0"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return barBottomAtTheTop(s) >= 30; }))
        << "the bar did not pop out with the pointer at the edge";
    ASSERT_TRUE(s.startApp());
    s.run(u"xdotool"_s, {u"mousemove"_s, u"720"_s, u"500"_s});
    ASSERT_TRUE(e2e::Session::waitUntil(lineShown)) << "the bar did not hide when the pointer left";
    EXPECT_TRUE(islandAtRest(s, kIslandMiddle, line)) << "no island resting under the bar's line";
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return blackWidth(s.screenshot(), kIslandMiddle, line + 1) >= 170;
    })) << "the island does not reach up to the bar's line";
    s.keep(s.screenshot(), u"island-below-hidden-bar"_s);

    // Out again under the pointer, the bar shows its buttons: the island, kept above windows,
    // steps down below it for as long as it is out, and goes back up once it hides.
    s.run(u"xdotool"_s, {u"mousemove"_s, u"720"_s, u"0"_s});
    int out = 0;
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return (out = barBottomAtTheTop(s)) >= 30; }))
        << "the bar did not pop out again";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return bandClear(s, out); }))
        << "the island covers the buttons of the popped-out bar";
    EXPECT_TRUE(islandAtRest(s, kIslandMiddle, out)) << "no island resting under the popped-out bar";
    s.keep(s.screenshot(), u"island-below-popped-out-bar"_s);
    s.run(u"xdotool"_s, {u"mousemove"_s, u"720"_s, u"500"_s});
    ASSERT_TRUE(e2e::Session::waitUntil(lineShown)) << "the bar did not hide again";
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return blackWidth(s.screenshot(), kIslandMiddle, line + 1) >= 170;
    })) << "the island did not go back up to the bar's line";
}

// Kept showing in full-screen apps, the island over a full-screen window hangs from the very
// top edge: the task bar along the top is under that window, and the island is not left
// hanging in the air where the bar would be. Out of full screen it goes back below the bar.
TEST(E2EIsland, OverAFullScreenWindowItHangsFromTheEdgeNotBelowAHiddenTopBar) {
    e2e::Session s;
    ASSERT_NO_FATAL_FAILURE(startBelowATopTaskBar(s));
    s.settings().set(u"island.fullScreen"_s, u"show"_s);
    const int below = s.workArea().top();
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(islandAtRest(s, kIslandMiddle, below)) << "no island resting under the bar";

    const QString title = u"full screen"_s;
    s.launch(u"xterm"_s, {u"-bg"_s, u"#d0d0d0"_s, u"-fg"_s, u"#303030"_s, u"-T"_s, title});
    const QString term = s.waitForWindow(title);
    ASSERT_FALSE(term.isEmpty()) << "no xterm";
    ASSERT_TRUE(s.activate(term));
    s.run(u"wmctrl"_s, {u"-r"_s, title, u"-b"_s, u"add,fullscreen"_s});
    const auto grey = [](QRgb c) { return qAbs(qRed(c) - 0xd0) < 8 && qAbs(qBlue(c) - 0xd0) < 8; };
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const QImage shot = s.screenshot();
        return s.geometry(term).size() == QSize(1440, 900) && grey(shot.pixel(2, 2)) &&
               grey(shot.pixel(kIslandMiddle - 200, 4));
    })) << "the terminal did not go full screen over the bar";
    EXPECT_TRUE(islandAtRest(s, kIslandMiddle)) << "no island at the top edge of the full-screen window";
    s.keep(s.screenshot(), u"island-full-screen-top-bar"_s);

    s.run(u"wmctrl"_s, {u"-r"_s, title, u"-b"_s, u"remove,fullscreen"_s});
    EXPECT_TRUE(islandAtRest(s, kIslandMiddle, below)) << "the island did not go back below the bar";
}

// The island hangs over the menu-bar strip, and a click on the strip (the window manager
// raises what is clicked) leaves it there: after the panel was opened from the status item and
// closed with Escape or a second click, also on another desktop, and after a click on the
// strip beside the item, the notch is drawn over the strip again.
TEST(E2EIsland, TheNotchStaysOverTheStripAfterTheStripWasClicked) {
    e2e::Session s;
    ASSERT_TRUE(startWithIsland(s)) << "no island resting at the top centre";
    const QString panel = u"Quillmar"_s;
    auto notchDrawn = [&] {
        return e2e::Session::waitUntil([&] {
            const int width = blackWidth(s.screenshot(), kIslandMiddle, 4);
            return width >= 170 && width <= 200;
        });
    };
    const struct {
        const char* how;
        bool escape;
        int desktop;
    } ways[] = {
        {"closed with Escape", true, 0},
        {"closed with a second click", false, 0},
        {"closed with Escape on the second desktop", true, 1},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        if (s.property({}, u"_NET_CURRENT_DESKTOP"_s).section(u'=', 1).trimmed().toInt() != way.desktop) {
            s.run(u"xdotool"_s, {u"set_desktop"_s, QString::number(way.desktop)});
            ASSERT_TRUE(e2e::Session::waitUntil([&] {
                return s.property({}, u"_NET_CURRENT_DESKTOP"_s).contains(u"= %1"_s.arg(way.desktop));
            }));
            ASSERT_TRUE(notchDrawn()) << "no notch on this desktop";
        }
        // Clicks just after the panel closed are taken as part of the closing one: a person
        // whose click opened nothing clicks again.
        ASSERT_TRUE(e2e::Session::waitUntil([&] {
            s.clickStatusItem();
            return !s.waitForWindow(panel, 5000).isEmpty();
        })) << "a click on the status item opened no panel";
        if (way.escape)
            s.key(u"Escape"_s);
        else
            s.clickStatusItem();
        ASSERT_TRUE(s.waitForNoWindow(panel)) << "the panel did not close";
        EXPECT_TRUE(notchDrawn()) << "the notch is not drawn after the panel closed";
    }
    s.click(QPoint(200, 12));
    EXPECT_TRUE(notchDrawn()) << "the notch is not drawn after a click on the strip";
    s.keep(s.screenshot(), u"island-after-strip-clicks"_s);
}

// At twice the scale on a small screen (720x450 points) the island's window spans most of the
// strip; at rest it still leaves the status item to the pointer, with a compositor and without.
TEST(E2EIsland, AtTwiceTheScaleTheRestingIslandLeavesTheStatusItemClear) {
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        e2e::SessionOptions options;
        options.scale = 2;
        e2e::Session s(options);
        ASSERT_TRUE(s.start());
        if (composited) s.launch(u"xcompmgr"_s, {u"-c"_s});
        s.setFeature(FeatureID::island, true);
        ASSERT_TRUE(s.startApp());
        ASSERT_FALSE(s.waitForWindow(u"Quillmar island"_s, 15000).isEmpty()) << "no island";
        const QRect strip = s.geometry(s.statusItemWindow());
        const QRect island = s.geometry(s.window(u"Quillmar island"_s));
        // The item sits 12 points in from the strip's right end: 24 pixels here.
        const QPoint item(strip.right() - 40, strip.center().y());
        ASSERT_TRUE(island.contains(item)) << "the island's window no longer spans the item: nothing to show";
        // Clicks just after the start can go by before the strip takes them: a person clicks again.
        EXPECT_TRUE(e2e::Session::waitUntil(
            [&] {
                s.click(item);
                return !s.waitForWindow(u"Quillmar"_s, 3000).isEmpty();
            },
            20000))
            << "a click on the status item opened no panel";
        s.keep(s.screenshot(), composited ? u"island-2x-composited"_s : u"island-2x"_s);
    }
}

// The camera mirror's shortcut opens a small window in the top-right corner that floats above
// the others without taking the keyboard and says there is no camera here; the shortcut
// closes it again, and it comes back where the user dragged it.
TEST(E2EIsland, CameraMirrorFloatsWithoutTakingTheKeyboardAndSaysThereIsNoCamera) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::cameraPreview, true);
    ShortcutStore(s.settings()).set(Shortcut{8, 0x1000 | 0x800, u"C"_s}, ShortcutAction::cameraPreview);
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal term = s.openTerminal(u"typing here"_s);
    ASSERT_TRUE(s.activate(term.window));

    auto shown = [&] { return !s.window(kMirror).isEmpty(); };
    ASSERT_TRUE(s.keyUntil(u"ctrl+alt+c"_s, shown)) << "the shortcut opened no camera mirror";
    const QString mirror = s.window(kMirror);
    QRect g = s.geometry(mirror);
    const QRect area = s.workArea();
    EXPECT_EQ(g.size(), QSize(320, 240));
    EXPECT_EQ(g.right(), area.right() - 24);
    EXPECT_EQ(g.top(), area.top() + 24);
    EXPECT_TRUE(s.waitForText(g, u"Connect a camera"_s)) << "the mirror should say why it shows no picture";
    const QString state = s.property(mirror, u"_NET_WM_STATE"_s);
    EXPECT_TRUE(state.contains(u"_NET_WM_STATE_ABOVE"_s)) << state.toStdString();
    EXPECT_TRUE(s.property(mirror, u"_NET_WM_DESKTOP"_s).contains(u"4294967295"_s)) << "not on every desktop";

    // Typing goes on in the terminal.
    EXPECT_EQ(s.activeWindow(), term.window);
    s.type(u"still here\n"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        QFile f(term.file);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("still here");
    })) << "the mirror took the keyboard";

    // Dragged by its middle, fast (the whole drag reaching it at once), closed and opened
    // again: it is where it was left.
    s.dragInOneBurst(g.center(), g.center() - QPoint(500, -200));
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(mirror).left() < g.left() - 400; }))
        << "dragging the mirror did not move it";
    const QRect moved = s.geometry(mirror);
    s.key(u"ctrl+alt+c"_s);
    ASSERT_TRUE(s.waitForNoWindow(kMirror)) << "the shortcut did not close the mirror";
    ASSERT_TRUE(s.keyUntil(u"ctrl+alt+c"_s, shown));
    g = s.geometry(s.window(kMirror));
    EXPECT_EQ(g, moved);
    s.keep(s.screenshot(), u"island-camera-mirror"_s);
}

// On two displays the island hangs from the main one only (the other has no notch and was
// not chosen), and pointing at it and clicking opens it there alone.
TEST(E2EIsland, OnTwoDisplaysTheMainOneHasTheIsland) {
    e2e::SessionOptions options;
    options.server = e2e::SessionOptions::Server::twoOutputs;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::island, true);
    ASSERT_TRUE(s.startApp());
    const QRect main(0, 0, 1600, 900), other(1600, 0, 1280, 1024);
    const int middle = main.center().x() + 1, otherMiddle = other.center().x() + 1;
    ASSERT_TRUE(islandAtRest(s, middle)) << "no island resting on the main display";
    EXPECT_EQ(blackWidth(s.screenshot(), otherMiddle, 4), 0) << "an island on the other display";
    EXPECT_TRUE(openIsland(s, middle, u"Not playing"_s, main)) << "the island did not open";
    const QImage open = s.screenshot();
    EXPECT_GT(blackWidth(open, middle, 60), 400);
    EXPECT_EQ(blackWidth(open, otherMiddle, 60), 0);
    s.keep(open, u"island-two-displays"_s);
}

// A display that moves (here: the other display put to its left) keeps its island, and the
// island stays on every desktop and out of the task lists: after switching to another
// desktop it still hangs from that display's top centre.
TEST(E2EIsland, AfterADisplayMovesTheIslandIsOnEveryDesktop) {
    e2e::SessionOptions options;
    options.server = e2e::SessionOptions::Server::twoOutputs;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::island, true);
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(islandAtRest(s, 801)) << "no island resting on the main display";
    s.run(u"xrandr"_s, {u"--output"_s, u"DUMMY1"_s, u"--pos"_s, u"0x0"_s, u"--output"_s, u"DUMMY0"_s,
                        u"--pos"_s, u"1280x0"_s});
    const int middle = 1280 + 801;
    ASSERT_TRUE(islandAtRest(s, middle)) << "the island did not follow its display";
    const QString island = s.window(kIsland);
    ASSERT_FALSE(island.isEmpty());
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return s.property(island, u"_NET_WM_DESKTOP"_s).contains(u"4294967295"_s);
    })) << s.property(island, u"_NET_WM_DESKTOP"_s).toStdString();
    EXPECT_TRUE(s.property(island, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s))
        << s.property(island, u"_NET_WM_STATE"_s).toStdString();
    s.run(u"xdotool"_s, {u"set_desktop"_s, u"1"_s});
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return s.property({}, u"_NET_CURRENT_DESKTOP"_s).contains(u"= 1"_s); }));
    EXPECT_TRUE(islandAtRest(s, middle)) << "no island on the second desktop";
    s.keep(s.screenshot(), u"island-moved-display-desktop-2"_s);
}

// The microphone tile turns the microphone to the opposite of what it shows, which is what
// the sound server says: after a mute made elsewhere, one press opens the microphone and the
// HUD says so, a second mutes it again.
TEST(E2EIsland, TheMicTileAgreesWithTheSoundServerAfterAMuteMadeElsewhere) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::island, true);
    s.setFeature(FeatureID::micTools, true);
    s.settings().set(u"island.lastSection"_s, u"controls"_s);
    ASSERT_TRUE(s.startApp() && islandAtRest(s, kIslandMiddle));
    const auto muted = [&] {
        return s.run(u"pactl"_s, {u"get-source-mute"_s, u"microphone"_s}).contains(u"yes"_s);
    };
    s.run(u"pactl"_s, {u"set-source-mute"_s, u"microphone"_s, u"1"_s});
    ASSERT_TRUE(e2e::Session::waitUntil(muted));
    ASSERT_TRUE(openIsland(s, kIslandMiddle, u"Lock"_s)) << "the island did not open on its controls";
    // The microphone's round tile is the one before Lock; it is white while the microphone is off
    // (its small label is more than the text recognition reads reliably). Going left from Lock's
    // grey disc, level with the discs' middles, the first white is the microphone disc's right edge.
    const QPoint lock = s.waitForWord(QRect(kIslandMiddle - 300, 30, 600, 150), u"Lock"_s);
    ASSERT_FALSE(lock.isNull());
    const auto white = [](QRgb c) { return qRed(c) > 225 && qGreen(c) > 225 && qBlue(c) > 225; };
    QPoint tile;
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const QImage shot = s.screenshot();
        const int y = lock.y() - 42;
        for (int x = lock.x() - 15; x > std::max(0, lock.x() - 160); --x)
            if (white(shot.pixel(x, y))) {
                tile = QPoint(x - 27, y);
                return true;
            }
        return false;
    })) << "no white microphone tile left of Lock";
    const auto tileShowsMuted = [&] {
        return e2e::pixels::count(s.screenshot(), QRect(tile - QPoint(20, 20), QSize(40, 40)), white) > 600;
    };
    EXPECT_TRUE(e2e::Session::waitUntil(tileShowsMuted)) << "the tile does not show the server's mute";
    struct Step {
        bool mutedAfter;
        QString hud;
    };
    const Step steps[] = {{false, u"Microphone on"_s}, {true, u"Microphone muted"_s}};
    for (const Step& step : steps) {
        const QStringList before = s.appWindows();
        s.click(tile);
        const auto shots = s.glimpses([&](const QString& w) { return !before.contains(w); });
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return muted() == step.mutedAfter; }))
            << "the sound server was not changed to " << step.hud.toStdString();
        EXPECT_TRUE(std::any_of(shots.begin(), shots.end(),
                                [&](const QImage& shot) { return s.shows(shot, shot.rect(), step.hud); }))
            << "no HUD saying " << step.hud.toStdString() << " in " << shots.size() << " pictures";
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return tileShowsMuted() == step.mutedAfter; }))
            << "the tile does not follow the server after " << step.hud.toStdString();
    }
}

// The scratchpad's page of the island: with no notes it says so, and its "Open Scratchpad"
// button closes the island and opens the scratchpad window.
TEST(E2EIsland, ScratchpadPageOpensTheScratchpad) {
    e2e::Session s;
    ASSERT_TRUE(startWithIsland(s, {{u"island.lastSection"_s, u"scratchpad"_s}}));
    const int middle = kIslandMiddle;
    ASSERT_TRUE(openIsland(s, middle, u"Your scratchpad is empty"_s))
        << "the island did not show its scratchpad";
    const QRect page(middle - 280, 30, 560, 150);
    s.keep(s.screenshot(), u"island-scratchpad"_s);
    const QPoint open = s.findWord(page, u"Scratchpad"_s);
    ASSERT_FALSE(open.isNull()) << "no \"Open Scratchpad\" button";
    s.run(u"xdotool"_s, {u"mousemove_relative"_s, u"--sync"_s, u"--"_s, QString::number(open.x() - middle),
                         QString::number(open.y() - 10)});
    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    // Titled "Scratchpad", or "Scratchpad — " and the note's title.
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return !s.run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Scratchpad"_s})
                    .isEmpty();
    })) << "no scratchpad window";
}

// The gear at the open island's top right closes the island and opens the settings window on
// the island's own page.
TEST(E2EIsland, TheGearOpensTheIslandsSettings) {
    e2e::Session s;
    ASSERT_TRUE(startWithIsland(s));
    const int middle = kIslandMiddle;
    ASSERT_TRUE(openIsland(s, middle, u"Not playing"_s)) << "the island did not open";
    // The gear is the last thing in the top row, 16 points in from the island's right edge.
    const QImage open = s.screenshot();
    int right = middle + 400;
    while (right > middle && !dark(open.pixel(right, 40))) --right;
    ASSERT_GT(right, middle + 250) << "the open island should be wide";
    const QPoint gear(right - 28, 15);
    s.keep(open, u"island-gear"_s);
    // Reached from inside the island, as a hand moves there, and clicked.
    const QPoint at = pointerAt(s);
    nudgePointer(s, gear.x() - at.x(), gear.y() - at.y());
    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    const QString settings = s.waitForWindow(u"Quillmar Settings"_s);
    ASSERT_FALSE(settings.isEmpty()) << "the gear opened no settings window";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 60) == 0; }))
        << "the island stayed open";
    const QRect g = s.geometry(settings);
    EXPECT_TRUE(s.waitForText(QRect(g.left() + 300, g.top(), g.width() - 300, 120), u"Island"_s))
        << "the settings window is not on the island's page";
    s.keep(s.screenshot(), u"island-gear-settings"_s);
}

// The island's settings say for each display where the island shows on it, in this desktop's
// words: a display here has no camera housing, so it hangs from the middle of the top edge.
TEST(E2EIsland, TheSettingsSayWhereTheIslandShowsOnTheDisplay) {
    e2e::Session s;
    ASSERT_TRUE(startWithIsland(s));
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.id.isEmpty()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Island"_s));
    EXPECT_TRUE(s.waitForText(w.inspector, u"Main display, island at the top center"_s))
        << s.readScreen(w.inspector).toStdString();
    s.keep(s.screenshot(), u"island-settings-displays"_s);
}

// A window made full screen covers the island unless the user chose to keep showing it in
// full-screen apps; then the island hangs over the full-screen window.
TEST(E2EIsland, OverAFullScreenWindowTheIslandHidesOrStaysAsChosen) {
    struct Case {
        QString choice;
        bool shows;
    };
    for (const Case& c : {Case{u"hide"_s, false}, Case{u"show"_s, true}}) {
        SCOPED_TRACE(c.choice.toStdString());
        e2e::Session s;
        ASSERT_TRUE(startWithIsland(s, {{u"island.fullScreen"_s, c.choice}}));
        const QString title = u"full screen"_s;
        s.launch(u"xterm"_s, {u"-bg"_s, u"#d0d0d0"_s, u"-fg"_s, u"#303030"_s, u"-T"_s, title});
        const QString term = s.waitForWindow(title);
        ASSERT_FALSE(term.isEmpty()) << "no xterm";
        ASSERT_TRUE(s.activate(term));
        s.run(u"wmctrl"_s, {u"-r"_s, title, u"-b"_s, u"add,fullscreen"_s});
        // The terminal's grey reaches the top corners: it covers the whole display.
        const auto grey = [](QRgb c) { return qAbs(qRed(c) - 0xd0) < 8 && qAbs(qBlue(c) - 0xd0) < 8; };
        ASSERT_TRUE(e2e::Session::waitUntil([&] {
            const QImage shot = s.screenshot();
            return s.geometry(term).size() == QSize(1440, 900) && grey(shot.pixel(2, 2)) &&
                   grey(shot.pixel(1437, 2)) && grey(shot.pixel(kIslandMiddle - 200, 4));
        })) << "the terminal did not go full screen";
        const int width = blackWidth(s.screenshot(), kIslandMiddle, 4);
        if (c.shows)
            EXPECT_TRUE(width >= 170 && width <= 200) << "no island over the full-screen window: " << width;
        else
            EXPECT_EQ(width, 0) << "the island shows over the full-screen window";
        s.keep(s.screenshot(), u"island-full-screen-"_s + c.choice);
        if (c.shows) {
            // Still there after another window had the keyboard and the full-screen one has it again.
            const e2e::Terminal other = s.openTerminal(u"another"_s);
            ASSERT_TRUE(s.activate(other.window));
            ASSERT_TRUE(s.activate(term));
            EXPECT_TRUE(islandAtRest(s, kIslandMiddle)) << "the island went under the full-screen window";
        }
    }
}

// The coding agents' page of the island says when there is nothing to show yet.
TEST(E2EIsland, AgentsPageSaysWhenNoAgentIsUsed) {
    e2e::Session s;
    ASSERT_TRUE(startWithIsland(s, {{u"island.lastSection"_s, u"aiAgents"_s}}));
    EXPECT_TRUE(openIsland(s, kIslandMiddle, u"No coding agents yet"_s))
        << "the island did not show its agents page";
    s.keep(s.screenshot(), u"island-agents"_s);
}

// A file dragged out of another program and let go over the island lands in its tray: the
// island turns into a drop target while the drag passes over it, then opens on the tray with
// the file in it.
TEST(E2EIsland, AFileDraggedOntoTheIslandLandsInTheTray) {
    e2e::Session s;
    // The shelf comes up beside a drag of a file wherever the drag is recognised, over the
    // island's words too: this case is about the island alone.
    ASSERT_TRUE(startWithIsland(s, {}, {FeatureID::shelf}));
    const int middle = kIslandMiddle;
    const int rest = blackWidth(s.screenshot(), middle, 4);
    const QString file = s.homePath(u"Documents/minutes.txt"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("Thursday's minutes\n") > 0);
    }
    const QString source = s.openFileSource(u"file source"_s, file);
    ASSERT_FALSE(source.isEmpty());
    const QRect from = s.geometry(source);

    // Pressed on the file and moved up to the island in small steps, as a hand drags.
    s.movePointer(from.center());
    s.run(u"xdotool"_s, {u"mousedown"_s, u"1"_s});
    const QPoint target(middle, 6);
    QPoint at = from.center();
    for (int step = 1; step <= 24; ++step) {
        const QPoint next = from.center() + (target - from.center()) * step / 24;
        nudgePointer(s, next.x() - at.x(), next.y() - at.y());
        at = next;
    }
    const bool becameTarget =
        e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 4) > rest + 40; });
    s.keep(s.screenshot(), u"island-drop-target"_s);
    EXPECT_TRUE(becameTarget) << "the island did not become a drop target under the drag";
    // The island grew under a pointer at rest: the drag finds it on a next move, and a move
    // that reaches the dragging program before the island's drop view is in place finds the
    // window that was there, so the hand moves on a little until the island answers. A person
    // lets go once it says it takes the file; before its answer reaches the dragging program,
    // that program would cancel the drop. The invitation's first words tell it from the
    // resting "Drop to hold in the island"; they are read on the left half, away from the
    // drag's icon at the pointer.
    const QRect tray(middle - 280, 30, 560, 150);
    const QRect invitation(middle - 280, 30, 280, 150);
    int nudge = 0;
    const bool invited = e2e::Session::waitUntil([&] {
        nudgePointer(s, nudge++ % 2 ? -1 : 1, 0);
        return s.shows(s.screenshot(), invitation, u"Let go to"_s);
    });
    s.keep(s.screenshot(), u"island-drop-invited"_s);
    s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    EXPECT_TRUE(invited) << "the island does not take the file: " << s.readScreen(tray).toStdString();
    // The file's name under its icon, light on the island's black: read as such.
    EXPECT_FALSE(s.waitForWord(tray, u"minutes.txt"_s).isNull())
        << "the dropped file is not in the island's tray: " << s.readScreen(tray).toStdString();
    s.keep(s.screenshot(), u"island-tray-dropped"_s);
}

// A download under way in the downloads folder shows beside the island (it widens), and when
// it finishes a green tick flashes there for a few seconds.
TEST(E2EIsland, ADownloadShowsBesideTheIslandAndFlashesWhenDone) {
    e2e::Session s;
    ASSERT_TRUE(QDir().mkpath(s.homePath(u"Downloads"_s)));
    ASSERT_TRUE(startWithIsland(s, {{u"island.downloads.enabled"_s, true}}));
    const int middle = kIslandMiddle;
    const auto green = [](QRgb c) { return qGreen(c) > 150 && qRed(c) < 140 && qBlue(c) < 160; };
    const QRect beside(middle - 250, 0, 500, 32);
    ASSERT_EQ(e2e::pixels::count(s.screenshot(), beside, green), 0);

    const int rest = blackWidth(s.screenshot(), middle, 4);
    const QString partial = s.homePath(u"Downloads/report.pdf.crdownload"_s);
    const auto append = [&] {
        QFile f(partial);
        return f.open(QIODevice::Append) && f.write(QByteArray(64 * 1024, 'x')) > 0;
    };
    ASSERT_TRUE(append());
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        append();
        return blackWidth(s.screenshot(), middle, 4) > rest + 20;
    })) << "the download under way does not show";
    s.keep(s.screenshot(), u"island-downloading"_s);
    // Its size is unknown, so the right ear shows an ellipsis whose dots light up in turn: the
    // brightest point of the ear moves along the dots.
    const int depth = islandDepth(s.screenshot(), middle);
    const QRect ear(middle + 100, depth / 2 - 5, 52, 10);
    int leftmost = ear.right(), rightmost = ear.left();
    QElapsedTimer watching;
    watching.start();
    while (watching.elapsed() < 4000 && rightmost - leftmost < 6) {
        const QImage shot = s.screenshot();
        QPoint brightest;
        int best = 60;
        for (int y = ear.top(); y <= ear.bottom(); ++y)
            for (int x = ear.left(); x <= ear.right(); ++x)
                if (qGray(shot.pixel(x, y)) > best) {
                    best = qGray(shot.pixel(x, y));
                    brightest = QPoint(x, y);
                }
        if (best > 60) {
            leftmost = std::min(leftmost, brightest.x());
            rightmost = std::max(rightmost, brightest.x());
        }
    }
    EXPECT_GE(rightmost - leftmost, 6) << "the ellipsis of a download of unknown size stands still";
    ASSERT_TRUE(QFile::rename(partial, s.homePath(u"Downloads/report.pdf"_s)));
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return e2e::pixels::count(s.screenshot(), beside, green) > 20;
    })) << "no green tick when the download finished";
    s.keep(s.screenshot(), u"island-download-flash"_s);
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return e2e::pixels::count(s.screenshot(), beside, green) == 0; }, 15000))
        << "the tick stayed";
}

// A song paused after a while of steady playing (in which the player says nothing) stays
// beside the island a few seconds more, then the island is small again.
TEST(E2EIsland, APausedSongStaysBesideTheIslandForAFewSeconds) {
    e2e::Session s;
    ASSERT_TRUE(startWithIsland(s));
    const int middle = kIslandMiddle;
    const int rest = blackWidth(s.screenshot(), middle, 4);
    const auto songShows = [&] { return blackWidth(s.screenshot(), middle, 4) > rest + 60; };
    const QString connection = u"e2e-player"_s;
    QDBusConnection::disconnectFromBus(connection);  // one an earlier case left on failing
    {
        test::MediaPlayer player(
            QDBusConnection::connectToBus(s.environment().value(u"DBUS_SESSION_BUS_ADDRESS"_s), connection),
            u"e2eplayer"_s);
        ASSERT_TRUE(player.start());
        ASSERT_TRUE(e2e::Session::waitUntil(songShows, 20000)) << "the song playing does not show";
        QElapsedTimer playing;
        playing.start();
        e2e::Session::waitUntil([&] { return playing.elapsed() >= 12000 || !songShows(); }, 20000);
        ASSERT_GE(playing.elapsed(), 12000) << "the song left while it played";
        s.keep(s.screenshot(), u"island-song-playing"_s);

        player.setPlaying(false);
        QElapsedTimer paused;
        paused.start();
        e2e::Session::waitUntil([&] { return paused.elapsed() >= 5000 || !songShows(); }, 10000);
        EXPECT_GE(paused.elapsed(), 5000) << "the paused song left after " << paused.elapsed() << " ms";
        s.keep(s.screenshot(), u"island-song-paused"_s);
        // The grace period is 8 s; a busy machine may show the end late, never early.
        EXPECT_TRUE(
            e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 4) <= rest + 8; }, 20000))
            << "the paused song still shows " << paused.elapsed() << " ms after the pause";
    }
    QDBusConnection::disconnectFromBus(connection);
}

// While a song plays, the bars in the collapsed island's right ear keep moving, with a
// compositor and without; paused, they stand still and dimmed (no frame of the moving bars is
// left over them); opened, the island shows the song's page, and closed again the bars move on.
TEST(E2EIsland, ASongsBarsMoveWhileItPlaysAndStandStillWhenPaused) {
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "under a compositor" : "without a compositor");
        e2e::Session s;
        ASSERT_TRUE(s.start());
        if (composited) s.launch(u"xcompmgr"_s, {u"-c"_s});
        s.setFeature(FeatureID::island, true);
        ASSERT_TRUE(s.startApp() && islandAtRest(s, kIslandMiddle));
        const int middle = kIslandMiddle;
        const int rest = blackWidth(s.screenshot(), middle, 4);
        // The right ear, where the bars stand at the right end of the widened pill.
        const QRect ear(middle + 100, 4, 60, 24);
        const auto bright = [&](const QImage& shot, int above) {
            return e2e::pixels::count(shot, ear, [above](QRgb p) { return qGray(p) > above; });
        };
        // Pictures of the ear that differ from the one before, up to `wanted` of them.
        const auto changes = [&](int wanted) {
            QImage last = s.screenshot();
            int changed = 0;
            e2e::Session::waitUntil(
                [&] {
                    const QImage now = s.screenshot();
                    if (e2e::pixels::differ(last, now, ear, 0.01)) ++changed;
                    last = now;
                    return changed >= wanted;
                },
                15000);
            return changed;
        };
        const QString connection = u"e2e-player"_s;
        QDBusConnection::disconnectFromBus(connection);  // one an earlier case left on failing
        {
            test::MediaPlayer player(QDBusConnection::connectToBus(
                                         s.environment().value(u"DBUS_SESSION_BUS_ADDRESS"_s), connection),
                                     u"e2eplayer"_s);
            ASSERT_TRUE(player.start());
            ASSERT_TRUE(e2e::Session::waitUntil(
                [&] { return blackWidth(s.screenshot(), middle, 4) > rest + 60; }, 20000))
                << "the song playing does not show";
            EXPECT_GE(changes(6), 6) << "the bars beside the island do not move";
            EXPECT_TRUE(e2e::Session::waitUntil([&] { return bright(s.screenshot(), 200) > 8; }))
                << "no white bars in the right ear";
            s.keep(s.screenshot(), u"island-bars-moving"_s);

            ASSERT_TRUE(openIsland(s, middle, u"Afternoon"_s)) << "the island did not open on the song";
            nudgePointer(s, 0, 500);
            ASSERT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 60) == 0; }))
                << "the island did not close";
            EXPECT_GE(changes(4), 4) << "the bars stopped moving after the island opened and closed";

            player.setPlaying(false);
            // Still: the ear alike in every picture for half a second, the bars at their dimmed level,
            // all within the few seconds a paused song stays beside the island.
            QImage last = s.screenshot();
            QElapsedTimer still;
            still.start();
            bool songShows = true;
            EXPECT_TRUE(e2e::Session::waitUntil([&] {
                            const QImage now = s.screenshot();
                            songShows = blackWidth(now, middle, 4) > rest + 60;
                            if (e2e::pixels::differ(last, now, ear, 0.0) || bright(now, 200) > 0 ||
                                bright(now, 90) <= 8)
                                still.restart();
                            last = now;
                            return !songShows || still.elapsed() > 500;
                        }) &&
                        songShows)
                << "paused, the bars do not stand still and dimmed";
            s.keep(s.screenshot(), u"island-bars-paused"_s);
        }
        QDBusConnection::disconnectFromBus(connection);
    }
}

// The island is dark in both appearances, and what its pages hold reads on it in both: the
// downloads page's "Open folder" beside its recent files.
TEST(E2EIsland, TheDownloadsPageReadsInLightAndDark) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        SCOPED_TRACE(appearance.toStdString());
        e2e::Session s({.appearance = appearance});
        ASSERT_TRUE(QDir().mkpath(s.homePath(u"Downloads"_s)));
        QFile file(s.homePath(u"Downloads/report.pdf"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0);
        file.close();
        ASSERT_TRUE(startWithIsland(
            s, {{u"island.downloads.enabled"_s, true}, {u"island.lastSection"_s, u"downloads"_s}}));
        const int middle = kIslandMiddle;
        ASSERT_TRUE(openIsland(s, middle, u"report.pdf"_s)) << "the island did not show its downloads";
        const QRect page(middle - 280, 30, 560, 150);
        s.keep(s.screenshot(), u"island-downloads-"_s + appearance);
        // "Open folder" at the right of the "Recent" row: light letters on the black (it once
        // drew black on black in the light appearance), too dim and small for OCR to read.
        const auto lit = [](QRgb c) { return qRed(c) > 90 && qGreen(c) > 90 && qBlue(c) > 90; };
        const QRect openFolder(middle + 150, 40, 140, 22);
        EXPECT_GT(e2e::pixels::count(s.screenshot(), openFolder, lit), 40) << "no \"Open folder\" to see";
        // And the page's file tile: its icon and its name.
        EXPECT_GT(e2e::pixels::count(s.screenshot(), QRect(middle - 290, 75, 100, 70), lit), 100)
            << "no file to see";
    }
}

// The island's settings list the calendar files the user chose, each with a Remove button,
// and one more can be added there; a calendar removed is gone from the saved settings too.
TEST(E2EIsland, TheCalendarFilesAreListedAndRemovedInTheSettings) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString work = s.homePath(u"work.ics"_s);
    ASSERT_NO_FATAL_FAILURE(chooseAnEmptyCalendar(s, work));
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Island"_s));
    // Down the page to its calendar section, as a wheel does.
    s.movePointer(w.inspector.center());
    // Down the page until the calendar's Remove button and the Add button under it show.
    QPoint remove, add;
    for (int turn = 0; turn < 14 && add.isNull(); ++turn) {
        remove = s.findWord(w.inspector, u"Remove"_s);
        if (!remove.isNull())
            add = s.findWord(QRect(w.inspector.left(), remove.y() + 10, w.inspector.width(), 80), u"Add"_s);
        if (add.isNull()) s.run(u"xdotool"_s, {u"click"_s, u"--repeat"_s, u"2"_s, u"5"_s});
    }
    ASSERT_FALSE(remove.isNull()) << "no Remove button: " << s.readScreen(w.inspector).toStdString();
    EXPECT_FALSE(add.isNull()) << "no way to add calendars";
    s.keep(s.screenshot(), u"island-settings-calendars"_s);
    const QRect row(w.inspector.left(), remove.y() - 20, w.inspector.width(), 40);
    EXPECT_TRUE(s.shows(s.screenshot(), row, u"work.ics"_s))
        << "the chosen calendar is not listed: " << s.readScreen(row).toStdString();
    s.click(remove);
    // The page is built again without the row (and may scroll): down it once more to see.
    bool gone = false;
    for (int turn = 0; turn < 14 && !gone; ++turn) {
        gone = s.shows(s.screenshot(), w.inspector, u"No calendar files chosen"_s);
        if (!gone) s.run(u"xdotool"_s, {u"click"_s, u"--repeat"_s, u"2"_s, u"5"_s});
    }
    EXPECT_TRUE(gone) << "the removed calendar still shows";
    ASSERT_EQ(s.stopApp(), 0);
    DefaultsStore saved(s.homePath(u".config/Quillmar/com.quillmar.app.plist"_s));
    EXPECT_EQ(saved.stringArray(u"island.calendar.files"_s).value_or(QStringList{u"missing"_s}),
              QStringList{});
}

// Our own screenshots never show the island: an area shot of the top centre holds what lies
// behind it (the top panel and the desktop), and the island is back on the screen afterwards.
TEST(E2EIsland, OurScreenshotsLeaveTheIslandOut) {
    e2e::Session s;
    ASSERT_TRUE(startWithIsland(s));
    const int middle = kIslandMiddle;
    const QRect area(middle - 150, 0, 300, 60);

    ASSERT_TRUE(s.openCaptureSelector());
    s.drag(area.topLeft() + QPoint(0, 1), area.bottomRight() + QPoint(1, 1));
    const QDir desktop(s.homePath(u"Desktop"_s));
    QImage shot;
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const QStringList saved = desktop.entryList({u"*.png"_s}, QDir::Files);
        if (!saved.isEmpty()) shot = QImage(desktop.filePath(saved.first()));
        return !shot.isNull();
    })) << "no screenshot in the desktop folder";
    shot = shot.convertToFormat(QImage::Format_RGB32);
    s.keep(shot, u"island-left-out"_s);
    EXPECT_EQ(e2e::pixels::count(shot, shot.rect(), dark), 0) << "the island is in the screenshot";
    EXPECT_TRUE(islandAtRest(s, middle)) << "the island did not come back after the screenshot";
}

// When the calendar files the user chose can't be read, the island's calendar page says so
// and sends the user to the island's settings, where calendars are chosen.
TEST(E2EIsland, UnreadableCalendarsSendTheUserToTheIslandsSettings) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::island, true);
    s.settings().set(u"island.calendar.files"_s, QStringList{s.homePath(u"gone/work.ics"_s)});
    s.settings().set(u"island.lastSection"_s, u"calendar"_s);
    ASSERT_TRUE(s.startApp());
    const int middle = kIslandMiddle;
    ASSERT_TRUE(islandAtRest(s, middle));
    ASSERT_TRUE(openIsland(s, middle, u"Calendar access is off"_s)) << "the calendar page says nothing";
    const QRect page(middle - 280, 30, 560, 200);
    s.keep(s.screenshot(), u"island-calendar-unreadable"_s);
    const QPoint button = s.findWord(page, u"Settings"_s);
    ASSERT_FALSE(button.isNull()) << "no way to the settings: " << s.readScreen(page).toStdString();
    const QPoint at = pointerAt(s);
    nudgePointer(s, button.x() - at.x(), button.y() - at.y());
    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    const QString settings = s.waitForWindow(u"Quillmar Settings"_s);
    ASSERT_FALSE(settings.isEmpty()) << "the button opened no settings window";
    const QRect g = s.geometry(settings);
    EXPECT_TRUE(s.waitForText(QRect(g.left() + 300, g.top(), g.width() - 300, 120), u"Island"_s))
        << "the settings window is not on the island's page";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 60) == 0; }))
        << "the island stayed open over the settings";
}

// An island closed while it is still opening shrinks from the size it had reached: it never
// first jumps out to its full open size. (The close is a press outside it right after the
// click that opened it; a busy machine may take the press late, so the gesture is tried again.)
TEST(E2EIsland, AnIslandClosedWhileItOpensShrinksFromWhereItIs) {
    e2e::Session s;
    ASSERT_TRUE(startWithIsland(s));
    const int middle = kIslandMiddle;
    ASSERT_TRUE(openIsland(s, middle, u"Not playing"_s)) << "the island did not open";
    const int open = islandDepth(s.screenshot(), middle);
    ASSERT_GT(open, 150) << "the open island should hang deep";
    nudgePointer(s, 0, 500);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 60) == 0; }));
    int deepest = open;
    for (int attempt = 0; attempt < 4 && deepest >= open - 25; ++attempt) {
        // Back at rest, not on its way there (a peek is only a little wider).
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 4) <= 188; }));
        const int rest = blackWidth(s.screenshot(), middle, 4);
        s.movePointer(QPoint(middle, 120));
        nudgePointer(s, 0, -110);
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 4) > rest + 8; }))
            << "the island did not peek";
        const int peek = islandDepth(s.screenshot(), middle);
        // Click it open, and press beside it a moment later, as a hand that changed its mind.
        s.run(u"xdotool"_s, {u"click"_s, u"1"_s, u"sleep"_s, u"0.05"_s, u"mousemove_relative"_s, u"--"_s,
                             u"0"_s, u"400"_s, u"click"_s, u"1"_s});
        deepest = 0;
        QElapsedTimer watching;
        watching.start();
        while (watching.elapsed() < 1500) {
            const QImage shot = s.screenshot();
            deepest = std::max(deepest, islandDepth(shot, middle));
            if (deepest >= open - 2) {
                s.keep(shot, u"island-interrupted-jump"_s);
                break;
            }
        }
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return islandDepth(s.screenshot(), middle) <= peek; }))
            << "the island did not close";
    }
    EXPECT_LT(deepest, open - 25) << "closed while opening, the island first grew to its full size ("
                                  << deepest << " of " << open << " rows)";
}

// The open island's page arrives after the outline has started to grow and fades in through
// a blur (a person sees the black shape open, then the page appear softly): once the shape
// covers the page's place, its letters are dim for a moment before they are bright.
TEST(E2EIsland, TheOpenIslandsPageFadesInAsTheOutlineGrows) {
    e2e::Session s;
    ASSERT_TRUE(startWithIsland(s));
    const int middle = kIslandMiddle;
    ASSERT_TRUE(openIsland(s, middle, u"Not playing"_s)) << "the island did not open";
    const QRect page(middle - 240, 40, 480, 100);
    const auto lit = [](QRgb c) { return qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) > 150; };
    const auto faint = [](QRgb c) {
        const int v = std::max({qRed(c), qGreen(c), qBlue(c)});
        return v > 30 && v <= 150;
    };
    const int shownLit = e2e::pixels::count(s.screenshot(), page, lit);
    ASSERT_GT(shownLit, 60) << "the open page shows no text";
    nudgePointer(s, 0, 500);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 60) == 0; }));
    // The shape covers the page's place: deeper than it, and as wide just below it.
    const auto covered = [&](const QImage& shot) {
        return islandDepth(shot, middle) >= page.bottom() + 12 &&
               blackWidth(shot, middle, page.bottom() + 6) >= page.width();
    };
    std::vector<QImage> dim;
    int pictures = 0;
    for (int attempt = 0; attempt < 3 && dim.empty(); ++attempt) {
        // Back at rest, not on its way there (a peek is only a little wider).
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 4) <= 188; }));
        const int rest = blackWidth(s.screenshot(), middle, 4);
        s.movePointer(QPoint(middle, 120));
        nudgePointer(s, 0, -110);
        ASSERT_TRUE(
            e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 4) > rest + 8; }));
        s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
        QElapsedTimer watching;
        watching.start();
        while (watching.elapsed() < 1500) {
            const QImage shot = s.screenshot();
            ++pictures;
            if (!covered(shot)) continue;
            const int bright = e2e::pixels::count(shot, page, lit);
            if (bright >= shownLit * 9 / 10) break;
            if (bright < shownLit / 2 && e2e::pixels::count(shot, page, faint) > 40) dim.push_back(shot);
        }
        nudgePointer(s, 0, 500);
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 60) == 0; }));
    }
    for (size_t i = 0; i < dim.size(); ++i) s.keep(dim[i], u"island-page-arriving-"_s + QString::number(i));
    EXPECT_FALSE(dim.empty()) << "the page showed at full strength as soon as the island was open ("
                              << pictures << " pictures)";
}

// With motion reduced the island does not jump open: its outline eases there in a moment,
// passing through sizes between the peek and the open island.
TEST(E2EIsland, WithMotionReducedTheIslandEasesOpen) {
    e2e::Session s({.reduceMotion = true});
    ASSERT_TRUE(startWithIsland(s));
    const int middle = kIslandMiddle;
    ASSERT_TRUE(openIsland(s, middle, u"Not playing"_s)) << "the island did not open";
    const int open = islandDepth(s.screenshot(), middle);
    ASSERT_GT(open, 150) << "the open island should hang deep";
    nudgePointer(s, 0, 500);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 60) == 0; }));
    std::vector<int> between;
    for (int attempt = 0; attempt < 3 && between.empty(); ++attempt) {
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 4) <= 188; }));
        const int rest = blackWidth(s.screenshot(), middle, 4);
        s.movePointer(QPoint(middle, 120));
        nudgePointer(s, 0, -110);
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 4) > rest + 8; }))
            << "the island did not peek";
        const int peek = islandDepth(s.screenshot(), middle);
        s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
        QElapsedTimer watching;
        watching.start();
        while (watching.elapsed() < 1500) {
            const QImage shot = s.screenshot();
            const int depth = islandDepth(shot, middle);
            if (depth >= open - 2) break;
            if (depth > peek + 15 && depth < open - 15) {
                between.push_back(depth);
                s.keep(shot, u"island-easing-open"_s);
            }
        }
        nudgePointer(s, 0, 500);
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 60) == 0; }));
    }
    EXPECT_FALSE(between.empty()) << "the island jumped open";
}

// On a desktop without a calendar application the calendar page offers none to open: its
// date column holds the day and what is left of it, and no "Calendar" button that would do
// nothing.
TEST(E2EIsland, TheCalendarPageOffersNoCalendarAppWhereNoneIsInstalled) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString work = s.homePath(u"work.ics"_s);
    ASSERT_NO_FATAL_FAILURE(chooseAnEmptyCalendar(s, work));
    s.settings().set(u"island.lastSection"_s, u"calendar"_s);
    ASSERT_TRUE(s.startApp());
    const int middle = kIslandMiddle;
    ASSERT_TRUE(islandAtRest(s, middle));
    ASSERT_TRUE(openIsland(s, middle, u"Nothing else today"_s)) << "the calendar page shows no agenda";
    s.keep(s.screenshot(), u"island-calendar-no-app"_s);
    const QRect dateColumn(middle - 300, 30, 170, 200);
    EXPECT_TRUE(s.findWord(dateColumn, u"Calendar"_s).isNull())
        << "a Calendar button with no calendar application: " << s.readScreen(dateColumn).toStdString();
}

// A song starting to play widens the resting island smoothly to make room for it beside the
// notch: between the small island and the wide one a person sees it grow.
TEST(E2EIsland, ASongStartingWidensTheIslandSmoothly) {
    e2e::Session s;
    ASSERT_TRUE(startWithIsland(s));
    const int middle = kIslandMiddle;
    const int rest = blackSpan(s.screenshot(), middle, 4);
    const QString connection = u"e2e-player"_s;
    QDBusConnection::disconnectFromBus(connection);  // one an earlier case left on failing
    std::vector<int> between;
    int widest = rest;
    {
        test::MediaPlayer player(
            QDBusConnection::connectToBus(s.environment().value(u"DBUS_SESSION_BUS_ADDRESS"_s), connection),
            u"e2eplayer"_s);
        ASSERT_TRUE(player.start());
        QElapsedTimer watching;
        watching.start();
        // Until the song has widened the island fully (it is 140 points wider with it).
        while (watching.elapsed() < 20000 && widest < rest + 130) {
            QCoreApplication::processEvents();
            const QImage shot = s.screenshot();
            const int width = blackSpan(shot, middle, 4);
            widest = std::max(widest, width);
            if (width > rest + 20 && width < rest + 110) {
                between.push_back(width);
                if (between.size() == 1) s.keep(shot, u"island-widening"_s);
            }
        }
    }
    QDBusConnection::disconnectFromBus(connection);
    ASSERT_GE(widest, rest + 130) << "the song never showed beside the island";
    EXPECT_FALSE(between.empty()) << "the island jumped from " << rest << " to " << widest << " points";
}

// Under a compositor that gives windows shadows, the collapsed island casts one only around
// its own small shape: its window is no deeper than the pill (it used to span the whole open
// size, and the compositor shaded that rectangle). A click 100 pixels below the pill goes to the
// window there.
TEST(E2EIsland, UnderAShadingCompositorTheCollapsedIslandIsJustThePill) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    // The compositor runs before the application, so the island's window is drawn translucent.
    s.launch(u"xcompmgr"_s, {u"-c"_s});
    s.setFeature(FeatureID::island, true);
    ASSERT_TRUE(s.startApp() && islandAtRest(s, kIslandMiddle));
    const int middle = kIslandMiddle;
    const int depth = islandDepth(s.screenshot(), middle);
    const int span = blackSpan(s.screenshot(), middle, 4);
    ASSERT_GT(depth, 10);
    // A small terminal under the island, and another one in front elsewhere.
    const e2e::Terminal under = s.openTerminal(u"under the island"_s);
    s.run(u"xdotool"_s, {u"windowsize"_s, u"--sync"_s, under.window, u"200"_s, u"120"_s});
    s.run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, under.window, QString::number(middle - 100),
                         QString::number(depth + 50)});
    const e2e::Terminal other = s.openTerminal(u"in front"_s);
    s.run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, other.window, u"0"_s, u"520"_s});
    ASSERT_TRUE(s.activate(other.window));

    // The compositor paints the desktop in its own colour: the one far from every window.
    const QPoint far(middle - 500, 300);
    const auto sum = [](QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); };
    QRgb desk = 0;
    const auto shaded = [&](QRgb c) { return sum(c) < sum(desk) - 30; };
    const auto background = [&](QRgb c) {
        return std::abs(qRed(c) - qRed(desk)) < 6 && std::abs(qGreen(c) - qGreen(desk)) < 6 &&
               std::abs(qBlue(c) - qBlue(desk)) < 6;
    };
    // It shades: the pill (and the strip beside it) cast their shadows just below.
    const QRect pill(middle - span / 2, 0, span, depth);
    const QRect nearPill = pill.adjusted(-30, 0, 30, 30);
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const QImage shot = s.screenshot();
        desk = shot.pixel(far);
        return e2e::pixels::count(shot, QRect(nearPill.left(), depth, nearPill.width(), 24), shaded) > 50;
    })) << "the compositor casts no shadow";
    // Beyond that, where the open island would reach (and the terminal does not), the desktop
    // shows as it is.
    const QRect terminal = s.frameGeometry(under.window);
    const auto shadedAround = [&](const QString& name) {
        const QImage shot = s.screenshot();
        s.keep(shot, name);
        int off = 0, seen = 0;
        for (int y = nearPill.bottom() + 12; y < 400; ++y)
            for (int x = middle - 370; x < middle + 370; ++x) {
                if (terminal.adjusted(-40, -40, 40, 40).contains(x, y)) continue;
                ++seen;
                if (!background(shot.pixel(x, y))) ++off;
            }
        EXPECT_GT(seen, 20000);
        return off;
    };
    EXPECT_EQ(shadedAround(u"island-rest-composited"_s), 0)
        << "the collapsed island's window shades the desktop around it";

    // The pointer 100 pixels below the pill is over the terminal: a click there reaches it.
    ASSERT_TRUE(terminal.contains(middle, depth + 100)) << "the terminal is not under the island";
    s.click(QPoint(middle, depth + 100));
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == under.window; }))
        << "the click below the island did not reach the window there";

    // Opened and closed again, it is the pill once more.
    ASSERT_TRUE(openIsland(s, middle, u"Not playing"_s));
    s.keep(s.screenshot(), u"island-open-composited"_s);
    nudgePointer(s, 0, 500);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 60) == 0; }))
        << "the island did not close";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return shadedAround(u"island-closed-composited"_s) == 0; }))
        << "after closing, the island's window still shades the desktop around it";
}

/// The island's outline on the screen: its leftmost and rightmost dark pixel on its second row,
/// above anything it shows inside, up to 290 either side of `middle` (-1, -1 where none is dark).
/// Below, on the rows its compact row's contents cross, how far anything that differs from the
/// desktop or strip beside the island (300 to the left) reaches out on either side.
struct IslandFrame {
    int left = -1, right = -1;
    int drawnLeft = -1, drawnRight = -1;
};

IslandFrame islandFrame(const QImage& shot, int middle) {
    IslandFrame f;
    for (int x = middle - 290; x <= middle + 290; ++x)
        if (dark(shot.pixel(x, 1))) {
            if (f.left < 0) f.left = x;
            f.right = x;
        }
    for (int y = 2; y < 22; ++y) {
        const QRgb beside = shot.pixel(middle - 300, y);
        for (int x = middle - 290; x <= middle + 290; ++x) {
            const QRgb c = shot.pixel(x, y);
            if (std::abs(qRed(c) - qRed(beside)) <= 16 && std::abs(qGreen(c) - qGreen(beside)) <= 16 &&
                std::abs(qBlue(c) - qBlue(beside)) <= 16)
                continue;
            if (f.drawnLeft < 0 || x < f.drawnLeft) f.drawnLeft = x;
            f.drawnRight = std::max(f.drawnRight, x);
        }
    }
    return f;
}

/// Points at the island again and again, then starts a song, and checks both edges of every
/// frame of each growth: each moves only out, and both by as much.
void growsSteadily(bool composited) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    if (composited) s.launch(u"xcompmgr"_s, {u"-c"_s});
    s.setFeature(FeatureID::island, true);
    ASSERT_TRUE(s.startApp() && islandAtRest(s, kIslandMiddle));
    const int middle = kIslandMiddle;
    const int rest = blackWidth(s.screenshot(), middle, 4);
    // Every frame from just before the change until the island has stood still for a while.
    const auto watchGrowth = [&](const std::function<void()>& change, const QString& what) {
        std::vector<IslandFrame> frames{islandFrame(s.screenshot(), middle)};
        const auto width = [](const IslandFrame& f) { return f.right - f.left + 1; };
        const auto same = [](const IslandFrame& a, const IslandFrame& b) {
            return a.left == b.left && a.right == b.right && a.drawnLeft == b.drawnLeft &&
                   a.drawnRight == b.drawnRight;
        };
        change();
        QElapsedTimer still;
        still.start();
        e2e::Session::waitUntil(
            [&] {
                frames.push_back(islandFrame(s.screenshot(), middle));
                if (!same(frames.back(), frames[frames.size() - 2]) || width(frames.back()) <= rest + 8)
                    still.restart();
                return still.elapsed() > 400;
            },
            15000);
        ASSERT_GE(frames.front().left, 0) << what.toStdString() << ": no island before the change";
        ASSERT_GT(width(frames.back()), rest + 8) << what.toStdString() << ": the island did not grow";
        QString list;
        for (const IslandFrame& f : frames)
            list += u" %1/%2 (%3/%4)"_s.arg(middle - f.left)
                        .arg(f.right - middle)
                        .arg(middle - f.drawnLeft)
                        .arg(f.drawnRight - middle);
        const std::string seen =
            what.toStdString() +
            ", outline (and drawn) left/right of the middle frame by frame:" + list.toStdString();
        // The outline grows about its middle, and nothing inside it is drawn past it. The peek's
        // shoulders narrow the row by a pixel either side as it starts; a frame that shows part
        // of another frame, or a picture drawn where the outline has not yet reached, is off by far
        // more.
        const IslandFrame& first = frames.front();
        for (size_t i = 1; i < frames.size(); ++i) {
            const IslandFrame& f = frames[i];
            ASSERT_LE(f.left, frames[i - 1].left + 2) << "the left edge came in; " << seen;
            ASSERT_GE(f.right, frames[i - 1].right - 2) << "the right edge came in; " << seen;
            ASSERT_LE(std::abs((first.left - f.left) - (f.right - first.right)), 2)
                << "one edge ahead of the other; " << seen;
            ASSERT_GE(f.drawnLeft, f.left - 2) << "drawn past the outline's left edge; " << seen;
            ASSERT_LE(f.drawnRight, f.right + 2) << "drawn past the outline's right edge; " << seen;
        }
    };
    // Pointing at it, again and again.
    s.movePointer(QPoint(middle, 160));
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(e2e::Session::waitUntil([&] {
            return blackWidth(s.screenshot(), middle, 4) <= rest + 2;
        })) << "the island did not come to rest";
        watchGrowth([&] { nudgePointer(s, 0, -150); }, u"peeking"_s);
        nudgePointer(s, 0, 150);
    }
    // And a song that starts playing.
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return blackWidth(s.screenshot(), middle, 4) <= rest + 2; }));
    const QString connection = u"e2e-player"_s;
    QDBusConnection::disconnectFromBus(connection);  // one an earlier case left on failing
    {
        test::MediaPlayer player(
            QDBusConnection::connectToBus(s.environment().value(u"DBUS_SESSION_BUS_ADDRESS"_s), connection),
            u"e2eplayer"_s);
        watchGrowth([&] { ASSERT_TRUE(player.start()); }, u"a song"_s);
    }
    QDBusConnection::disconnectFromBus(connection);
}

// The island grows steadily when it has more to show: on each frame both edges at least as far
// out as on the one before, and as far out as each other, with a compositor and without. When its
// window grew and the window manager moved it, it once showed for a frame its old shape moved
// aside with the bare window beside it (wider), or under a compositor the pill moved aside and
// cut off, and then its real width again. The outline is read above the compact row: on a row
// across it, a song's artwork tile, already in its place at the row's end, covers the outline's
// edge while the outline grows past it (read there, the left edge seemed to stand still).
TEST(E2EIsland, GrowingItShowsNoFrameWiderThanTheNext) {
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "under a compositor" : "without a compositor");
        growsSteadily(composited);
    }
}

// When the compositor quits while the island rests, the island's window is cut to the pill at
// once: beside it the desktop shows, not the black of the bare translucent window. When one
// starts again, the cut loosens to a box around the pill and the desktop beside the pill still
// shows as it is.
TEST(E2EIsland, FollowsTheCompositorComingAndGoing) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    QProcess* compositor = &s.launch(u"xcompmgr"_s, {u"-c"_s});
    s.setFeature(FeatureID::island, true);
    ASSERT_TRUE(s.startApp() && islandAtRest(s, kIslandMiddle));
    const int middle = kIslandMiddle;
    const QString island = s.waitForWindow(kIsland);
    ASSERT_FALSE(island.isEmpty());
    const QRect window = s.geometry(island);
    const int span = blackSpan(s.screenshot(), middle, 4);
    // Beside the pill inside the island's window, clear of the pill's rounded ends.
    const QRect beside(window.left() + 4, window.top() + 2, middle - span / 2 - window.left() - 20,
                       std::max(4, window.height() - 4));
    ASSERT_GT(beside.width(), 100) << "the island's window is no wider than its pill";
    // The width of the window's shape: none is the whole window.
    const auto shapeWidth = [&] {
        const QString info = s.run(u"xwininfo"_s, {u"-shape"_s, u"-id"_s, island});
        const QRegularExpressionMatch m =
            QRegularExpression(u"Window shape extents:\\s+(\\d+)x"_s).match(info);
        return m.hasMatch() ? m.captured(1).toInt() : window.width();
    };
    // Under a compositor, cut to a box a little wider than the pill (its soft edge stays whole)
    // while the rest of the wide window takes no room on the strip.
    const auto boxCut = [&] {
        const int width = shapeWidth();
        return width >= span && width < window.width() - 100;
    };
    // Pixels beside the pill darker than what the same row shows just left of the island's
    // window (the strip or the desktop): black of a bare window, or a shadow cast by all of it.
    const auto darkerBeside = [&] {
        const QImage shot = s.screenshot();
        const auto sum = [](QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); };
        int darker = 0;
        for (int y = beside.top(); y <= beside.bottom(); ++y) {
            const int outside = sum(shot.pixel(window.left() - 8, y));
            for (int x = beside.left(); x <= beside.right(); ++x)
                if (sum(shot.pixel(x, y)) < outside - 40) ++darker;
        }
        return darker;
    };
    EXPECT_TRUE(e2e::Session::waitUntil(boxCut))
        << "under a compositor the window is cut to " << shapeWidth();
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return darkerBeside() == 0; }))
        << "beside the pill the island's window is dark under the compositor";

    compositor->terminate();
    ASSERT_TRUE(compositor->waitForFinished(10000));
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return darkerBeside() == 0; }))
        << "beside the pill the island's window shows black after the compositor quit";
    // Without one, cut to the pill's own outline.
    const int outline = shapeWidth();
    EXPECT_TRUE(outline >= span - 2 && outline < window.width() - 100) << "cut to " << outline;

    s.launch(u"xcompmgr"_s, {u"-c"_s});
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return boxCut() && shapeWidth() > outline; }))
        << "the island stays cut to its outline after a compositor started";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return darkerBeside() == 0; }))
        << "beside the pill the island's window is dark under the new compositor";
    EXPECT_GE(blackSpan(s.screenshot(), middle, 4), span - 4) << "the pill is gone";
}
