#include "e2e/Session.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

using namespace quillmar;
using namespace Qt::StringLiterals;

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

// A terminal's title with letters beyond ASCII ("—", which the terminal sets as compound text
// in WM_NAME) reads in the switcher exactly as the terminal was given it.
// Off until the title band reads reliably: tesseract reads nothing in it yet (the screenshot
// it keeps shows the title right).
TEST(E2ESwitcher, DISABLED_TheSwitcherShowsATitleWithNonAsciiLettersAsWritten) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString title = u"notes.txt — vim"_s;
    const e2e::Terminal notes = s.openTerminal(title);
    const e2e::Terminal other = s.openTerminal(u"other"_s);
    ASSERT_FALSE(notes.window.isEmpty());
    ASSERT_EQ(s.activeWindow(), other.window);

    // Alt held, Tab pressed: the switcher stays up while Alt is down.
    s.run(u"xdotool"_s, {u"keydown"_s, u"alt"_s});
    QString switcher;
    const bool shown = e2e::Session::waitUntil(
        [&] {
            s.run(u"xdotool"_s, {u"key"_s, u"Tab"_s});
            switcher = s.waitForAppWindow(
                [&](const QString& w) { return s.geometry(w).width() > 300 && s.geometry(w).height() > 100; },
                1500);
            return !switcher.isEmpty();
        },
        15000);
    QString read;
    if (shown) {
        static const QRegularExpression exact(u"notes\\.txt\\s*[—–-]\\s*vim"_s);
        // The band of card titles, under the pictures and above the key legend: the pictures
        // would only muddle the reading.
        const QRect g = s.geometry(switcher);
        const QRect line(g.left(), g.top() + g.height() * 62 / 100, g.width(), g.height() * 22 / 100);
        e2e::Session::waitUntil(
            [&] {
                read = s.readScreen(line);
                return exact.match(read).hasMatch();
            },
            20000);
        s.keep(s.screenshot(), u"switcher-utf8-title"_s);
    }
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    ASSERT_TRUE(shown) << "holding Alt and pressing Tab showed no switcher";
    static const QRegularExpression exact(u"notes\\.txt\\s*[—–-]\\s*vim"_s);
    EXPECT_TRUE(exact.match(read).hasMatch()) << "the switcher reads: " << read.toStdString();
    // Nothing but the dash between the words: no codes of the title's encoding.
    EXPECT_FALSE(read.contains(u"%G"_s) || read.contains(u"%@"_s)) << read.toStdString();
}
