#include "Core/Preferences.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QRegularExpression>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Alt held down and Tab pressed, as a person opens the switcher and keeps it open: the
/// switcher's window, or empty when none came. Alt stays down until the case lets go.
QString holdAltAndTab(e2e::Session& s) {
    const QStringList before = s.appWindows();
    s.run(u"xdotool"_s, {u"keydown"_s, u"alt"_s});
    s.run(u"xdotool"_s, {u"key"_s, u"Tab"_s});
    return s.waitForAppWindow([&](const QString& w) { return !before.contains(w); });
}

}  // namespace

// Alt+Tab, pressed and released, brings the previously used window forward (the window
// manager here has no switcher of its own).
TEST(E2ESwitcher, AltTabBringsThePreviousWindowForward) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal first = s.openTerminal(u"first terminal"_s);
    const e2e::Terminal second = s.openTerminal(u"second terminal"_s);
    ASSERT_FALSE(first.window.isEmpty());
    ASSERT_EQ(s.activeWindow(), second.window);

    EXPECT_TRUE(s.keyUntil(u"alt+Tab"_s, [&] { return s.activeWindow() == first.window; }))
        << "Alt+Tab left the second terminal in front";
    // And back again: the order follows use.
    EXPECT_TRUE(s.keyUntil(u"alt+Tab"_s, [&] { return s.activeWindow() == second.window; }));
}

// A window on another desktop is brought forward by showing its desktop, not left out of reach.
TEST(E2ESwitcher, AltTabReachesAWindowOnAnotherDesktop) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal away = s.openTerminal(u"away terminal"_s);
    const e2e::Terminal here = s.openTerminal(u"here terminal"_s);
    ASSERT_FALSE(away.window.isEmpty());
    ASSERT_EQ(s.activeWindow(), here.window);
    s.run(u"wmctrl"_s, {u"-i"_s, u"-r"_s, away.window, u"-t"_s, u"1"_s});
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return s.property(away.window, u"_NET_WM_DESKTOP"_s).endsWith(u"= 1"_s); }));

    EXPECT_TRUE(s.keyUntil(u"alt+Tab"_s, [&] { return s.activeWindow() == away.window; }))
        << "Alt+Tab did not reach the terminal on the second desktop";
    EXPECT_TRUE(s.property({}, u"_NET_CURRENT_DESKTOP"_s).endsWith(u"= 1"_s))
        << s.property({}, u"_NET_CURRENT_DESKTOP"_s).toStdString();
}

// A Tk window names no process; Alt+Tab still reaches it from a terminal, and from it goes back
// to the terminal rather than staying on the Tk window.
TEST(E2ESwitcher, AltTabReachesAWindowWithoutAProcessAndBack) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal term = s.openTerminal(u"target"_s);
    ASSERT_FALSE(term.window.isEmpty());
    const QString tk = s.openTkWindow(u"tkfield"_s);
    ASSERT_FALSE(tk.isEmpty());
    ASSERT_TRUE(s.property(tk, u"_NET_WM_PID"_s).contains(u"not found"_s));
    ASSERT_TRUE(s.activate(term.window));

    EXPECT_TRUE(s.keyUntil(u"alt+Tab"_s, [&] { return s.activeWindow() == tk; }))
        << "Alt+Tab left " << s.activeWindow().toStdString() << " in front, not the Tk window "
        << tk.toStdString();
    EXPECT_TRUE(s.keyUntil(u"alt+Tab"_s, [&] { return s.activeWindow() == term.window; }))
        << "Alt+Tab from the Tk window left " << s.activeWindow().toStdString() << " in front";

    // Used last before the terminal, the Tk window comes first, before a program used earlier.
    const e2e::Terminal other = s.openTerminal(u"earlier"_s);
    ASSERT_FALSE(other.window.isEmpty());
    ASSERT_TRUE(s.activate(other.window));
    ASSERT_TRUE(s.activate(tk));
    ASSERT_TRUE(s.activate(term.window));
    s.key(u"alt+Tab"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == tk; }))
        << "Alt+Tab went to " << s.activeWindow().toStdString() << ", not to the Tk window used last";
}

