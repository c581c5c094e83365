#include "e2e/Session.h"
#include "e2e/TaskBar.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

// Without a tray the status item is a strip along the top of the screen: a dock that other
// windows stay below, maximised ones too.
TEST(E2EStrip, IsADockThatTheWorkAreaAndMaximisedWindowsLeaveFree) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString strip = s.statusItemWindow();
    const QRect bar = s.geometry(strip);
    ASSERT_EQ(bar.top(), 0);
    EXPECT_TRUE(s.property(strip, u"_NET_WM_WINDOW_TYPE"_s).endsWith(u"= _NET_WM_WINDOW_TYPE_DOCK"_s))
        << s.property(strip, u"_NET_WM_WINDOW_TYPE"_s).toStdString();
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() == bar.bottom() + 1; }))
        << "the work area starts at " << s.workArea().top() << ", the strip ends at " << bar.bottom();

    const e2e::Terminal term = s.openTerminal(u"maximised"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.run(u"wmctrl"_s, {u"-i"_s, u"-r"_s, term.window, u"-b"_s, u"add,maximized_vert,maximized_horz"_s});
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        const QRect frame = s.frameGeometry(term.window);
        return frame.top() > bar.bottom() && frame.height() > s.workArea().height() - 40;
    })) << "the maximised terminal's frame starts at "
        << s.frameGeometry(term.window).top();
}

// Making another output primary takes the strip, and the space it keeps free, along.
TEST(E2EStrip, FollowsThePrimaryOutput) {
    e2e::SessionOptions options;
    options.server = e2e::SessionOptions::Server::twoOutputs;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString strip = s.statusItemWindow();
    ASSERT_EQ(s.geometry(strip), QRect(0, 0, 1600, 24));

    s.run(u"xrandr"_s, {u"--output"_s, u"DUMMY1"_s, u"--primary"_s});
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(strip) == QRect(1600, 0, 1280, 24); }))
        << "the strip stayed at " << s.geometry(strip).x() << "," << s.geometry(strip).y();
    // Top 24 pixels, from x 1600 to 2879.
    EXPECT_TRUE(s.property(strip, u"_NET_WM_STRUT_PARTIAL"_s)
                    .endsWith(u"= 0, 0, 24, 0, 0, 0, 0, 0, 1600, 2879, 0, 0"_s))
        << s.property(strip, u"_NET_WM_STRUT_PARTIAL"_s).toStdString();
}

// The strip stands on every desktop: switched to the second one, a person still sees it and
// windows there still keep below it.
TEST(E2EStrip, StandsOnEveryDesktop) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString strip = s.statusItemWindow();
    const QRect bar = s.geometry(strip);
    EXPECT_TRUE(s.property(strip, u"_NET_WM_DESKTOP"_s).endsWith(u"= 4294967295"_s))
        << s.property(strip, u"_NET_WM_DESKTOP"_s).toStdString();

    s.run(u"wmctrl"_s, {u"-n"_s, u"2"_s});
    s.run(u"wmctrl"_s, {u"-s"_s, u"1"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        return s.property({}, u"_NET_CURRENT_DESKTOP"_s).endsWith(u"= 1"_s);
    })) << s.property({}, u"_NET_CURRENT_DESKTOP"_s).toStdString();
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return s.run(u"xwininfo"_s, {u"-id"_s, strip}).contains(u"Map State: IsViewable"_s);
    })) << "the strip is not shown on the second desktop";
    // Asked to be sticky as well; the window manager keeps the state where it knows it (openbox
    // does not, and lists every-desktop windows by their desktop alone, checked above).
    if (s.property({}, u"_NET_SUPPORTED"_s).contains(u"_NET_WM_STATE_STICKY"_s))
        EXPECT_TRUE(s.property(strip, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_STICKY"_s))
            << s.property(strip, u"_NET_WM_STATE"_s).toStdString();
    // _NET_WORKAREA holds one x, y, width, height for each desktop: the second one's.
    const auto secondWorkArea = [&] {
        QList<int> v;
        for (const QString& part : s.property({}, u"_NET_WORKAREA"_s).section(u'=', 1).split(u','))
            v << part.trimmed().toInt();
        return v.size() >= 8 ? QRect(v[4], v[5], v[6], v[7]) : QRect();
    };
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return secondWorkArea().top() == bar.bottom() + 1; }))
        << "the second desktop's work area starts at " << secondWorkArea().top();

    const e2e::Terminal term = s.openTerminal(u"second"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.run(u"wmctrl"_s, {u"-i"_s, u"-r"_s, term.window, u"-b"_s, u"add,maximized_vert,maximized_horz"_s});
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.frameGeometry(term.window).top() > bar.bottom(); }))
        << "the maximised terminal's frame starts at " << s.frameGeometry(term.window).top();
}

