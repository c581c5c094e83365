#include "Core/DefaultsStore.h"
#include "Core/FeatureID.h"
#include "Core/FeatureStore.h"
#include "e2e/ScreenGrab.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"
#include "e2e/TaskBar.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

using namespace quillmar;
using namespace Qt::StringLiterals;

// Openbox runs no dock or task bar: the Dock previews and clicks say so where a person
// looks for them, and their switches cannot turn them on.
TEST(E2EDock, WithoutADockTheDockFeaturesSayWhyAndStayOff) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, false);
    s.setFeature(FeatureID::dockClicks, false);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    for (const QString& feature : {u"Dock previews"_s, u"Dock clicks"_s}) {
        SCOPED_TRACE(feature.toStdString());
        ASSERT_TRUE(e2e::showFeature(s, w, feature));
        EXPECT_TRUE(s.waitForText(w.inspector, feature + u" isn't available here"_s));
        EXPECT_TRUE(s.waitForText(w.inspector, u"No dock or task bar runs on this desktop"_s));
        s.keep(s.screenshot(), u"E2EDock-"_s + feature.section(u' ', 1, 1));
        // The list row's switch and the inspector's, as a person would try them.
        const QPoint row = w.search + QPoint(0, 73);
        s.click(QPoint(w.list.right() - 26, row.y()));
        s.click(QPoint(w.inspector.right() - 44, w.inspector.top() + 52));
        EXPECT_TRUE(s.waitForText(w.inspector, feature + u" isn't available here"_s));
    }
    ASSERT_EQ(s.stopApp(), 0);
    // Both are still off in the settings the application saved.
    DefaultsStore saved(s.homePath(u".config/Quillmar/com.quillmar.app.plist"_s));
    const QStringList disabled = saved.stringArray(FeatureStore::key).value_or(QStringList{});
    EXPECT_TRUE(disabled.contains(u"dockPreview"_s)) << disabled.join(u',').toStdString();
    EXPECT_TRUE(disabled.contains(u"dockClicks"_s)) << disabled.join(u',').toStdString();
}

namespace {

/// `options` with the accessibility bus running, where the task bar publishes its buttons.
e2e::SessionOptions withAccessibility(e2e::SessionOptions options = {}) {
    options.accessibility = true;
    return options;
}

/// Where the test dock's button `name` is on the screen; a null point before it is shown.
QPoint tile(const QString& places, const QString& name) {
    QFile file(places);
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QStringList parts = line.split(u' ');
        if (parts.size() == 3 && parts[0] == name) return QPoint(parts[1].toInt(), parts[2].toInt());
    }
    return {};
}

/// Writes an XTerm desktop entry into the home and starts the test dock with the buttons
/// "XTerm" and "Trash", shown on the accessibility bus; the XTerm button's middle, a null
/// point when the dock did not come up (the case has failed then).
QPoint startDock(e2e::Session& s) {
    const QString entries = s.homePath(u".local/share/applications"_s);
    QDir().mkpath(entries);
    QFile entry(entries + u"/xterm.desktop"_s);
    if (!entry.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "could not write the desktop entry";
        return {};
    }
    entry.write(
        "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\nIcon=utilities-terminal\n"
        "StartupWMClass=XTerm\n");
    entry.close();
    const QString places = s.homePath(u"dock-tiles.txt"_s);
    s.startProgram(u"Dock"_s, {{u"E2E_DOCK_TILES"_s, u"XTerm,Trash"_s},
                               {u"E2E_DOCK_FILE"_s, places},
                               {u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s}});
    if (!s.waitUntil([&] { return !tile(places, u"XTerm"_s).isNull(); }, 30000)) {
        ADD_FAILURE() << "the dock did not show";
        return {};
    }
    // The dock reserves its band: windows keep out of it.
    if (!s.waitUntil([&] { return s.workArea().bottom() < 900 - 60; })) {
        ADD_FAILURE() << "the dock reserved nothing";
        return {};
    }
    return tile(places, u"XTerm"_s);
}

bool minimized(e2e::Session& s, const QString& window) {
    return s.property(window, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_HIDDEN"_s);
}

}  // namespace