// Q on a Tk window's card quits that program as its close button would: it has no process the
// switcher could ask, so the window itself is asked to close, and goes.
TEST(E2ESwitcher, QQuitsAProgramWithoutAProcessByClosingItsWindow) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString tk = s.openTkWindow(u"tkquit"_s);
    ASSERT_FALSE(tk.isEmpty());
    const e2e::Terminal term = s.openTerminal(u"stays"_s);
    ASSERT_FALSE(term.window.isEmpty());
    ASSERT_TRUE(s.activate(term.window));

    const QStringList before = s.appWindows();
    s.run(u"xdotool"_s, {u"keydown"_s, u"alt"_s});
    s.run(u"xdotool"_s, {u"key"_s, u"Tab"_s});
    // The switcher's panel shows with the card used before the terminal (the Tk window) chosen.
    const QString panel = s.waitForAppWindow([&](const QString& w) { return !before.contains(w); });
    if (!panel.isEmpty()) s.run(u"xdotool"_s, {u"key"_s, u"q"_s});
    const bool gone = !panel.isEmpty() && s.waitForNoWindow(u"tkquit"_s, 8000);
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    ASSERT_FALSE(panel.isEmpty()) << "the switcher did not show";
    EXPECT_TRUE(gone) << "Q left the Tk window open";
    EXPECT_FALSE(s.window(u"stays"_s).isEmpty()) << "the terminal went too";
}

// Q pressed as a person does (Alt held, Tab to the card, Q down and up) quits the program of the
// card picked, here a terminal two cards along, and leaves the others.
TEST(E2ESwitcher, QQuitsTheProgramOfTheCardPickedWithTab) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal picked = s.openTerminal(u"picked"_s);
    const QString tk = s.openTkWindow(u"tkstays"_s);
    const e2e::Terminal front = s.openTerminal(u"front"_s);
    ASSERT_FALSE(picked.window.isEmpty() || tk.isEmpty() || front.window.isEmpty());
    ASSERT_TRUE(s.activate(front.window));

    const QString panel = holdAltAndTab(s);
    bool gone = false;
    if (!panel.isEmpty()) {
        s.run(u"xdotool"_s, {u"key"_s, u"Tab"_s});  // past the Tk window to the older terminal
        s.holdKey(u"q"_s, 120);
        gone = s.waitForNoWindow(u"picked"_s, 8000);
    }
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    ASSERT_FALSE(panel.isEmpty()) << "the switcher did not show";
    EXPECT_TRUE(gone) << "Q left the picked terminal open";
    EXPECT_FALSE(s.window(u"tkstays"_s).isEmpty()) << "the Tk window went too";
    EXPECT_FALSE(s.window(u"front"_s).isEmpty()) << "the front terminal went too";
}

