#include "e2e/Session.h"
#include "e2e/SessionParts.h"
#include "e2e/SettingsWindow.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <csignal>
#include <utility>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// An output's brightness as RandR derives it from the output's gamma ramp.
double brightness(e2e::Session& s, const QString& output) {
    const QString verbose = s.run(u"xrandr"_s, {u"--verbose"_s});
    const QRegularExpression re(
        u"^"_s + output + u" connected[^\\n]*\\n(?:\\s[^\\n]*\\n)*?\\s+Brightness: ([\\d.]+)"_s,
        QRegularExpression::MultilineOption);
    const auto match = re.match(verbose);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

e2e::SessionOptions twoOutputs() {
    e2e::SessionOptions options;
    options.server = e2e::SessionOptions::Server::twoOutputs;
    return options;
}

/// The keymap of a desktop with a keyboard (the dummy server starts with one that has
/// no brightness keys), set before the application starts, as at login.
void desktopKeymap(e2e::Session& s) {
    s.run(u"setxkbmap"_s, {u"-rules"_s, u"evdev"_s, u"-model"_s, u"pc105"_s, u"-layout"_s, u"us"_s});
}

/// Starts the application and opens its settings page "Displays"; `name` is where the page
/// names the second output.
void openDisplaysPage(e2e::Session& s, e2e::SettingsWindow& w, QPoint& name) {
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "no settings window";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Displays"_s));
    name = s.waitForWord(w.inspector, u"DUMMY1"_s);
    ASSERT_FALSE(name.isNull()) << "the page lists no second display";
}

/// The second output ("DUMMY1", right of the 1600x900 primary).
const QRect kSecond(1600, 0, 1280, 1024);

}  // namespace

// On a desktop of two outputs, the panel has a brightness slider for each; lowering the second
// one dims that output through its gamma ramp and leaves the first alone.
TEST(E2EDisplays, LoweringTheSecondDisplaysSliderDimsOnlyThatOutput) {
    e2e::SessionOptions options;
    options.server = e2e::SessionOptions::Server::twoOutputs;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    ASSERT_DOUBLE_EQ(brightness(s, u"DUMMY1"_s), 1.0);

    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s);
    ASSERT_FALSE(panel.isEmpty());
    const QPoint label = s.waitForWord(s.geometry(panel), u"DUMMY1"_s);
    ASSERT_FALSE(label.isNull()) << "the panel lists no second display";
    const QRect slider = e2e::sliderBelow(s.screenshot(), label);
    ASSERT_FALSE(slider.isEmpty()) << "no slider under the second display's name";
    s.click(QPoint(slider.left() + slider.width() * 3 / 10, slider.center().y()));

    EXPECT_TRUE(e2e::Session::waitUntil([&] { return brightness(s, u"DUMMY1"_s) < 0.9; }))
        << "the second output's brightness stayed " << brightness(s, u"DUMMY1"_s);
    EXPECT_DOUBLE_EQ(brightness(s, u"DUMMY0"_s), 1.0) << "the first output was dimmed too";
}

// The brightness keys change the display the pointer is on and show their bar there; the
// stock keymap's names for F14 and F15 (XF86Launch5 and 6) step it too.
TEST(E2EDisplays, BrightnessKeysChangeTheOutputUnderThePointer) {
    e2e::Session s(twoOutputs());
    ASSERT_TRUE(s.start());
    s.settings().set(u"displays.keys.enabled"_s, true);
    desktopKeymap(s);
    ASSERT_TRUE(s.startApp());
    s.movePointer(kSecond.center());
    ASSERT_TRUE(s.keyUntil(u"XF86MonBrightnessDown"_s, [&] { return brightness(s, u"DUMMY1"_s) < 1.0; }))
        << "the key did not dim the output under the pointer";
    EXPECT_DOUBLE_EQ(brightness(s, u"DUMMY0"_s), 1.0) << "the first output was dimmed";
    const QString bar =
        s.waitForAppWindow([&](const QString& w) { return kSecond.contains(s.geometry(w).center()); });
    EXPECT_FALSE(bar.isEmpty()) << "no brightness bar on the second output";

    const double once = brightness(s, u"DUMMY1"_s);
    s.key(u"XF86Launch5"_s);  // F14: down
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return brightness(s, u"DUMMY1"_s) < once; }))
        << "F14 did not step the brightness down";
    const double lower = brightness(s, u"DUMMY1"_s);
    s.key(u"XF86Launch6"_s);  // F15: up
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return brightness(s, u"DUMMY1"_s) > lower; }))
        << "F15 did not step the brightness up";
    EXPECT_DOUBLE_EQ(brightness(s, u"DUMMY0"_s), 1.0);
}