// With a dock along the bottom edge whose buttons show on the accessibility bus, resting on
// the terminal's button opens a panel of both terminal windows above it, and moving away
// closes it; a click on the button of the terminal in front minimises the terminals.
TEST(E2EDock, TheTerminalsDockIconPreviewsItsWindowsAndAClickMinimizesThem) {
    e2e::Session s(withAccessibility());
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, true);
    s.setFeature(FeatureID::dockClicks, true);
    const QPoint icon = startDock(s);
    ASSERT_FALSE(icon.isNull());
    const e2e::Terminal first = s.openTerminal(u"first"_s);
    const e2e::Terminal second = s.openTerminal(u"second"_s);
    ASSERT_FALSE(first.window.isEmpty());
    ASSERT_FALSE(second.window.isEmpty());
    ASSERT_TRUE(s.startApp());

    // Two windows as cards (210 × 132 each, side by side), or as rows without previews.
    auto listsTwo = [&](const QString& window) {
        const QSize size = s.geometry(window).size();
        return (std::abs(size.width() - 482) <= 2 && std::abs(size.height() - 228) <= 2) ||
               (std::abs(size.width() - 352) <= 2 && std::abs(size.height() - 127) <= 2);
    };
    // A jump with `mousemove` is no motion the desktop reports to pointer watchers: the
    // last few points are moved as a hand on a mouse moves them.
    auto hover = [&](QPoint at) {
        s.run(u"xdotool"_s,
              {u"mousemove"_s, u"--sync"_s, QString::number(at.x() - 6), QString::number(at.y())});
        s.run(u"xdotool"_s, {u"mousemove_relative"_s, u"--sync"_s, u"--"_s, u"6"_s, u"0"_s});
    };
    QString panel;
    // The application reads the dock's buttons once it has found the dock: a person rests
    // on the button again when nothing came at first.
    for (int attempt = 0; attempt < 6 && panel.isEmpty(); ++attempt) {
        hover(icon);
        panel = s.waitForAppWindow(listsTwo, 5000);
        if (panel.isEmpty()) hover(QPoint(710, 300));
    }
    ASSERT_FALSE(panel.isEmpty()) << "no panel of two windows opened over the terminal's dock button";
    const QRect area = s.geometry(panel);
    // Above the button, its lower edge 2 points below the button's top.
    EXPECT_NEAR(area.center().x(), icon.x(), 3);
    EXPECT_LE(area.bottom(), 900 - 56);
    EXPECT_TRUE(s.waitForText(area, u"2 windows"_s, 15000));
    s.keep(s.screenshot(), u"E2EDock-preview"_s);

    hover(QPoint(710, 300));
    EXPECT_TRUE(s.waitUntil([&] { return !s.appWindows().contains(panel); }, 5000))
        << "the panel stayed open";

    // A click on the button of the terminal in front.
    ASSERT_TRUE(s.activate(second.window));
    hover(icon);
    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    EXPECT_TRUE(s.waitUntil([&] { return minimized(s, first.window) && minimized(s, second.window); }, 8000))
        << s.property(first.window, u"_NET_WM_STATE"_s).toStdString() << " / "
        << s.property(second.window, u"_NET_WM_STATE"_s).toStdString();
    ASSERT_EQ(s.stopApp(), 0);
}

// With a dock whose buttons can be read, the Dock features are there to switch on: the
// settings show them off rather than unavailable, and a switched-on one is saved on.
TEST(E2EDock, WithAReadableDockTheDockFeaturesCanBeSwitchedOn) {
    e2e::Session s(withAccessibility());
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, false);
    s.setFeature(FeatureID::dockClicks, false);
    ASSERT_FALSE(startDock(s).isNull());
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Dock clicks"_s));
    EXPECT_TRUE(s.waitForText(w.inspector, u"Dock clicks is off"_s));
    s.click(QPoint(w.inspector.right() - 44, w.inspector.top() + 52));
    EXPECT_TRUE(s.waitForText(w.inspector, u"Minimize its windows"_s));
    s.keep(s.screenshot(), u"E2EDock-clicks-available"_s);
    ASSERT_EQ(s.stopApp(), 0);
    DefaultsStore saved(s.homePath(u".config/Quillmar/com.quillmar.app.plist"_s));
    const QStringList disabled = saved.stringArray(FeatureStore::key).value_or(QStringList{});
    EXPECT_FALSE(disabled.contains(u"dockClicks"_s)) << disabled.join(u',').toStdString();
    EXPECT_TRUE(disabled.contains(u"dockPreview"_s)) << disabled.join(u',').toStdString();
}

// The Dock previews page is open when the task bar starts: it stops saying there is none and
// offers the switch, without being opened again.
TEST(E2EDock, TheOpenPageFollowsATaskBarThatStarts) {
    e2e::Session s(withAccessibility());
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, false);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Dock previews"_s));
    ASSERT_TRUE(s.waitForText(w.inspector, u"No dock or task bar runs on this desktop"_s));
    ASSERT_FALSE(startDock(s).isNull());
    EXPECT_TRUE(s.waitForText(w.inspector, u"Dock previews is off"_s, 30000))
        << s.readScreen(w.inspector).toStdString();
    s.keep(s.screenshot(), u"E2EDock-page-follows-task-bar"_s);
    // The list row's switch, greyed while there was no task bar, turns it on now.
    s.click(QPoint(w.list.right() - 26, (w.search + QPoint(0, 73)).y()));
    EXPECT_TRUE(s.waitForText(w.inspector, u"Show after"_s)) << s.readScreen(w.inspector).toStdString();
    ASSERT_EQ(s.stopApp(), 0);
}

namespace {

using e2e::hover;
using e2e::openPreview;
using e2e::startTaskBar;

/// What the cases over a grouped task list start from: the band xfce4-panel reserves along the
/// bottom edge (or the top one), two terminals, and the task list's button of both, read off the
/// screen as a person reads it.
struct TaskBarDesk {
    QRect band;
    qint64 panel = 0;  ///< xfce4-panel's process
    e2e::Terminal first, second;
    QPoint button;
};

/// Starts `s` with Dock previews on and sets `desk` up on it, the application not yet running;
/// fails the case when a part of it does not come.
void startTaskBarDesk(e2e::Session& s, TaskBarDesk& desk, bool top = false) {
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, true);
    desk.band = startTaskBar(s, top, true, &desk.panel);
    ASSERT_FALSE(desk.band.isEmpty()) << "xfce4-panel did not come up";
    desk.first = s.openTerminal(u"first"_s);
    desk.second = s.openTerminal(u"second"_s);
    ASSERT_FALSE(desk.first.window.isEmpty());
    ASSERT_FALSE(desk.second.window.isEmpty());
    desk.button = s.waitForWord(desk.band, u"XTerm"_s);
    if (desk.button.isNull()) desk.button = s.waitForWord(desk.band, u"first"_s);
    ASSERT_FALSE(desk.button.isNull()) << "no button for the terminals in the task list";
}