namespace {

/// xfce4-panel along the top edge, 27 pixels high, holding only its tray (which serves both
/// the X tray selection and the status-notifier watcher).
QProcess* startTray(e2e::Session& s) {
    return s.startXfcePanel(6, 27, u"<property name=\"plugin-1\" type=\"string\" value=\"systray\"/>"_s);
}

}  // namespace

// A tray that starts after the application takes the status item: the strip, which the tray's
// panel would cover, goes away and the item sits in the tray, where a click opens the panel.
// When the tray ends, the strip comes back with its band reserved.
TEST(E2EStrip, MovesIntoATrayThatStartsLaterAndBackWhenItEnds) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    ASSERT_FALSE(s.statusItemWindow().isEmpty());

    QProcess* tray = startTray(s);
    ASSERT_TRUE(tray);
    // The tray's panel reserves its band along the top once it is up.
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() >= 27; }, 30000))
        << "xfce4-panel did not come up; the work area starts at " << s.workArea().top();
    const QRect band(0, 0, 1440, s.workArea().top());
    // Ours, small, and inside the tray's band: the icon the tray took in.
    auto trayIcon = [&] {
        for (const QString& w : s.appWindows()) {
            const QRect g = s.geometry(w);
            if (!g.isEmpty() && band.contains(g) && g.width() <= 64) return w;
        }
        return QString();
    };
    QString icon;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return s.statusItemWindow().isEmpty() && !(icon = trayIcon()).isEmpty(); }, 30000))
        << "strip still shown: " << !s.statusItemWindow().isEmpty()
        << ", icon in the tray: " << !icon.isEmpty();
    ASSERT_FALSE(icon.isEmpty()) << "the status item did not move into the tray";
    s.keep(s.screenshot(), u"E2EStrip-in-tray"_s);

    // The panel: a window of ours that opens under the tray (the icon's window shares its title).
    const QStringList before = s.appWindows();
    s.click(s.geometry(icon).center());
    const QString panel = s.waitForAppWindow([&](const QString& w) {
        return !before.contains(w) && s.property(w, u"_NET_WM_NAME"_s).endsWith(u"= \"Quillmar\""_s);
    });
    ASSERT_FALSE(panel.isEmpty()) << "a click on the icon in the tray opened no panel";
    EXPECT_GE(s.geometry(panel).top(), band.bottom()) << "the panel should open under the tray";
    EXPECT_TRUE(s.property(panel, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s))
        << "the panel has a button of its own in task lists: "
        << s.property(panel, u"_NET_WM_STATE"_s).toStdString();
    s.key(u"Escape"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !s.appWindows().contains(panel); }))
        << "Escape did not close the panel";

    tray->terminate();
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return tray->state() == QProcess::NotRunning; }))
        << "xfce4-panel did not end";
    QString strip;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !(strip = s.statusItemWindow()).isEmpty(); }, 30000))
        << "the strip did not come back after the tray ended";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() == 24; }))
        << "the work area starts at " << s.workArea().top();
    EXPECT_TRUE(s.property(strip, u"_NET_WM_DESKTOP"_s).endsWith(u"= 4294967295"_s))
        << s.property(strip, u"_NET_WM_DESKTOP"_s).toStdString();
    ASSERT_EQ(s.stopApp(), 0);
}

