#include "e2e/WaylandSession.h"

#include "Core/Preferences.h"

#include <algorithm>
#include <utility>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar::e2e {
namespace {

/// The application's windows that came up since `before` was listed.
std::vector<WaylandWindow> newAppWindows(WaylandSession& s, const std::vector<WaylandWindow>& before) {
    std::vector<WaylandWindow> out;
    for (const WaylandWindow& w : s.appWindows())
        if (std::none_of(before.begin(), before.end(), [&](const WaylandWindow& b) { return b.id == w.id; }))
            out.push_back(w);
    return out;
}

/// The switcher: a window of ours, wider than the others, that was not there `before`; an empty
/// window while there is none.
WaylandWindow switcherWindow(WaylandSession& s, const std::vector<WaylandWindow>& before) {
    WaylandWindow switcher;
    for (const WaylandWindow& w : newAppWindows(s, before))
        if (w.rect.width() > 200) switcher = w;
    return switcher;
}

/// Opens the panel's Tools tab and clicks Switch windows, in the tab's Windows section below the
/// capture tools, which the wheel brings up; it is read once the panel stands still, so that the
/// click lands where it was read. The switcher's window; an empty one, with a test failure, when
/// it did not come up.
WaylandWindow openSwitcher(WaylandSession& s) {
    const WaylandWindow panel = s.openPanel();
    if (panel.title.isEmpty()) return {};
    QPoint action;
    s.movePointer(panel.rect.center());
    auto still = [&] {
        QImage before;
        return s.waitUntil([&] {
            const QImage now = s.screenshot().copy(panel.rect);
            return std::exchange(before, now) == now;
        });
    };
    s.waitUntil(
        [&] {
            if (still() && !(action = s.findWord(panel.rect, u"windows"_s)).isNull()) return true;
            s.scroll(panel.rect.center(), 3);
            return false;
        },
        40000);
    if (action.isNull()) {
        ADD_FAILURE() << "the Tools tab shows no Switch windows:\n"
                      << s.read(s.screenshot().copy(panel.rect)).toStdString();
        return {};
    }
    const std::vector<WaylandWindow> before = s.appWindows();
    s.click(action);
    WaylandWindow switcher;
    if (s.waitUntil([&] { return (switcher = switcherWindow(s, before)).id != 0; }, 15000)) return switcher;
    s.keep(s.screenshot(), u"E2EWayland-no-switcher"_s);
    QString all;
    for (const WaylandWindow& w : s.appWindows())
        all += u"\n  \""_s + w.title + u"\" "_s + QString::number(w.rect.width()) + u"x"_s +
               QString::number(w.rect.height());
    ADD_FAILURE() << "no switcher came up; the app's windows: " << all.toStdString();
    return {};
}

/// A session with the switcher on, its panel opening on the Tools tab, and the application started.
bool startWithTheSwitcher(WaylandSession& s) {
    if (!s.start()) return false;
    s.preferences().panelTab.set(u"tools"_s);
    s.setFeature(FeatureID::appSwitcher, true);
    return s.startApp();
}

/// Opens a terminal titled `title` and waits until it has the keyboard.
bool openTerminal(WaylandSession& s, const QString& title) {
    s.launch(u"foot"_s, {u"--title"_s, title});
    return s.waitUntil([&] { return s.waitForWindow(title, 1000).focused; }, 15000);
}

// On a wlroots desktop the window switcher, opened from the panel's Switch windows (no keys of
// other programs reach it there), lists other programs' windows by their titles, and a click on
// one brings that window forward, as the compositor itself reports.
TEST(E2EWayland, TheSwitcherListsTheDesktopsWindowsAndBringsTheChosenOneForward) {
    WaylandSession s;
    ASSERT_TRUE(startWithTheSwitcher(s));
    ASSERT_TRUE(openTerminal(s, u"lantern notes"_s)) << "the first terminal did not open";
    ASSERT_TRUE(openTerminal(s, u"marigold shell"_s)) << "the second terminal did not open with the keyboard";

    // The switcher is a window of ours that was not there before; the terminals' titles are read
    // inside it (the compositor's title bars show them too).
    const std::vector<WaylandWindow> before = s.appWindows();
    const WaylandWindow switcher = openSwitcher(s);
    ASSERT_NE(switcher.id, 0);
    s.waitForWord(switcher.rect, u"lantern"_s);
    s.keep(s.screenshot(), u"E2EWayland-switcher"_s);
    ASSERT_FALSE(s.findWord(switcher.rect, u"lantern"_s).isNull())
        << "the switcher does not list the first terminal:\n"
        << s.read(s.screenshot().copy(switcher.rect)).toStdString();
    EXPECT_FALSE(s.findWord(switcher.rect, u"marigold"_s).isNull())
        << "the switcher does not list the second terminal";

    // Its keys work in its own window, which has the keyboard: Tab moves on, Escape closes it.
    const QImage shown = s.screenshot().copy(switcher.rect);
    s.keys({u"-k"_s, u"Tab"_s});
    EXPECT_TRUE(s.waitUntil([&] { return s.screenshot().copy(switcher.rect) != shown; }))
        << "Tab typed into the switcher moved nothing";
    s.keys({u"-k"_s, u"Escape"_s});
    EXPECT_TRUE(s.waitUntil([&] { return newAppWindows(s, before).empty(); }))
        << "Escape typed into the switcher did not close it";

    // Opened again, a click on the first terminal's card brings it forward.
    const WaylandWindow again = openSwitcher(s);
    ASSERT_NE(again.id, 0) << "the switcher did not come up again";
    QPoint card;
    ASSERT_TRUE(s.waitUntil([&] { return !(card = s.findWord(again.rect, u"lantern"_s)).isNull(); }, 15000))
        << "the switcher did not list the first terminal again";
    s.click(card);
    EXPECT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"lantern notes"_s, 1000).focused; }, 15000))
        << "choosing the first terminal in the switcher did not bring it forward";
    EXPECT_TRUE(s.appRunning());
}