// A dim left on an output by an application that was killed outright is undone when the
// application starts again.
TEST(E2EDisplays, ADimLeftByAKilledAppIsUndoneAtTheNextStart) {
    e2e::Session s(twoOutputs());
    ASSERT_TRUE(s.start());
    s.settings().set(u"displays.keys.enabled"_s, true);
    desktopKeymap(s);
    ASSERT_TRUE(s.startApp());
    s.movePointer(kSecond.center());
    ASSERT_TRUE(s.keyUntil(u"XF86MonBrightnessDown"_s, [&] { return brightness(s, u"DUMMY1"_s) < 1.0; }));
    ::kill(pid_t(s.appPid()), SIGKILL);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.appRunning(); }));
    ASSERT_LT(brightness(s, u"DUMMY1"_s), 1.0) << "the ramp did not outlive the process";

    // Started again without display control, the application only puts the ramp back.
    s.setFeature(FeatureID::displays, false);
    ASSERT_TRUE(s.startApp());
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return brightness(s, u"DUMMY1"_s) == 1.0; }))
        << "the second output stayed at " << brightness(s, u"DUMMY1"_s);
}

// A brightness slider on the settings page follows a whole drag: every step of the pointer
// changes the level, not only the first.
TEST(E2EDisplays, ASettingsSliderFollowsTheWholeDrag) {
    e2e::Session s(twoOutputs());
    e2e::SettingsWindow w;
    QPoint name;
    ASSERT_NO_FATAL_FAILURE(openDisplaysPage(s, w, name));
    // Its brightness slider: the row under the section's name, full ("100%") at first.
    const QRect below(w.inspector.left(), name.y(), w.inspector.width(), 90);
    const QPoint full = s.waitForWord(below, u"100%"_s);
    ASSERT_FALSE(full.isNull()) << s.readScreen(below).toStdString();
    const QPoint handle(full.x() - 36, full.y());

    s.movePointer(handle);
    s.run(u"xdotool"_s, {u"mousedown"_s, u"1"_s});
    std::vector<double> seen{brightness(s, u"DUMMY1"_s)};
    for (int step = 1; step <= 4; ++step) {
        s.movePointer(handle - QPoint(step * 15, 0));  // the groove is about 80 pixels long
        e2e::Session::waitUntil([&] { return brightness(s, u"DUMMY1"_s) < seen.back(); }, 5000);
        seen.push_back(brightness(s, u"DUMMY1"_s));
    }
    s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i], seen[i - 1]) << "step " << i << " of the drag changed nothing";
}

// Turning a display off from the settings page, and on again, shows at once on the page and
// on the X server.
TEST(E2EDisplays, TurningADisplayOffAndOnShowsAtOnce) {
    e2e::Session s(twoOutputs());
    e2e::SettingsWindow w;
    QPoint name;
    ASSERT_NO_FATAL_FAILURE(openDisplaysPage(s, w, name));
    const QRect section(w.inspector.left(), name.y(), w.inspector.width(), w.inspector.bottom() - name.y());
    auto shown = [&] { return s.run(u"xrandr"_s, {u"--listactivemonitors"_s}).contains(u"DUMMY1"_s); };
    ASSERT_TRUE(shown());

    const QPoint off = s.waitForWord(section, u"off"_s);
    ASSERT_FALSE(off.isNull()) << "no Turn off button";
    s.click(off);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !shown(); })) << "the output still shows a picture";
    const QPoint on =
        s.waitForWord(QRect(w.inspector.left(), name.y() - 20, w.inspector.width(), 140), u"on"_s);
    ASSERT_FALSE(on.isNull()) << "the page did not follow the turn-off";
    s.click(on);
    EXPECT_TRUE(e2e::Session::waitUntil(shown)) << "the output stayed off";
}

