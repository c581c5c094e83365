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

// On a wlroots desktop the window switcher, opened from the panel's Switch windows (no keys of
// other programs reach it there), lists other programs' windows by their titles, and a click on
// one brings that window forward, as the compositor itself reports.
TEST(E2EWayland, TheSwitcherListsTheDesktopsWindowsAndBringsTheChosenOneForward) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    s.preferences().panelTab.set(u"tools"_s);
    s.setFeature(FeatureID::appSwitcher, true);
    ASSERT_TRUE(s.startApp());
    s.launch(u"foot"_s, {u"--title"_s, u"lantern notes"_s});
    ASSERT_NE(s.waitForWindow(u"lantern notes"_s, 15000).id, 0) << "the first terminal did not open";
    s.launch(u"foot"_s, {u"--title"_s, u"marigold shell"_s});
    ASSERT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"marigold shell"_s, 1000).focused; }, 15000))
        << "the second terminal did not open with the keyboard";

    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    // Switch windows is in the tab's Windows section, below the capture tools: the wheel brings it up.
    // It is read once the panel stands still, so that the click lands where it was read.
    QPoint action;
    s.movePointer(panel.rect.center());
    auto still = [&] {
        QImage before;
        return s.waitUntil([&] {
            const QImage now = s.screenshot().copy(panel.rect);
            return std::exchange(before, now) == now;
        });
    };
    auto findAction = [&] {
        s.waitUntil(
            [&] {
                if (still() && !(action = s.findWord(panel.rect, u"windows"_s)).isNull()) return true;
                s.scroll(panel.rect.center(), 3);
                return false;
            },
            40000);
    };
    findAction();
    ASSERT_FALSE(action.isNull()) << "the Tools tab shows no Switch windows:\n"
                                  << s.read(s.screenshot().copy(panel.rect)).toStdString();
    const std::vector<WaylandWindow> before = s.appWindows();
    s.click(action);

    // The switcher is a window of ours that was not there before; the terminals' titles are read
    // inside it (the compositor's title bars show them too).
    WaylandWindow switcher;
    const bool opened = s.waitUntil(
        [&] {
            for (const WaylandWindow& w : newAppWindows(s, before))
                if (w.rect.width() > 200) switcher = w;
            return switcher.id != 0;
        },
        15000);
    if (!opened) s.keep(s.screenshot(), u"E2EWayland-no-switcher"_s);
    ASSERT_TRUE(opened) << "no switcher came up; the app's windows: " << [&] {
        QString all;
        for (const WaylandWindow& w : s.appWindows())
            all += u"\n  \""_s + w.title + u"\" "_s + QString::number(w.rect.width()) + u"x"_s +
                   QString::number(w.rect.height());
        return all.toStdString();
    }();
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
    ASSERT_TRUE(s.openPanel().rect.isValid());
    findAction();
    ASSERT_FALSE(action.isNull()) << "the Tools tab shows no Switch windows the second time";
    s.click(action);
    QPoint card;
    ASSERT_TRUE(
        s.waitUntil([&] { return !(card = s.findWord(switcher.rect, u"lantern"_s)).isNull(); }, 15000))
        << "the switcher did not come up again";
    s.click(card);
    EXPECT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"lantern notes"_s, 1000).focused; }, 15000))
        << "choosing the first terminal in the switcher did not bring it forward";
    EXPECT_TRUE(s.appRunning());
}

}  // namespace
}  // namespace quillmar::e2e