// W and Q act however the keys come: each from a tool of its own, typed before the switcher has
// shown, after a second Tab, with Caps Lock or Num Lock on, from a layout whose key there types
// another letter, or held until it repeats. (A letter the layout lacks, which xdotool types by
// lending a key that letter for a moment, is not among them: the key is given back before a
// program can read what it stood for.)
TEST(E2ESwitcher, WAndQActOnThePickedCardHoweverTheKeyComes) {
    struct Case {
        const char* name;
        QStringList setup;                // xdotool or setxkbmap steps before Alt goes down
        std::vector<QStringList> during;  // xdotool invocations while Alt is held, after the first Tab
    };
    const QString q = u"q"_s;
    const std::vector<Case> cases{
        {"Q at once, before the switcher shows", {}, {{u"key"_s, q}}},
        {"W at once, before the switcher shows", {}, {{u"key"_s, u"w"_s}}},
        {"Q after a pause of 200 ms, one tool", {}, {{u"key"_s, u"--delay"_s, u"200"_s, q}}},
        {"Q with Caps Lock on", {u"xdotool key Caps_Lock"_s}, {{u"sleep"_s, u"0.6"_s}, {u"key"_s, q}}},
        {"Q with Num Lock on", {u"xdotool key Num_Lock"_s}, {{u"sleep"_s, u"0.6"_s}, {u"key"_s, q}}},
        {
            "Q from the key of another layout",
            {u"setxkbmap -layout us,ru"_s, u"xdotool key ISO_Next_Group"_s},
            {{u"sleep"_s, u"0.6"_s}, {u"key"_s, u"24"_s}},
        },
        {"Q held until it repeats",
         {},
         {{u"sleep"_s, u"0.6"_s}, {u"keydown"_s, q}, {u"sleep"_s, u"1.2"_s}, {u"keyup"_s, q}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Session s;
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        const e2e::Terminal picked = s.openTerminal(u"picked"_s);
        const e2e::Terminal front = s.openTerminal(u"front"_s);
        ASSERT_FALSE(picked.window.isEmpty() || front.window.isEmpty());
        ASSERT_TRUE(s.activate(front.window));
        for (const QString& step : c.setup) {
            QStringList words = step.split(u' ');
            const QString tool = words.takeFirst();
            s.run(tool, words);
        }

        s.run(u"xdotool"_s, {u"keydown"_s, u"alt"_s});
        s.run(u"xdotool"_s, {u"key"_s, u"Tab"_s});
        for (const QStringList& step : c.during) s.run(u"xdotool"_s, step);
        const bool gone = s.waitForNoWindow(u"picked"_s, 8000);
        s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
        EXPECT_TRUE(gone) << "the picked terminal stayed open";
        EXPECT_FALSE(s.window(u"front"_s).isEmpty()) << "the front terminal went too";
    }
}

// Where the window manager binds Alt+Tab itself, the switcher cannot take it: a notice says so
// as the program starts, and the switcher's settings say so too, rather than nothing happening.
TEST(E2ESwitcher, AltTabHeldByTheWindowManagerIsToldNotLeftSilent) {
    e2e::SessionOptions options;
    options.windowManagerKeys = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    // The notice: a window of ours low on the screen, away from the status item at the top.
    QImage last;
    const QString said =
        s.readGlimpses([&](const QString& w) { return s.geometry(w).top() > 300; }, 20000, &last);
    ASSERT_FALSE(last.isNull()) << "no notice came";
    EXPECT_TRUE(said.contains(u"Another program uses Alt"_s)) << said.toStdString();

    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.id.isEmpty());
    ASSERT_TRUE(e2e::showFeature(s, w, u"App switcher"_s));
    EXPECT_TRUE(s.waitForText(w.inspector, u"Another program uses Alt"_s))
        << s.readScreen(w.inspector).toStdString();
}

// A Tk program names no process nor machine: its normal-sized window still shows as a card of its
// own program, named by its window class, which W closes; a strip too low to be a card stays.
TEST(E2ESwitcher, ATkWindowWithoutProcessOrMachineIsACardThatWCloses) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString script = s.homePath(u"strip.tcl"_s);
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "wm title . tkstrip\n"
            "wm geometry . 360x24+100+100\n"
            "entry .e\npack .e\n"
            "toplevel .big\n"
            "wm title .big tkbig\n"
            "wm geometry .big 420x260+560+300\n"
            "entry .big.e\npack .big.e\nfocus .big.e\n");
    }
    // Open before the application starts, as a person's programs often are.
    s.launch(u"wish"_s, {script});
    const QString big = s.waitForWindow(u"tkbig"_s, 20000);
    ASSERT_FALSE(big.isEmpty());
    const QString strip = s.waitForWindow(u"tkstrip"_s);
    ASSERT_FALSE(strip.isEmpty());
    // Neither names its machine.
    for (const QString& w : {big, strip})
        s.run(u"xprop"_s, {u"-id"_s, w, u"-remove"_s, u"WM_CLIENT_MACHINE"_s});
    ASSERT_TRUE(s.property(big, u"_NET_WM_PID"_s).contains(u"not found"_s));
    ASSERT_TRUE(s.property(big, u"WM_CLIENT_MACHINE"_s).contains(u"not found"_s));
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(s.activate(big));
    const e2e::Terminal term = s.openTerminal(u"front"_s);
    ASSERT_FALSE(term.window.isEmpty());
    ASSERT_TRUE(s.activate(term.window));

    const QString panel = holdAltAndTab(s);
    bool gone = false;
    QString read;
    if (!panel.isEmpty()) {
        read = s.readScreen(s.geometry(panel));
        s.run(u"xdotool"_s, {u"key"_s, u"w"_s});
        gone = s.waitForNoWindow(u"tkbig"_s, 8000);
    }
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    ASSERT_FALSE(panel.isEmpty()) << "the switcher did not show";
    EXPECT_TRUE(gone) << "W left the Tk window open; the switcher read: " << read.toStdString();
    EXPECT_FALSE(s.window(u"tkstrip"_s).isEmpty()) << "the strip went too";
    EXPECT_FALSE(s.window(u"front"_s).isEmpty()) << "the terminal went too";
}

