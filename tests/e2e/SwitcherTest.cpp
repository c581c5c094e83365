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

    const QStringList before = s.appWindows();
    s.run(u"xdotool"_s, {u"keydown"_s, u"alt"_s});
    s.run(u"xdotool"_s, {u"key"_s, u"Tab"_s});
    const QString panel = s.waitForAppWindow([&](const QString& w) { return !before.contains(w); });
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