// A tray present at the start, light or dark: the icon's ink stands out from the tray's
// background, dark in a light panel and light in a dark one, as a person sees it.
TEST(E2EStrip, TheTrayIconsInkStandsOutFromALightOrDarkTray) {
    struct Case {
        const char* name;
        QColor background;
        bool light;
    } cases[] = {{"light", QColor(236, 236, 236), true}, {"dark", QColor(34, 34, 38), false}};
    // The tray's plugin sits at the panel's start.
    const QRect tray(0, 0, 240, 27);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Session s;
        ASSERT_TRUE(s.start());
        QProcess* panel = s.startXfcePanel(
            6, 27, u"<property name=\"plugin-1\" type=\"string\" value=\"systray\"/>"_s, c.background);
        ASSERT_TRUE(panel);
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() >= 27; }, 30000))
            << "xfce4-panel did not come up";
        ASSERT_TRUE(e2e::Session::waitUntil([&] {
            const QImage screen = s.screenshot();
            return !screen.isNull() && (qGray(screen.pixel(120, 13)) > 128) == c.light;
        })) << "the panel is not "
            << c.name;
        ASSERT_TRUE(s.startAppInTray(tray));
        // The icon's ink: pixels of the tray far from its own lightness.
        const auto inked = [&](const QImage& screen) {
            return e2e::pixels::count(screen, tray,
                                      [&](QRgb p) { return c.light ? qGray(p) < 100 : qGray(p) > 160; });
        };
        QImage screen;
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return inked(screen = s.screenshot()) >= 15; }, 15000))
            << "only " << inked(screen) << " pixels of the icon stand out from the " << c.name << " tray";
        s.keep(screen.copy(tray), u"E2EStrip-tray-icon-"_s + QString::fromLatin1(c.name));
        ASSERT_EQ(s.stopApp(), 0);
    }
}

// Another program's bar along the top edge with no tray in it (xfce4-panel's task list): the
// strip stands just below it rather than under it, where the bar would be drawn over it, and
// keeps its own band free of windows below the bar's. When the bar ends, the strip goes back up
// to the edge; one that starts while we run moves it down again.
TEST(E2EStrip, StandsBelowAnotherProgramsBarAlongTheTopAndBackUpWhenItEnds) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString taskList = u"<property name=\"plugin-1\" type=\"string\" value=\"tasklist\"/>"_s;
    QProcess* bar = s.startXfcePanel(6, 36, taskList);
    ASSERT_TRUE(bar);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() >= 30; }, 30000))
        << "xfce4-panel did not come up; the work area starts at " << s.workArea().top();
    const int barBottom = s.workArea().top();
    ASSERT_TRUE(s.startApp());
    const QString strip = s.statusItemWindow();
    ASSERT_FALSE(strip.isEmpty());
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(strip) == QRect(0, barBottom, 1440, 24); }))
        << "the strip stands at y " << s.geometry(strip).y() << ", the bar ends at " << barBottom - 1;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() == barBottom + 24; }))
        << "the work area starts at " << s.workArea().top();
    // The strip's own dark row shows below the bar, as a person sees it.
    const QImage shot = s.screenshot();
    s.keep(shot, u"E2EStrip-below-top-bar"_s);
    EXPECT_LT(qGray(shot.pixel(300, barBottom + 12)), 60) << "the strip is not seen below the bar";

    const e2e::Terminal term = s.openTerminal(u"maximised"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.run(u"wmctrl"_s, {u"-i"_s, u"-r"_s, term.window, u"-b"_s, u"add,maximized_vert,maximized_horz"_s});
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.frameGeometry(term.window).top() >= barBottom + 24; }))
        << "the maximised terminal's frame starts at " << s.frameGeometry(term.window).top();

    bar->terminate();
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return bar->state() == QProcess::NotRunning; }))
        << "xfce4-panel did not end";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(strip) == QRect(0, 0, 1440, 24); }))
        << "the strip stayed at y " << s.geometry(strip).y();
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() == 24; }))
        << "the work area starts at " << s.workArea().top();

    ASSERT_TRUE(s.startXfcePanel(6, 36, taskList));
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(strip).y() >= 30; }, 30000))
        << "the strip stayed at y " << s.geometry(strip).y() << " under a bar that started later";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() == s.geometry(strip).bottom() + 1; }))
        << "the work area starts at " << s.workArea().top() << ", the strip ends at "
        << s.geometry(strip).bottom();
    ASSERT_EQ(s.stopApp(), 0);
}

namespace {

const QString kTaskList = u"<property name=\"plugin-1\" type=\"string\" value=\"tasklist\"/>"_s;

/// Starts xfce4-panel's task list along the top edge, 36 pixels, and waits until it stands.
bool startTopBar(e2e::Session& s) {
    return s.startXfcePanel(6, 36, kTaskList) &&
           e2e::Session::waitUntil([&] { return s.workArea().top() >= 30 && barBottomAtTheTop(s) >= 30; },
                                   30000);
}

}  // namespace