// On a one-processor machine the switcher still reads the windows and the panel still paints
// afterwards: no work in the background waits on a pool it holds itself (one thread there), and
// Qt's painting, which hands its fills to its own pool and waits for them, never queues behind
// work that waits on other programs.
TEST(E2ESwitcher, OnOneProcessorTheSwitcherActsAndThePanelStillPaints) {
    e2e::SessionOptions options;
    options.oneProcessor = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal picked = s.openTerminal(u"picked"_s);
    const e2e::Terminal front = s.openTerminal(u"front"_s);
    ASSERT_FALSE(picked.window.isEmpty() || front.window.isEmpty());
    ASSERT_TRUE(s.activate(front.window));

    s.run(u"xdotool"_s, {u"keydown"_s, u"alt"_s});
    s.run(u"xdotool"_s, {u"key"_s, u"Tab"_s});
    s.run(u"xdotool"_s, {u"key"_s, u"q"_s});
    const bool gone = s.waitForNoWindow(u"picked"_s, 15000);
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    EXPECT_TRUE(gone) << "the switcher never acted on the picked terminal";

    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s, 15000);
    ASSERT_FALSE(panel.isEmpty()) << "a click on the status item opened no panel";
    const QRect g = s.geometry(panel);
    EXPECT_FALSE(s.waitForWord(QRect(g.left(), g.top(), 90, g.height()), u"Clipboard"_s).isNull())
        << "the panel opened but never painted its rail";
}

// A window that its program closes while the switcher is open leaves it: the switcher shrinks by
// its card, the pick moves to the card now in its place, and letting go of Alt brings that
// window forward instead of nothing.
TEST(E2ESwitcher, AWindowThatClosesWhileTheSwitcherIsOpenLeavesIt) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal oldest = s.openTerminal(u"oldest"_s);
    const e2e::Terminal closing = s.openTerminal(u"closing"_s);
    const e2e::Terminal front = s.openTerminal(u"front"_s);
    ASSERT_FALSE(oldest.window.isEmpty() || closing.window.isEmpty() || front.window.isEmpty());
    ASSERT_TRUE(s.activate(front.window));

    const QString panel = holdAltAndTab(s);  // picks the terminal used before, "closing"
    const int width = panel.isEmpty() ? 0 : s.geometry(panel).width();
    bool shrank = false;
    if (!panel.isEmpty()) {
        s.run(u"wmctrl"_s, {u"-i"_s, u"-c"_s, closing.window});
        shrank = s.waitForNoWindow(u"closing"_s) &&
                 e2e::Session::waitUntil([&] { return s.geometry(panel).width() < width; });
    }
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    ASSERT_FALSE(panel.isEmpty()) << "the switcher did not show";
    EXPECT_TRUE(shrank) << "the closed terminal's card stayed in the switcher";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == oldest.window; }))
        << "letting go of Alt did not bring the terminal whose card took the closed one's place";
}