// With the dark overlay chosen and a compositor running, the panel's slider darkens the screen
// through a cover above every window, and clicks pass through it. When the compositor quits, the
// cover goes at once: unblended, it would leave the screen black.
TEST(E2EDisplays, UnderACompositorTheDarkOverlayDimsTheScreenAndPassesClicks) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    QProcess& compositor = s.launch(u"xcompmgr"_s, {u"-c"_s});
    s.settings().set(u"displays.dimming.style"_s, u"overlay"_s);
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal page = s.openTerminal(u"white page"_s);
    ASSERT_FALSE(page.window.isEmpty());
    const QRect terminal = s.geometry(page.window);
    const QRect white(terminal.left() + 20, terminal.top() + 60, terminal.width() / 2, terminal.height() / 2);
    const auto lightness = [&](const QImage& screen) {
        const int lit = e2e::pixels::count(screen, white, [](QRgb c) { return qGray(c) > 200; });
        return double(lit) / (white.width() * white.height());
    };
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return lightness(s.screenshot()) > 0.9; }))
        << "the terminal shows no white";

    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s);
    ASSERT_FALSE(panel.isEmpty());
    const QRect panelRect = s.geometry(panel);
    // The section's header, below the tiles (one of which also says "Display").
    const QPoint label = s.waitForWord(panelRect.adjusted(0, panelRect.height() / 2, 0, 0), u"Display"_s);
    ASSERT_FALSE(label.isNull()) << "the panel has no Display section";
    const QRect slider = e2e::sliderBelow(s.screenshot(), label);
    ASSERT_FALSE(slider.isEmpty()) << "no slider under Display";
    s.click(QPoint(slider.left() + slider.width() * 3 / 10, slider.center().y()));

    QImage dimmed;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return lightness(dimmed = s.screenshot()) < 0.05; }))
        << "the white stayed white on " << lightness(dimmed) * 100 << " % of its pixels";
    s.keep(dimmed, u"E2EDisplays-overlay"_s);
    EXPECT_GT(qGray(dimmed.pixel(white.center())), 20) << "the screen went black";
    s.click(white.center());
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == page.window; }))
        << "the click did not reach the terminal under the cover";

    compositor.terminate();
    ASSERT_TRUE(compositor.waitForFinished(test::scaled(10000)));
    QImage after;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return lightness(after = s.screenshot()) > 0.9; }))
        << "without the compositor the terminal shows white on " << lightness(after) * 100
        << " % of its pixels";
    EXPECT_TRUE(s.appRunning());
}

// Dimmed through the cover, Pick a color photographs and shows the screen without it: a click on the
// white terminal copies white, not the cover's grey, and the dim comes back after.
TEST(E2EDisplays, UnderTheDarkOverlayPickAColorCopiesTheContentsColour) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.launch(u"xcompmgr"_s, {u"-c"_s});
    s.settings().set(u"displays.dimming.style"_s, u"overlay"_s);
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal page = s.openTerminal(u"white page"_s);
    ASSERT_FALSE(page.window.isEmpty());
    const QRect terminal = s.geometry(page.window);
    const QPoint spot(terminal.left() + 120, terminal.top() + 200);
    const auto grey = [&](const QImage& screen) { return qGray(screen.pixel(spot)); };
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return grey(s.screenshot()) > 245; })) << "no white there";

    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s);
    ASSERT_FALSE(panel.isEmpty());
    const QRect panelRect = s.geometry(panel);
    const QPoint label = s.waitForWord(panelRect.adjusted(0, panelRect.height() / 2, 0, 0), u"Display"_s);
    ASSERT_FALSE(label.isNull()) << "the panel has no Display section";
    const QRect slider = e2e::sliderBelow(s.screenshot(), label);
    ASSERT_FALSE(slider.isEmpty()) << "no slider under Display";
    s.click(QPoint(slider.left() + slider.width() / 2, slider.center().y()));
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return grey(s.screenshot()) < 200; }))
        << "the slider did not dim";

    const QPoint tools = s.waitForWord(panelRect, u"Tools"_s);
    ASSERT_FALSE(tools.isNull()) << "the panel shows no Tools tab";
    s.click(tools);
    const QPoint tile = s.waitForWord(panelRect, u"Pick"_s);
    ASSERT_FALSE(tile.isNull()) << "the panel shows no Pick a color";
    s.click(tile);
    // The sampler shows, its magnifier's dark label under the pointer.
    QImage picking;
    const bool shows = e2e::Session::waitUntil([&] {
        s.movePointer(spot + QPoint(1, 0));
        s.movePointer(spot);
        picking = s.screenshot();
        return s.waitForWindow(u"Quillmar"_s, 100).isEmpty() &&
               qGray(picking.pixel(spot + QPoint(-62, 84))) < 110;
    });
    s.keep(picking, u"E2EDisplays-pick-under-overlay"_s);
    ASSERT_TRUE(shows) << "no magnifier showed under the pointer";
    EXPECT_GT(qGray(picking.pixel(spot + QPoint(160, 0))), 245) << "the sampler shows the screen dimmed";
    s.click(spot);
    QString copied;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return (copied = s.clipboard()) == u"#FFFFFF"_s; }))
        << "the clipboard holds \"" << copied.toStdString() << "\"";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return grey(s.screenshot()) < 200; }))
        << "the dim did not come back";
    EXPECT_TRUE(s.appRunning());
}