/// Rests on the desk's button until the preview of its two terminals opens as two cards, with
/// its header read; `panel` is the preview's window. Fails the case when none opens.
void openTwoCardPreview(e2e::Session& s, const TaskBarDesk& desk, QString& panel) {
    auto listsTwo = [&](const QString& window) {
        const QSize size = s.geometry(window).size();
        return std::abs(size.width() - 482) <= 2 && std::abs(size.height() - 228) <= 2;
    };
    for (int attempt = 0; attempt < 6 && panel.isEmpty(); ++attempt) {
        hover(s, desk.button);
        panel = s.waitForAppWindow(listsTwo, 5000);
        if (panel.isEmpty()) hover(s, QPoint(710, 300));
    }
    ASSERT_FALSE(panel.isEmpty()) << "no preview with two window cards opened over the task list's button";
    ASSERT_TRUE(s.waitForText(s.geometry(panel), u"2 windows"_s, 15000));
}

}  // namespace

// A task list that does not group names the button of an app's only window after the window's
// title: resting on it opens the preview of that window all the same.
TEST(E2EDock, OverATaskListButtonOfOneWindowThePreviewOpens) {
    e2e::Session s(withAccessibility());
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, true);
    const QRect band = startTaskBar(s, false, false);
    ASSERT_FALSE(band.isEmpty()) << "xfce4-panel did not come up";
    ASSERT_FALSE(s.openTerminal(u"fullterm"_s).window.isEmpty());
    const QPoint button = s.waitForWord(band, u"fullterm"_s);
    ASSERT_FALSE(button.isNull()) << "no button named after the terminal's title in the task list";
    ASSERT_TRUE(s.startApp());
    const QString panel = openPreview(s, button, band);
    ASSERT_FALSE(panel.isEmpty()) << "no preview opened over the button of a single window";
    // Up into the preview to read it, as a person does.
    const QRect area = s.geometry(panel);
    for (int y = button.y() - 20; y > area.center().y(); y -= 20)
        s.run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, QString::number(button.x()), QString::number(y)});
    s.run(u"xdotool"_s, {u"mousemove_relative"_s, u"--sync"_s, u"--"_s, u"1"_s, u"0"_s});
    EXPECT_TRUE(s.waitForText(area, u"fullterm"_s, 15000));
    s.keep(s.screenshot(), u"E2EDock-xfce-single-window"_s);
    ASSERT_EQ(s.stopApp(), 0);
}

// On a screen drawn at twice the scale the task list's buttons come in the X server's pixels,
// and Qt places by half as many: resting on the terminals' button opens their preview against
// the bar, over the button. Before, no preview ever opened there.
TEST(E2EDock, AtTwiceTheScaleThePreviewOpensOverTheTaskListsButton) {
    e2e::Session s(withAccessibility(e2e::twiceTheScale()));
    TaskBarDesk desk;
    ASSERT_NO_FATAL_FAILURE(startTaskBarDesk(s, desk));
    ASSERT_TRUE(s.startApp());
    const QString panel = openPreview(s, desk.button, desk.band);
    s.keep(s.screenshot(), u"E2EDock-twice-the-scale"_s);
    ASSERT_FALSE(panel.isEmpty()) << "no preview opened against the task bar at twice the scale";
    const QRect area = s.geometry(panel);
    EXPECT_LE(std::abs(area.center().x() - desk.button.x()), area.width() / 2)
        << "the preview stands at x " << area.x() << ", the button at x " << desk.button.x();
    EXPECT_TRUE(s.waitForText(area, u"2 windows"_s, 15000));
    ASSERT_EQ(s.stopApp(), 0);
}

// The pointer jumps from the open preview far away in one motion and rests there: the
// preview closes without waiting for it to move again.
TEST(E2EDock, APreviewClosesWhenThePointerJumpsAwayAndRests) {
    e2e::Session s(withAccessibility());
    TaskBarDesk desk;
    ASSERT_NO_FATAL_FAILURE(startTaskBarDesk(s, desk));
    const QPoint button = desk.button;
    ASSERT_TRUE(s.startApp());
    const QString panel = openPreview(s, button, desk.band);
    ASSERT_FALSE(panel.isEmpty()) << "no preview opened over the task list's button";
    const QRect area = s.geometry(panel);
    // Up into the preview in 20-px steps, then one jump away.
    for (int y = button.y() - 20; y > area.center().y(); y -= 20)
        s.run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, QString::number(button.x()), QString::number(y)});
    ASSERT_TRUE(s.appWindows().contains(panel)) << "the preview closed as the pointer went into it";
    s.run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, u"710"_s, u"200"_s});
    EXPECT_TRUE(s.waitUntil([&] { return !s.appWindows().contains(panel); }, 5000))
        << "the preview stayed open after the pointer left it";
    ASSERT_EQ(s.stopApp(), 0);
}