// A window that opens while the switcher is open joins it: the switcher grows by its card, and
// letting go of Alt still brings forward the card picked before it came.
TEST(E2ESwitcher, AWindowThatOpensWhileTheSwitcherIsOpenJoinsIt) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal older = s.openTerminal(u"older"_s);
    const e2e::Terminal front = s.openTerminal(u"front"_s);
    ASSERT_FALSE(older.window.isEmpty() || front.window.isEmpty());
    ASSERT_TRUE(s.activate(front.window));

    const QString panel = holdAltAndTab(s);  // picks the terminal used before, "older"
    const int width = panel.isEmpty() ? 0 : s.geometry(panel).width();
    bool grew = false;
    if (!panel.isEmpty()) {
        s.launch(u"xterm"_s, {u"-T"_s, u"newcomer"_s});
        grew = !s.waitForWindow(u"newcomer"_s).isEmpty() &&
               e2e::Session::waitUntil([&] { return s.geometry(panel).width() > width; });
    }
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    ASSERT_FALSE(panel.isEmpty()) << "the switcher did not show";
    EXPECT_TRUE(grew) << "the terminal that opened did not join the switcher";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == older.window; }))
        << "letting go of Alt did not bring the terminal picked before the new one came";
}

// A program whose only window is minimised is still offered, its group marked "Minimized" beside
// its name. The mark is small and grey: it is read once the switcher's picture is turned into
// black ink on white, as a person's eye separates it from the tray behind it.
TEST(E2ESwitcher, AMinimisedProgramsGroupIsMarkedMinimized) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal away = s.openTerminal(u"put away"_s);
    const e2e::Terminal front = s.openTerminal(u"in front"_s);
    ASSERT_FALSE(away.window.isEmpty());
    s.run(u"xdotool"_s, {u"windowminimize"_s, away.window});
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return s.property(away.window, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_HIDDEN"_s); }));
    ASSERT_TRUE(s.activate(front.window));

    const QStringList before = s.appWindows();
    QString panel;
    for (int tries = 0; tries < 3 && panel.isEmpty(); ++tries) {
        s.run(u"xdotool"_s, {u"keydown"_s, u"alt"_s});
        s.run(u"xdotool"_s, {u"key"_s, u"Tab"_s});
        e2e::Session::waitUntil(
            [&] {
                for (const QString& w : s.appWindows())
                    if (!before.contains(w)) panel = w;
                return !panel.isEmpty();
            },
            8000);
        if (panel.isEmpty()) s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    }
    ASSERT_FALSE(panel.isEmpty()) << "Alt+Tab brought no switcher";
    // The switcher enlarged three times over, then each pixel made ink where it stands clearly darker
    // than the trays' light tone, and paper elsewhere.
    const auto inked = [&] {
        QImage shot = s.screenshot().copy(s.geometry(panel));
        shot = shot.scaled(shot.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                shot.setPixel(x, y, qGray(shot.pixel(x, y)) < 205 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        return shot;
    };
    QImage shot;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            shot = inked();
            return s.shows(shot, shot.rect(), u"Minimized"_s);
        },
        20000))
        << "no group marked Minimized; read: " << s.read(shot, shot.rect()).toStdString();
    s.keep(shot, u"E2ESwitcher-minimized-inked"_s);
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
}