// A bar along the top that reserves no space (its struts turned off) and is then made taller
// changes neither the window list nor the work area: the strip still follows it down at once,
// and goes back up to the edge when the bar moves to the bottom.
TEST(E2EStrip, FollowsABarThatGrowsOrMovesWhileItReservesNothing) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(startTopBar(s)) << "xfce4-panel did not come up along the top";
    s.setXfcePanel(u"disable-struts"_s, u"bool"_s, u"true"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() == 0; }))
        << "the bar still reserves its band: the work area starts at " << s.workArea().top();
    const int first = barBottomAtTheTop(s);
    ASSERT_GE(first, 30);
    ASSERT_TRUE(s.startApp());
    const QString strip = s.statusItemWindow();
    ASSERT_FALSE(strip.isEmpty());
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(strip) == QRect(0, first, 1440, 24); }))
        << "the strip stands at y " << s.geometry(strip).y() << " below a bar ending at " << first - 1;
    // Settled: what our own start set off is over before the bar changes.
    EXPECT_TRUE(e2e::Session::staysTrue([&] { return s.geometry(strip) == QRect(0, first, 1440, 24); }))
        << "the strip moved to y " << s.geometry(strip).y() << " under a bar that stood still";

    s.setXfcePanel(u"size"_s, u"uint"_s, u"52"_s);
    int grown = 0;
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return (grown = barBottomAtTheTop(s)) >= 50; }))
        << "the bar did not grow: it ends at " << grown - 1;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(strip) == QRect(0, grown, 1440, 24); }))
        << "the strip stayed at y " << s.geometry(strip).y() << " under a bar now ending at " << grown - 1;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() == grown + 24; }))
        << "the work area starts at " << s.workArea().top();
    const QImage shot = s.screenshot();
    s.keep(shot, u"E2EStrip-below-grown-bar"_s);
    EXPECT_LT(qGray(shot.pixel(300, grown + 12)), 60) << "the strip is not seen below the grown bar";

    s.setXfcePanel(u"position"_s, u"string"_s, u"p=10;x=0;y=0"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const auto windows = s.xfcePanelWindows();
        return !windows.empty() && windows.front().top() > 800;
    })) << "the bar did not move to the bottom edge";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(strip) == QRect(0, 0, 1440, 24); }))
        << "the strip stayed at y " << s.geometry(strip).y() << " after the bar moved away";
    ASSERT_EQ(s.stopApp(), 0);
}

// A bar floating a few pixels below the top edge (placed freely, not on the edge) would be
// drawn over a strip at the edge: the strip stands just below it, and is seen there.
TEST(E2EStrip, StandsBelowABarFloatingJustUnderTheEdge) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(startTopBar(s)) << "xfce4-panel did not come up along the top";
    // Its centre 24 pixels down: the bar's top a few pixels below the edge.
    s.setXfcePanel(u"position"_s, u"string"_s, u"p=0;x=720;y=24"_s);
    QRect bar;
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        for (const QRect& g : s.xfcePanelWindows())
            if (g.top() >= 2 && g.top() <= 12 && g.height() >= 30) bar = g;
        return !bar.isEmpty();
    })) << "the bar did not float below the edge";
    ASSERT_TRUE(s.startApp());
    const QString strip = s.statusItemWindow();
    ASSERT_FALSE(strip.isEmpty());
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return s.geometry(strip) == QRect(0, bar.bottom() + 1, 1440, 24);
    })) << "the strip stands at y "
        << s.geometry(strip).y() << ", the bar from " << bar.top() << " to " << bar.bottom();
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() == bar.bottom() + 25; }))
        << "the work area starts at " << s.workArea().top();
    const QImage shot = s.screenshot();
    s.keep(shot, u"E2EStrip-below-floating-bar"_s);
    EXPECT_LT(qGray(shot.pixel(300, bar.bottom() + 13)), 60) << "the strip is not seen below the bar";
    ASSERT_EQ(s.stopApp(), 0);
}