// A busy task bar: xfce4-panel stops answering just before the first click on the button the
// pointer rests on, and goes on only after the second click, which comes after the pointer moved
// a little on the button. Both clicks act, in order: the first minimises the terminals, the
// second brings them back.
TEST(E2EDock, OverABusyTaskListBothClicksActInOrder) {
    e2e::Session s(withAccessibility());
    TaskBarDesk desk;
    ASSERT_NO_FATAL_FAILURE(startTaskBarDesk(s, desk));
    s.setFeature(FeatureID::dockClicks, true);
    ASSERT_GT(desk.panel, 0);
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(s.activate(desk.second.window));
    ASSERT_FALSE(openPreview(s, desk.button, desk.band).isEmpty())
        << "no preview over the task list's button";
    const auto both = [&](bool down) {
        return minimized(s, desk.first.window) == down && minimized(s, desk.second.window) == down;
    };
    const QString panel = QString::number(desk.panel);
    QElapsedTimer stopped;
    s.run(u"kill"_s, {u"-STOP"_s, panel});
    stopped.start();
    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    const bool down = s.waitUntil([&] { return both(true); }, 8000);
    // The hand moves a little on the button meanwhile: the panel answers nothing to that.
    s.run(u"xdotool"_s, {u"mousemove_relative"_s, u"--sync"_s, u"--"_s, u"2"_s, u"0"_s});
    s.waitUntil([&] { return stopped.elapsed() >= 1200; }, 3000);
    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    // Stopped for 1.5 s at least, as a loaded panel is.
    s.waitUntil([&] { return stopped.elapsed() >= 1500; }, 3000);
    s.run(u"kill"_s, {u"-CONT"_s, panel});
    EXPECT_TRUE(down) << "the first click did not minimise both";
    s.key(u"Escape"_s);  // a menu the task list may have opened of its own
    EXPECT_TRUE(s.waitUntil([&] { return both(false); }, 8000) &&
                !s.waitUntil([&] { return !both(false); }, 1500))
        << "the second click did not bring both back: first " << minimized(s, desk.first.window)
        << ", second " << minimized(s, desk.second.window);
    ASSERT_EQ(s.stopApp(), 0);
}

// A real task bar, along the bottom edge and along the top one: over xfce4-panel's button of
// the terminals, the preview opens once beside the bar and stays open while the pointer rests
// or creeps on the button (it adds no button of its own there that would push the terminals'
// one away), lists both windows, and a click on the button of the terminal in front minimises
// them.
TEST(E2EDock, OverXfcePanelsTaskListThePreviewStaysAndTheClickMinimizes) {
    for (const bool top : {false, true}) {
        SCOPED_TRACE(top ? "task bar along the top" : "task bar along the bottom");
        e2e::Session s(withAccessibility());
        TaskBarDesk desk;
        ASSERT_NO_FATAL_FAILURE(startTaskBarDesk(s, desk, top));
        s.setFeature(FeatureID::dockClicks, true);
        const QRect band = desk.band;
        const e2e::Terminal& first = desk.first;
        const e2e::Terminal& second = desk.second;
        const QPoint button = desk.button;
        s.keep(s.screenshot(), top ? u"E2EDock-xfce-panel-top"_s : u"E2EDock-xfce-panel"_s);
        ASSERT_TRUE(s.startApp());

        auto listsTwo = [&](const QString& window) {
            const QSize size = s.geometry(window).size();
            return (std::abs(size.width() - 482) <= 2 && std::abs(size.height() - 228) <= 2) ||
                   (std::abs(size.width() - 352) <= 2 && std::abs(size.height() - 127) <= 2);
        };
        QString panel;
        for (int attempt = 0; attempt < 6 && panel.isEmpty(); ++attempt) {
            hover(s, button);
            panel = s.waitForAppWindow(listsTwo, 5000);
            if (panel.isEmpty()) hover(s, QPoint(710, 450));
        }
        ASSERT_FALSE(panel.isEmpty()) << "no preview of two windows opened over the task list's button";
        EXPECT_TRUE(s.property(panel, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s))
            << s.property(panel, u"_NET_WM_STATE"_s).toStdString();
        // On the screen, beside the bar and touching it.
        const QRect area = s.geometry(panel);
        EXPECT_TRUE(QRect(0, 0, 1440, 900).contains(area)) << area.x() << "," << area.y();
        if (top)
            EXPECT_NEAR(area.top(), band.bottom(), 12);
        else
            EXPECT_NEAR(area.bottom(), band.top(), 12);
        EXPECT_TRUE(s.waitForText(area, u"2 windows"_s, 15000));
        s.keep(s.screenshot(), top ? u"E2EDock-xfce-preview-top"_s : u"E2EDock-xfce-preview"_s);

        // Creeping a pixel at a time over the button, the preview never closes.
        for (int step = 0; step < 8; ++step) {
            s.run(u"xdotool"_s, {u"mousemove_relative"_s, u"--sync"_s, u"--"_s, u"1"_s, u"0"_s});
            EXPECT_FALSE(s.waitUntil([&] { return !s.appWindows().contains(panel); }, 400))
                << "the preview closed after " << step << " steps";
        }

        hover(s, QPoint(710, 450));
        EXPECT_TRUE(s.waitUntil([&] { return !s.appWindows().contains(panel); }, 5000))
            << "the preview stayed open";

        ASSERT_TRUE(s.activate(second.window));
        hover(s, button);
        s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
        EXPECT_TRUE(
            s.waitUntil([&] { return minimized(s, first.window) && minimized(s, second.window); }, 8000))
            << s.property(first.window, u"_NET_WM_STATE"_s).toStdString() << " / "
            << s.property(second.window, u"_NET_WM_STATE"_s).toStdString();
        ASSERT_EQ(s.stopApp(), 0);
    }
}