// Alt+Tab out of a full-screen program shows the switcher over it, where a person can see which
// card is picked before letting go (the window manager puts a full-screen window above every
// window it manages).
TEST(E2ESwitcher, TheSwitcherShowsOverAFullScreenWindow) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal other = s.openTerminal(u"other terminal"_s);
    ASSERT_FALSE(other.window.isEmpty());
    const QString title = u"full screen"_s;
    s.launch(u"xterm"_s, {u"-bg"_s, u"white"_s, u"-fg"_s, u"white"_s, u"-T"_s, title});
    const QString white = s.waitForWindow(title);
    ASSERT_FALSE(white.isEmpty()) << "no xterm";
    ASSERT_TRUE(s.activate(white));
    s.run(u"wmctrl"_s, {u"-r"_s, title, u"-b"_s, u"add,fullscreen"_s});
    const auto notWhite = [](QRgb c) { return qRed(c) < 245 || qGreen(c) < 245 || qBlue(c) < 245; };
    const QRect screen(0, 0, 1440, 900);
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        return s.geometry(white).size() == screen.size() &&
               e2e::pixels::count(s.screenshot(), screen, notWhite) < 400;
    })) << "the terminal did not cover the screen";

    const QString panel = holdAltAndTab(s);
    QRect area;
    const bool seen = !panel.isEmpty() && e2e::Session::waitUntil([&] {
        area = s.geometry(panel);
        return e2e::pixels::count(s.screenshot(), area, notWhite) > area.width() * area.height() / 4;
    });
    const QImage shot = s.screenshot();
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    s.keep(shot, u"switcher-over-full-screen"_s);
    ASSERT_FALSE(panel.isEmpty()) << "the switcher did not show";
    EXPECT_TRUE(seen) << "the switcher's window is there, but the full-screen window hides it: "
                      << e2e::pixels::count(shot, area, notWhite) << " of " << area.width() * area.height()
                      << " pixels drawn";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == other.window; }))
        << "letting go of Alt did not switch";
}

// On a screen drawn at twice the scale, the switcher held open with Alt+Tab stands whole on
// the screen, centred, and its cards are drawn.
TEST(E2ESwitcher, AtTwiceTheScaleTheSwitcherStandsCentredOnTheScreen) {
    e2e::Session s(e2e::twiceTheScale());
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal first = s.openTerminal(u"first"_s);
    const e2e::Terminal second = s.openTerminal(u"second"_s);
    ASSERT_FALSE(first.window.isEmpty() || second.window.isEmpty());
    ASSERT_TRUE(s.activate(second.window));
    const QString panel = holdAltAndTab(s);
    const QRect screen(0, 0, 2880, 1800);
    QRect area;
    const auto drawn = [&](QRgb c) { return qGray(c) < 200; };
    const bool placed = !panel.isEmpty() && e2e::Session::waitUntil([&] {
        area = s.frameGeometry(panel);
        return screen.contains(area) && e2e::pixels::count(s.screenshot(), area, drawn) > 0;
    });
    const QImage shot = s.screenshot();
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    s.keep(shot, u"switcher-at-twice-the-scale"_s);
    ASSERT_FALSE(panel.isEmpty()) << "Alt+Tab brought no switcher";
    EXPECT_TRUE(placed) << "the switcher stands at " << area.x() << "," << area.y() << " " << area.width()
                        << "x" << area.height() << " on a 2880x1800 screen";
    EXPECT_LE(std::abs(area.center().x() - screen.center().x()), 8) << "not centred across";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == first.window; }))
        << "letting go of Alt did not switch";
}