// A bar that hides itself keeps a thin line along the top edge and pops out over windows when
// the pointer reaches it. The strip stands just below that line, whether the application starts
// while the bar is out or hidden, and does not jump while the bar pops out over it.
TEST(E2EStrip, StandsBelowTheLineOfABarThatHidesItselfAndStaysWhileItPopsOut) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(startTopBar(s)) << "xfce4-panel did not come up along the top";
    s.setXfcePanel(u"autohide-behavior"_s, u"uint"_s, u"2"_s);
    QRect line;
    const auto lineShown = [&] {
        line = e2e::hiddenBarLineAtTheTop(s);
        return !line.isEmpty();
    };
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return lineShown() && s.workArea().top() == 0; }))
        << "the bar did not hide; the work area starts at " << s.workArea().top();
    const QRect resting(0, line.bottom() + 1, 1440, 24);
    const auto popOut = [&] {
        s.run(u"xdotool"_s, {u"mousemove"_s, u"720"_s, u"0"_s});
        return e2e::Session::waitUntil([&] { return barBottomAtTheTop(s) >= 30; });
    };
    ASSERT_TRUE(popOut()) << "the bar did not pop out with the pointer at the edge";
    ASSERT_TRUE(s.startApp());
    const QString strip = s.statusItemWindow();
    ASSERT_FALSE(strip.isEmpty());
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(strip) == resting; }))
        << "the strip stands at y " << s.geometry(strip).y() << ", the bar's line ends at " << line.bottom();
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().top() == resting.bottom() + 1; }))
        << "the work area starts at " << s.workArea().top();

    s.run(u"xdotool"_s, {u"mousemove"_s, u"720"_s, u"500"_s});
    ASSERT_TRUE(e2e::Session::waitUntil(lineShown)) << "the bar did not hide when the pointer left";
    EXPECT_TRUE(e2e::Session::staysTrue([&] { return s.geometry(strip) == resting; }))
        << "the strip moved to y " << s.geometry(strip).y() << " when the bar hid";
    s.keep(s.screenshot(), u"E2EStrip-below-hidden-bar"_s);

    ASSERT_TRUE(popOut()) << "the bar did not pop out again";
    EXPECT_TRUE(e2e::Session::staysTrue([&] { return s.geometry(strip) == resting; }))
        << "the strip jumped to y " << s.geometry(strip).y() << " while the bar popped out";
    ASSERT_EQ(s.stopApp(), 0);
}

// The mixer window and the panel hang below the strip. A bar that moves from the bottom edge
// to the top while one of them is open pushes the strip down: the open window follows it below
// the bar and the strip, instead of staying under the bar's right end.
TEST(E2EStrip, OpenWindowsHungBelowItFollowABarThatMovesToTheTop) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::volumeMixer, true);
    ASSERT_TRUE(s.startXfcePanel(10, 36, kTaskList));
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.workArea().bottom() < 880; }, 30000))
        << "xfce4-panel did not come up along the bottom";
    ASSERT_TRUE(s.startApp());
    const QString strip = s.statusItemWindow();
    ASSERT_FALSE(strip.isEmpty());

    struct Hung {
        const char* name;
        std::function<QString()> open;
    };
    const std::vector<Hung> windows{
        {"mixer",
         [&] {
             s.key(u"alt+space"_s);
             if (s.waitForWindow(e2e::kCommandBarWindow, 5000).isEmpty()) return QString();
             s.type(u"Volume mixer"_s);
             e2e::Session::waitUntil([] { return false; }, 400);  // the results follow the typing
             s.key(u"Return"_s);
             return s.waitForAppWindow([&](const QString& w) { return s.geometry(w).width() == 368; }, 15000);
         }},
        {"panel",
         [&] {
             s.keyUntil(u"ctrl+alt+space"_s, [&] { return !s.window(u"Quillmar"_s).isEmpty(); });
             return s.waitForWindow(u"Quillmar"_s);
         }},
    };
    for (const Hung& hung : windows) {
        SCOPED_TRACE(hung.name);
        s.setXfcePanel(u"position"_s, u"string"_s, u"p=10;x=0;y=0"_s);
        ASSERT_TRUE(e2e::Session::waitUntil([&] {
            return s.geometry(strip).top() == 0 && barBottomAtTheTop(s) == 0;
        })) << "the bar did not go back to the bottom edge";
        const QString window = hung.open();
        ASSERT_FALSE(window.isEmpty()) << "it did not open";
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(window).top() >= s.workArea().top(); }));

        s.setXfcePanel(u"position"_s, u"string"_s, u"p=6;x=0;y=0"_s);
        int bar = 0;
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return (bar = barBottomAtTheTop(s)) >= 30; }, 15000))
            << "the bar did not move to the top edge";
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(strip).top() == bar; }))
            << "the strip stands at y " << s.geometry(strip).top() << " below a bar ending at " << bar - 1;
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(window).top() >= bar + 24; }))
            << "the open window stands at y " << s.geometry(window).top()
            << ", under the bar and strip ending at " << bar + 23;
        EXPECT_TRUE(s.appWindows().contains(window)) << "it closed as the bar moved";
        s.keep(s.screenshot(), u"E2EStrip-"_s + QString::fromLatin1(hung.name) + u"-below-moved-bar"_s);
        s.key(u"Escape"_s);
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return !s.appWindows().contains(window); }));
    }
    ASSERT_EQ(s.stopApp(), 0);
}