// Dock clicks over a real task list, with a button per window and with one per app: a click on
// the front terminal's button minimises both terminals (the task list may minimise the clicked
// one itself), and the next click brings both back, though the active window is then none and
// the task list may restore the clicked one itself; a third minimises them again.
TEST(E2EDock, OverATaskListTheSecondClickBringsTheWindowsBack) {
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "a button per app" : "a button per window");
        e2e::Session s(withAccessibility());
        ASSERT_TRUE(s.start());
        s.setFeature(FeatureID::dockClicks, true);
        const QRect band = startTaskBar(s, false, grouped);
        ASSERT_FALSE(band.isEmpty()) << "xfce4-panel did not come up";
        const e2e::Terminal first = s.openTerminal(u"first"_s);
        const e2e::Terminal second = s.openTerminal(u"second"_s);
        ASSERT_FALSE(first.window.isEmpty());
        ASSERT_FALSE(second.window.isEmpty());
        const QPoint button = s.waitForWord(band, grouped ? u"XTerm"_s : u"second"_s);
        ASSERT_FALSE(button.isNull()) << "no button for the second terminal in the task list";
        ASSERT_TRUE(s.startApp());
        ASSERT_TRUE(s.activate(second.window));
        const auto both = [&](bool down) {
            return minimized(s, first.window) == down && minimized(s, second.window) == down;
        };
        const auto clickAndWait = [&](bool down) {
            hover(s, button);
            s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
            // Settled: as asked, and still so after the second look that keeps minimised ones down.
            return s.waitUntil([&] { return both(down); }, 8000) &&
                   !s.waitUntil([&] { return !both(down); }, 1500);
        };
        EXPECT_TRUE(clickAndWait(true)) << "the first click did not minimise both";
        s.key(u"Escape"_s);  // a menu the task list may have opened of its own
        EXPECT_TRUE(clickAndWait(false))
            << "the second click did not bring both back: first " << minimized(s, first.window) << ", second "
            << minimized(s, second.window);
        s.key(u"Escape"_s);
        ASSERT_TRUE(s.activate(second.window));
        EXPECT_TRUE(clickAndWait(true)) << "the third click did not minimise both";
        ASSERT_EQ(s.stopApp(), 0);
    }
}

// xfce4-panel as a fresh home starts it, with its own default layout: a task bar along the top
// and a launcher along the bottom, one program, started after the application as a session's
// programs may be. Over the task bar's button of the terminals the preview opens below the
// bar, whichever of the two windows the panel lists first.
TEST(E2EDock, OverTheDefaultTwoPanelLayoutThePreviewOpensBelowTheTopTaskBar) {
    e2e::Session s(withAccessibility());
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, true);
    ASSERT_TRUE(s.startApp());
    s.launch(u"xfce4-panel"_s, {u"--disable-wm-check"_s});
    ASSERT_TRUE(s.waitUntil([&] { return s.workArea().top() >= 20; }, 30000))
        << "the top panel did not come up";
    const QRect band(0, 0, 1440, s.workArea().top());
    ASSERT_FALSE(s.openTerminal(u"first"_s).window.isEmpty());
    ASSERT_FALSE(s.openTerminal(u"second"_s).window.isEmpty());
    QPoint button = s.waitForWord(band, u"XTerm"_s);
    if (button.isNull()) button = s.waitForWord(band, u"first"_s);
    ASSERT_FALSE(button.isNull()) << "no button for the terminals in the top task bar";
    const QString panel = openPreview(s, button, band);
    s.keep(s.screenshot(), u"E2EDock-xfce-default-layout"_s);
    ASSERT_FALSE(panel.isEmpty()) << "no preview opened below the top task bar's button";
    EXPECT_TRUE(s.waitForText(s.geometry(panel), u"2 windows"_s, 15000));
    ASSERT_EQ(s.stopApp(), 0);
}

// Resting on a window's card in the preview, its highlight and window controls fade in rather
// than snap: pictures taken as the pointer arrives show them part way.
TEST(E2EDock, APreviewCardsHoverFadesIn) {
    e2e::Session s(withAccessibility());
    TaskBarDesk desk;
    ASSERT_NO_FATAL_FAILURE(startTaskBarDesk(s, desk));
    ASSERT_TRUE(s.startApp());
    QString panel;
    ASSERT_NO_FATAL_FAILURE(openTwoCardPreview(s, desk, panel));
    const QRect area = s.geometry(panel);
    // The two cards, side by side under the header.
    const QPoint cards[] = {area.topLeft() + QPoint(120, 110), area.topLeft() + QPoint(360, 110)};

    int most = 0;
    for (int attempt = 0; attempt < 6 && most < 100; ++attempt) {
        const QPoint card = cards[attempt % 2];
        const QImage before = e2e::grabScreen(s.display()).copy(area);
        s.run(u"xdotool"_s, {u"mousemove"_s, QString::number(card.x()), QString::number(card.y())});
        std::vector<QImage> during;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 500) during.push_back(e2e::grabScreen(s.display()).copy(area));
        ASSERT_TRUE(s.appWindows().contains(panel)) << "the preview closed when the pointer went onto a card";
        const QImage after = s.screenshot().copy(area);
        // Pixels the hover changes strongly (the controls), seen well between their two looks.
        for (const QImage& frame : during) {
            int n = 0;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x) {
                    const int a = qGray(before.pixel(x, y)), b = qGray(after.pixel(x, y)),
                              f = qGray(frame.pixel(x, y));
                    if (std::abs(a - b) >= 60 && std::min(std::abs(f - a), std::abs(f - b)) >= 15 &&
                        f > std::min(a, b) && f < std::max(a, b))
                        ++n;
                }
            if (n > most) {
                most = n;
                s.keep(frame, u"E2EDock-hover-fading"_s);
            }
        }
    }
    EXPECT_GE(most, 100) << "the card's hover look snapped in: no picture showed it part way";
    ASSERT_EQ(s.stopApp(), 0);
}