// The open switcher follows the desktop's windows: a terminal closed from outside leaves it at
// once, and one opened while it shows joins it, with the other cards kept, and gives the keys back
// to the switcher.
TEST(E2EWayland, TheOpenSwitcherFollowsWindowsThatCloseAndOpen) {
    WaylandSession s;
    ASSERT_TRUE(startWithTheSwitcher(s));
    ASSERT_TRUE(openTerminal(s, u"lantern notes"_s)) << "the first terminal did not open";
    ASSERT_TRUE(openTerminal(s, u"marigold shell"_s)) << "the second terminal did not open";
    const std::vector<WaylandWindow> before = s.appWindows();
    ASSERT_NE(openSwitcher(s).id, 0);
    // The switcher's window takes the size of its cards, so it is looked up again each time.
    auto reads = [&](const QString& word) {
        const WaylandWindow switcher = switcherWindow(s, before);
        return switcher.id != 0 && !s.findWord(switcher.rect, word).isNull();
    };
    auto screen = [&] { return s.read(s.screenshot().copy(switcherWindow(s, before).rect)).toStdString(); };
    ASSERT_TRUE(s.waitUntil([&] { return reads(u"lantern"_s) && reads(u"marigold"_s); }, 20000))
        << "the switcher does not list both terminals:\n"
        << screen();

    s.sway({u"[title=\"^marigold\"] kill"_s});
    ASSERT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"marigold shell"_s, 200).id == 0; }, 15000))
        << "the terminal did not close";
    EXPECT_TRUE(s.waitUntil([&] { return !reads(u"marigold"_s); }, 20000))
        << "the closed terminal's card stayed in the switcher:\n"
        << screen();

    s.launch(u"foot"_s, {u"--title"_s, u"juniper tree"_s});
    ASSERT_NE(s.waitForWindow(u"juniper tree"_s, 15000).id, 0) << "the third terminal did not open";
    EXPECT_TRUE(s.waitUntil([&] { return reads(u"juniper"_s); }, 20000))
        << "the terminal opened while the switcher shows did not join it:\n"
        << screen();
    EXPECT_TRUE(reads(u"lantern"_s)) << "the first terminal's card went:\n" << screen();
    EXPECT_FALSE(reads(u"marigold"_s)) << "the closed terminal's card came back";
    s.keep(s.screenshot(), u"E2EWayland-switcher-followed"_s);
    // The new terminal does not keep the keyboard from the switcher drawn over it.
    EXPECT_TRUE(s.waitUntil([&] { return switcherWindow(s, before).focused; }, 15000))
        << "the terminal that opened kept the keyboard while the switcher shows";

    // A click on a terminal that was there all along goes to it and closes the switcher, as a
    // click elsewhere does.
    const WaylandWindow lantern = s.waitForWindow(u"lantern notes"_s);
    ASSERT_NE(lantern.id, 0);
    s.click(lantern.rect.topLeft() + QPoint(40, 60));
    EXPECT_TRUE(s.waitUntil([&] { return switcherWindow(s, before).id == 0; }, 15000))
        << "the switcher stayed open after a click on another window";
    EXPECT_TRUE(s.waitForWindow(u"lantern notes"_s).focused);
    EXPECT_TRUE(s.appRunning());
}