// The same slider position leaves the same share of the picture by the cover while a compositor
// runs as by the curve while none does. A compositor that starts never shows the screen undimmed
// between the two, and the application never leaves a black curve behind (Xvfb starts with a
// ramp of zeros, which is no one's curve to put back).
TEST(E2EDisplays, TheCoverAndTheCurveDimAlikeAndHandOverWithoutAFlash) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    QProcess* compositor = &s.launch(u"xcompmgr"_s, {u"-c"_s});
    s.settings().set(u"displays.dimming.style"_s, u"overlay"_s);
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal page = s.openTerminal(u"white page"_s);
    ASSERT_FALSE(page.window.isEmpty());
    const QRect terminal = s.geometry(page.window);
    const QRect white(terminal.center() - QPoint(20, 20), QSize(40, 40));
    const auto level = [&](const QImage& screen) {
        double sum = 0;
        for (int y = white.top(); y <= white.bottom(); ++y)
            for (int x = white.left(); x <= white.right(); ++x) sum += qGray(screen.pixel(x, y));
        return sum / (white.width() * white.height());
    };
    double full = 0;
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return (full = level(s.screenshot())) > 200; }))
        << "the terminal shows no white";

    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s);
    ASSERT_FALSE(panel.isEmpty());
    const QRect panelRect = s.geometry(panel);
    const QPoint label = s.waitForWord(panelRect.adjusted(0, panelRect.height() / 2, 0, 0), u"Display"_s);
    ASSERT_FALSE(label.isNull()) << "the panel has no Display section";
    const QRect slider = e2e::sliderBelow(s.screenshot(), label);
    ASSERT_FALSE(slider.isEmpty()) << "no slider under Display";
    s.click(QPoint(slider.left() + slider.width() * 3 / 10, slider.center().y()));
    s.key(u"Escape"_s);

    // The share of the white that the cover leaves, once it has settled.
    const auto coverShare = [&] {
        double now = -1, before = -2;
        e2e::Session::waitUntil([&] {
            before = std::exchange(now, level(s.screenshot()) / full);
            return now < 0.9 && std::abs(now - before) < 0.005 && brightness(s, u"screen"_s) == 1.0;
        });
        return now;
    };
    const auto curveShare = [&] {
        double b = -1;
        e2e::Session::waitUntil([&] { return (b = brightness(s, u"screen"_s)) > 0.05 && b < 0.9; });
        return b;
    };
    const auto stopCompositor = [&] {
        compositor->terminate();
        ASSERT_TRUE(compositor->waitForFinished(test::scaled(10000)));
    };

    const double first = coverShare();
    stopCompositor();
    const double curve = curveShare();
    EXPECT_NEAR(curve, first, 0.04) << "the curve and the cover dim differently at one position";

    // The compositor comes back: the cover goes up before the curve goes back.
    compositor = &s.launch(u"xcompmgr"_s, {u"-c"_s});
    bool flashed = false;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            const double ramp = brightness(s, u"screen"_s);  // read first: the ramp, then the picture
            const double share = level(s.screenshot()) / full;
            flashed = flashed || (ramp > 0.99 && share > 0.9);
            return ramp > 0.99 && share < 0.9;
        },
        20000))
        << "the cover did not come back";
    EXPECT_FALSE(flashed) << "the screen showed undimmed between the curve and the cover";

    // Quitting while the curve dims puts the screen's own curve back, not the zeros it began with.
    stopCompositor();
    EXPECT_NEAR(curveShare(), curve, 0.02) << "the curve changed with the compositor's return";
    ASSERT_EQ(s.stopApp(), 0);
    EXPECT_DOUBLE_EQ(brightness(s, u"screen"_s), 1.0) << "the curve was left dark";
}