// A card's minimise button, clicked: the minimised window's card moves to the end and the other
// slides under the still pointer. The highlight and controls are then the other card's, so a
// second click on the same spot is that card's minimise button, as a person sees it, and
// minimises the other window too (not bring it forward as a click on a card without controls).
TEST(E2EDock, AfterACardsMinimiseTheControlsAreTheCardsUnderThePointer) {
    e2e::Session s(withAccessibility());
    TaskBarDesk desk;
    ASSERT_NO_FATAL_FAILURE(startTaskBarDesk(s, desk));
    ASSERT_TRUE(s.startApp());
    QString panel;
    ASSERT_NO_FATAL_FAILURE(openTwoCardPreview(s, desk, panel));
    const QRect area = s.geometry(panel);
    // The first card's title line, and its minimise button (third of the four controls in the
    // top right corner of its picture).
    const QRect title(area.topLeft() + QPoint(16, 186), QSize(222, 24));
    const QPoint minimise = area.topLeft() + QPoint(190, 68);
    QString leading;
    ASSERT_TRUE(s.waitUntil(
        [&] {
            const QString read = s.readScreen(title);
            leading = read.contains(u"second"_s)  ? u"second"_s
                      : read.contains(u"first"_s) ? u"first"_s
                                                  : QString();
            return !leading.isEmpty();
        },
        15000))
        << "the first card names neither terminal";
    const e2e::Terminal& moved = leading == u"first"_s ? desk.first : desk.second;
    const e2e::Terminal& other = leading == u"first"_s ? desk.second : desk.first;
    const QString otherTitle = leading == u"first"_s ? u"second"_s : u"first"_s;

    // Onto the card, then onto its button, as a hand moves.
    s.movePointer(minimise + QPoint(-60, 40));
    s.movePointer(minimise);
    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    ASSERT_TRUE(s.waitUntil([&] { return minimized(s, moved.window); }, 8000))
        << "the first click minimised nothing";
    ASSERT_TRUE(s.waitForText(title, otherTitle, 15000)) << "the other card did not slide under the pointer";
    s.keep(s.screenshot(), u"E2EDock-after-minimise"_s);

    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    EXPECT_TRUE(s.waitUntil([&] { return minimized(s, other.window); }, 8000))
        << "the second click on the minimise button under the pointer did not minimise the card's window"
        << " (active: " << s.activeWindow().toStdString() << ", the other terminal "
        << other.window.toStdString() << ")";
    ASSERT_EQ(s.stopApp(), 0);
}

// The close button of the card farther from the button, clicked: its terminal closes and the
// preview shrinks to the other card, which it keeps under the still pointer; the preview stays
// open while the pointer rests there, and closes once it leaves.
TEST(E2EDock, AfterClosingTheLastButOneCardThePreviewStaysUnderThePointer) {
    e2e::Session s(withAccessibility());
    TaskBarDesk desk;
    ASSERT_NO_FATAL_FAILURE(startTaskBarDesk(s, desk));
    ASSERT_TRUE(s.startApp());
    QString panel;
    ASSERT_NO_FATAL_FAILURE(openTwoCardPreview(s, desk, panel));
    const QRect area = s.geometry(panel);
    // The second card's close button (the last of the four controls in its picture's corner).
    const QPoint close = area.topLeft() + QPoint(444, 70);
    s.movePointer(close + QPoint(-60, 40));
    s.movePointer(close);
    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    ASSERT_TRUE(
        s.waitUntil([&] { return s.window(u"first"_s).isEmpty() || s.window(u"second"_s).isEmpty(); }, 8000))
        << "the click closed no terminal";
    ASSERT_TRUE(s.waitUntil(
        [&] { return !s.appWindows().contains(panel) || s.geometry(panel).width() < 400; }, 8000));
    EXPECT_TRUE(s.staysTrue([&] { return s.appWindows().contains(panel); }, 2000))
        << "the preview closed under the still pointer";
    if (s.appWindows().contains(panel)) {
        EXPECT_TRUE(s.geometry(panel).contains(close)) << "the preview pulled away from the pointer";
        EXPECT_TRUE(s.waitForText(s.geometry(panel), u"1 window"_s, 15000));
        s.keep(s.screenshot(), u"E2EDock-after-close"_s);
    }
    hover(s, QPoint(710, 300));
    EXPECT_TRUE(s.waitUntil([&] { return !s.appWindows().contains(panel); }, 5000))
        << "the preview stayed open after the pointer left";
    ASSERT_EQ(s.stopApp(), 0);
}