// Opened from the panel's Switch windows, no Alt is held: the switcher still takes the keyboard,
// so Tab moves the pick, Return brings the picked window forward and Escape closes it, and the
// terminal that had the keyboard receives none of those keys.
TEST(E2ESwitcher, OpenedFromThePanelItsKeysReachItAndNotTheWindowBehind) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.preferences().panelTab.set(u"tools"_s);
    s.setFeature(FeatureID::appSwitcher, true);
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal first = s.openTerminal(u"first terminal"_s);
    const e2e::Terminal second = s.openTerminal(u"second terminal"_s);
    const e2e::Terminal behind = s.openTerminal(u"behind terminal"_s);
    ASSERT_FALSE(first.window.isEmpty() || second.window.isEmpty() || behind.window.isEmpty());
    ASSERT_EQ(s.activeWindow(), behind.window);

    // Switch windows is a tile of the Tools tab, in its Windows section: the wheel brings it up.
    const auto openSwitcher = [&]() -> QString {
        if (!s.activate(behind.window)) return {};
        s.clickStatusItem();
        const QString panel = s.waitForWindow(u"Quillmar"_s);
        if (panel.isEmpty()) return {};
        const QRect area = s.geometry(panel);
        s.movePointer(area.center());
        QPoint tile;
        for (int i = 0; i < 12 && (tile = s.findWord(area, u"windows"_s)).isNull(); ++i)
            s.run(u"xdotool"_s, {u"click"_s, u"5"_s});
        if (tile.isNull()) return {};
        // Clicked where it rests: a panel still opening or scrolling moves it from under the pointer.
        if (s.waitUntilStill(area)) tile = s.findWord(area, u"windows"_s);
        if (tile.isNull()) return {};
        const QStringList before = s.appWindows();
        s.click(tile);
        return s.waitForAppWindow(
            [&](const QString& w) { return !before.contains(w) && s.geometry(w).width() > 200; }, 15000);
    };

    QString switcher = openSwitcher();
    ASSERT_FALSE(switcher.isEmpty()) << "Switch windows in the panel opened no switcher";
    ASSERT_TRUE(s.waitForText(s.geometry(switcher), u"terminal"_s)) << "the switcher lists no terminal";
    s.key(u"Escape"_s);
    EXPECT_TRUE(s.waitUntil([&] { return !s.appWindows().contains(switcher); }))
        << "Escape did not close the switcher";

    // Return at once brings the window before the one it was opened over forward: the panel in
    // front is not the window a person is in. Before, the first pick was that window itself.
    switcher = openSwitcher();
    ASSERT_FALSE(switcher.isEmpty()) << "Switch windows opened no switcher the second time";
    ASSERT_TRUE(s.waitForText(s.geometry(switcher), u"terminal"_s));
    s.key(u"Return"_s);
    EXPECT_TRUE(s.waitUntil([&] { return !s.appWindows().contains(switcher); }))
        << "Return did not close the switcher";
    EXPECT_TRUE(s.waitUntil([&] { return s.activeWindow() == second.window; }))
        << "Return at once brought " << s.activeWindow().toStdString() << " forward, not "
        << second.window.toStdString();

    switcher = openSwitcher();
    ASSERT_FALSE(switcher.isEmpty()) << "Switch windows opened no switcher the third time";
    ASSERT_TRUE(s.waitForText(s.geometry(switcher), u"terminal"_s));
    const QRect area = s.geometry(switcher);
    const QImage picked = s.screenshot().copy(area);
    s.key(u"Tab"_s);
    EXPECT_TRUE(s.waitUntil([&] { return s.screenshot().copy(area) != picked; }))
        << "Tab moved no pick in the switcher";
    s.key(u"Return"_s);
    EXPECT_TRUE(s.waitUntil([&] { return !s.appWindows().contains(switcher); }))
        << "Return did not close the switcher";
    EXPECT_TRUE(s.waitUntil([&] {
        const QString active = s.activeWindow();
        return active == first.window || active == second.window;
    })) << "Return brought no other terminal forward; active: "
        << s.activeWindow().toStdString();

    // What the terminal behind got: only the line typed into it now.
    ASSERT_TRUE(s.activate(behind.window));
    s.type(u"end\n"_s);
    QString got;
    EXPECT_TRUE(s.waitUntil([&] {
        QFile file(behind.file);
        got = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        return got.endsWith(u"end\n"_s);
    })) << "the terminal behind did not get its own line";
    EXPECT_EQ(got, u"end\n"_s) << "the switcher's keys reached the terminal behind it";
    ASSERT_EQ(s.stopApp(), 0);
}