// A click into another program's window closes the open panel, as on X11, whether the person
// clicks at once, while the panel still fades in, or once it rests; so it does the command bar
// opened from the panel's search button. The window clicked keeps the keyboard.
TEST(E2EWayland, AClickIntoAnotherWindowClosesThePanelAndTheCommandBar) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(openTerminal(s, u"lantern notes"_s)) << "the terminal did not open";
    // The terminal fills the output; its corners are clear of the panel and the bar.
    const QRect terminal = s.waitForWindow(u"lantern notes"_s).rect;
    const auto clickIntoTheTerminal = [&](const QRect& ours, const QPoint& at) {
        ASSERT_FALSE(ours.contains(at));
        s.click(at);
        EXPECT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"lantern notes"_s, 1000).focused; }))
            << "the terminal clicked did not keep the keyboard";
    };
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "clicked at once" : "clicked once the panel rests");
        const WaylandWindow panel = atOnce ? s.showPanel() : s.openPanel();
        ASSERT_FALSE(panel.title.isEmpty());
        // Clicked once it has the keyboard (at once: while it still fades in): a click before
        // that, on a busy machine, comes before the panel for the compositor too.
        ASSERT_TRUE(s.waitUntil([&] { return s.panelWindow().focused; })) << "the panel has no keyboard";
        clickIntoTheTerminal(panel.rect, terminal.topLeft() + QPoint(40, 60));
        EXPECT_TRUE(s.waitUntil([&] { return s.panelWindow().title.isEmpty(); }, 10000))
            << "the panel stayed open after a click into the terminal";
    }

    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    WaylandWindow bar;
    ASSERT_TRUE(s.waitUntil(
        [&] {
            if (!s.panelWindow().title.isEmpty())
                s.click(QPoint(panel.rect.right() - 22, panel.rect.top() + 19));
            return (bar = s.waitForWindow(u"Command bar"_s, 3000)).focused;
        },
        20000))
        << "the search button opened no command bar";
    // Clicked away once a person sees it, asking what to search.
    ASSERT_FALSE(s.waitForWord(bar.rect, u"Search"_s).isNull()) << "the command bar shows nothing";
    clickIntoTheTerminal(bar.rect, terminal.bottomLeft() + QPoint(40, -60));
    EXPECT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"Command bar"_s, 200).id == 0; }, 10000))
        << "the command bar stayed open after a click into the terminal";
    EXPECT_TRUE(s.appRunning());
}

}  // namespace
}  // namespace quillmar::e2e