// Over a task list that groups by app, programs other than terminals: a file manager and a Tk
// window, which names no process on its window. Resting on each one's button opens its preview
// under its window's title, a click minimises it and the next brings it back in front.
TEST(E2EDock, OverATaskListEveryKindOfProgramPreviewsAndComesBackOnTheSecondClick) {
    e2e::Session s(withAccessibility());
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, true);
    s.setFeature(FeatureID::dockClicks, true);
    const QRect band = startTaskBar(s, true);
    ASSERT_FALSE(band.isEmpty()) << "xfce4-panel did not come up";
    const QString folder = s.homePath(u"Pictures"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    s.launch(u"pcmanfm"_s, {u"--no-desktop"_s, folder});
    const QString files = s.waitForWindow(u"Pictures"_s, 20000);
    ASSERT_FALSE(files.isEmpty()) << "the file manager did not open";
    const QString tk = s.openTkWindow(u"Tk notes"_s);
    ASSERT_FALSE(tk.isEmpty()) << "the Tk window did not open";
    ASSERT_FALSE(s.openTerminal(u"other"_s).window.isEmpty());
    ASSERT_TRUE(s.startApp());

    struct Program {
        const char* name;
        QString window, word;
    };
    for (const Program& p : {Program{"file manager", files, u"Pictures"_s}, Program{"Tk", tk, u"notes"_s}}) {
        SCOPED_TRACE(p.name);
        const QPoint button = s.waitForWord(band, p.word);
        ASSERT_FALSE(button.isNull()) << "no button for it in the task list";
        const QString panel = openPreview(s, button, band);
        ASSERT_FALSE(panel.isEmpty()) << "no preview opened below its button";
        EXPECT_TRUE(s.waitForText(s.geometry(panel), u"1 window"_s, 15000))
            << s.readScreen(s.geometry(panel)).toStdString();
        s.keep(s.screenshot(), u"E2EDock-xfce-preview-"_s + p.word);

        ASSERT_TRUE(s.activate(p.window));
        const auto clickAndWait = [&](bool down) {
            hover(s, button);
            s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
            return s.waitUntil([&] { return minimized(s, p.window) == down; }, 8000) &&
                   !s.waitUntil([&] { return minimized(s, p.window) != down; }, 1500);
        };
        // A person clicks again as soon as the window is gone.
        hover(s, button);
        s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
        EXPECT_TRUE(s.waitUntil([&] { return minimized(s, p.window); }, 8000))
            << "the first click did not minimise it";
        EXPECT_TRUE(clickAndWait(false)) << "the second click did not bring it back";
        EXPECT_TRUE(s.waitUntil([&] { return s.activeWindow() == p.window; }, 5000))
            << "another window has the keyboard: " << s.activeWindow().toStdString();
        s.key(u"Escape"_s);
        hover(s, QPoint(710, 450));
        EXPECT_TRUE(s.waitUntil([&] { return !s.appWindows().contains(panel); }, 5000))
            << "the preview stayed open";
    }
    ASSERT_EQ(s.stopApp(), 0);
}

// A terminal alone in its group: xfce4-panel's task list minimises and raises it itself on a click
// on its button, and so do Dock clicks, each from what it saw at the press. Ten clicks alternate,
// settled as WM_STATE says: calm; with the application held up until the task list has answered
// each click, as on a loaded machine; and with the task list held up until the application acted.
TEST(E2EDock, OverATaskListTheClicksOnAOneWindowAppAlternate) {
    e2e::Session s(withAccessibility());
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, true);
    s.setFeature(FeatureID::dockClicks, true);
    qint64 panelPid = 0;
    const QRect band = startTaskBar(s, false, true, &panelPid);
    ASSERT_FALSE(band.isEmpty()) << "xfce4-panel did not come up";
    const e2e::Terminal only = s.openTerminal(u"alone"_s);
    ASSERT_FALSE(only.window.isEmpty());
    QPoint button = s.waitForWord(band, u"alone"_s);
    if (button.isNull()) button = s.waitForWord(band, u"XTerm"_s);
    ASSERT_FALSE(button.isNull()) << "no button for the terminal in the task list";
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(s.activate(only.window));
    // Resting on the button first, as a hand does before it clicks: the icon is known then, also
    // while the task list is held up and answers nothing.
    ASSERT_FALSE(openPreview(s, button, band).isEmpty()) << "no preview over the task list's button";

    const auto iconic = [&] { return s.property(only.window, u"WM_STATE"_s).contains(u"Iconic"_s); };
    const QString app = QString::number(s.appPid());
    const QString panel = QString::number(panelPid);
    enum class Held { none, app, panel };
    const Held order[] = {Held::none, Held::none, Held::none, Held::none,  Held::app,
                          Held::app,  Held::app,  Held::app,  Held::panel, Held::panel};
    bool down = false;
    int click = 0;
    for (const Held held : order) {
        down = !down;
        ++click;
        SCOPED_TRACE("click " + std::to_string(click) +
                     (held == Held::app     ? ", the application held up"
                      : held == Held::panel ? ", the task list held up"
                                            : ", calm"));
        if (held != Held::none) s.run(u"kill"_s, {u"-STOP"_s, held == Held::app ? app : panel});
        s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
        // The one not held up answers first; then the other goes on.
        if (held != Held::none) {
            const bool answered = s.waitUntil([&] { return iconic() == down; }, 8000);
            s.run(u"kill"_s, {u"-CONT"_s, held == Held::app ? app : panel});
            EXPECT_TRUE(answered) << (held == Held::app ? "the task list" : "the application")
                                  << " alone did not answer the click";
        }
        EXPECT_TRUE(s.waitUntil([&] { return iconic() == down; }, 8000) &&
                    s.staysTrue([&] { return iconic() == down; }, 1500))
            << (down ? "not minimised" : "not brought back");
    }
    ASSERT_EQ(s.stopApp(), 0);
}

// A terminal alone on its task-list button (xfce4-panel's default layout), on a machine whose
// cores are busy: the application, the panel and a burner per core share up to four of this case's
// cores. A person clicks again as soon as the window is gone, near the moment the application
// looks again at what its last click minimised; the restoring click comes with nothing held up,
// with the panel held up across it, and with the application held up until the panel restored the
// window. Each restoring click brings the window back, and it stays.
TEST(E2EDock, UnderLoadARestoringClickOnAOneWindowAppsButtonRestores) {
    e2e::Session s(withAccessibility());
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, true);
    s.setFeature(FeatureID::dockClicks, true);
    const qint64 panelPid = s.launch(u"xfce4-panel"_s, {u"--disable-wm-check"_s}).processId();
    ASSERT_TRUE(s.waitUntil([&] { return s.workArea().top() >= 20; }, 30000))
        << "the top panel did not come up";
    const QRect band(0, 0, 1440, s.workArea().top());
    const QString only = s.openTerminal(u"alone"_s).window;
    ASSERT_FALSE(only.isEmpty());
    const QPoint button = s.waitForWord(band, u"alone"_s);
    ASSERT_FALSE(button.isNull()) << "no button for the terminal in the task bar";
    ASSERT_TRUE(s.startAppInTray(QRect(760, 0, 560, band.height())));
    ASSERT_TRUE(s.activate(only));
    ASSERT_FALSE(openPreview(s, button, band).isEmpty()) << "no preview over the task bar's button";

    cpu_set_t cores;
    CPU_ZERO(&cores);
    ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
    QStringList busy;
    for (int c = 0; c < CPU_SETSIZE && busy.size() < 4; ++c)
        if (CPU_ISSET(c, &cores)) busy << QString::number(c);
    const QString list = busy.join(u',');
    for (const qint64 pid : {s.appPid(), panelPid})
        s.run(u"taskset"_s, {u"-a"_s, u"-p"_s, u"-c"_s, list, QString::number(pid)});
    for (qsizetype i = 0; i < busy.size(); ++i)
        s.launch(u"taskset"_s, {u"-c"_s, list, u"sh"_s, u"-c"_s, u"while :; do :; done"_s});

    const auto iconic = [&] { return s.property(only, u"WM_STATE"_s).contains(u"Iconic"_s); };
    const QString app = QString::number(s.appPid());
    const QString panel = QString::number(panelPid);
    enum class Held { none, panel, app };
    for (int round = 0; round < 9; ++round) {
        const Held held = Held(round % 3);
        SCOPED_TRACE("round " + std::to_string(round + 1) +
                     (held == Held::app     ? ", the application held up"
                      : held == Held::panel ? ", the task bar held up"
                                            : ", nothing held up"));
        hover(s, button);
        QElapsedTimer since;
        s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
        since.start();
        ASSERT_TRUE(s.waitUntil(iconic, 8000) && s.staysTrue(iconic, 300)) << "not minimised";
        s.waitUntil([&] { return since.elapsed() >= 750 + 50 * round; }, 3000);
        if (held != Held::none) s.run(u"kill"_s, {u"-STOP"_s, held == Held::app ? app : panel});
        QElapsedTimer stopped;
        stopped.start();
        s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
        if (held == Held::panel) s.waitUntil([&] { return stopped.elapsed() >= 1500; }, 3000);
        if (held == Held::app) s.waitUntil([&] { return !iconic(); }, 8000);
        if (held != Held::none) s.run(u"kill"_s, {u"-CONT"_s, held == Held::app ? app : panel});
        EXPECT_TRUE(s.waitUntil([&] { return !iconic(); }, 8000) &&
                    s.staysTrue([&] { return !iconic(); }, 1500))
            << "not brought back";
        if (iconic()) break;
    }
    ASSERT_EQ(s.stopApp(), 0);
}

// The desktop as a person starts it by hand: the accessibility bus's launcher alone, accessibility
// left off, no toolkit modules named, xfce4-panel with its default layout before the application.
// The pointer put on the terminal's button in the top task bar in one jump, as a program places it
// (which sends no motion of its own), opens its preview all the same.
TEST(E2EDock, OnADesktopWhoseAccessibilityBusWasStartedByHandThePreviewOpens) {
    e2e::SessionOptions options;
    options.accessibility = true;
    options.accessibilityLeftOff = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, true);
    s.launch(u"xfce4-panel"_s, {u"--disable-wm-check"_s});
    ASSERT_TRUE(s.waitUntil([&] { return s.workArea().top() >= 20; }, 30000))
        << "the top panel did not come up";
    const QRect band(0, 0, 1440, s.workArea().top());
    ASSERT_FALSE(s.openTerminal(u"handmade"_s).window.isEmpty());
    const QPoint button = s.waitForWord(band, u"handmade"_s);
    ASSERT_FALSE(button.isNull()) << "no button for the terminal in the top task bar";
    // The panel's tray holds the application's icon then, left of its clock.
    ASSERT_TRUE(s.startAppInTray(QRect(760, 0, 560, band.height())));
    const QStringList before = s.appWindows();
    const auto below = [&](const QString& window) {
        const QRect area = s.geometry(window);
        return !before.contains(window) && std::abs(area.top() - band.bottom()) <= 12 && area.height() > 60;
    };
    QString panel;
    for (int attempt = 0; attempt < 4 && panel.isEmpty(); ++attempt) {
        s.run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, u"710"_s, u"450"_s});
        s.run(u"xdotool"_s,
              {u"mousemove"_s, u"--sync"_s, QString::number(button.x()), QString::number(button.y())});
        panel = s.waitForAppWindow(below, 5000);
    }
    ASSERT_FALSE(panel.isEmpty()) << "no preview opened below the task bar's button";
    EXPECT_TRUE(s.waitForText(s.geometry(panel), u"handmade"_s, 15000));
    ASSERT_EQ(s.stopApp(), 0);
}
