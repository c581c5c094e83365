#include "Core/FeatureID.h"
#include "e2e/Session.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Whether the window, with the frame the window manager gives it, lies whole inside `area`.
::testing::AssertionResult whole(e2e::Session& s, const QString& window, const QRect& area) {
    const QRect frame = s.frameGeometry(window);
    if (area.contains(frame)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
           << ", the area is " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
}

/// The settings window, opened from the status item's menu as a person opens it; empty when it
/// did not open.
QString openSettingsFromTheMenu(e2e::Session& s) {
    QString settings;
    e2e::Session::waitUntil(
        [&] {
            const QStringList before = s.appWindows();
            s.clickStatusItem(3);
            if (s.waitForAppWindow([&](const QString& w) { return !before.contains(w); }, 3000).isEmpty())
                return false;
            for (const char* key : {"Down", "Down", "Return"}) s.key(QString::fromLatin1(key));
            return !(settings = s.waitForWindow(u"Quillmar Settings"_s, 3000)).isEmpty();
        },
        15000);
    return settings;
}

}  // namespace

// On a 1280x720 screen (with the strip at the top), the windows that open at their own size
// open whole on the screen: the settings window, the panel and the tool windows, title bars
// and frames included, so none runs off an edge.
TEST(E2ESmallScreen, WindowsOpenWholeOnA1280x720Screen) {
    e2e::SessionOptions options;
    options.screenSize = u"1280x720"_s;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::aiAgents, true);
    ASSERT_TRUE(s.startApp());
    const QRect area = s.workArea();
    ASSERT_TRUE(area.isValid());
    ASSERT_LE(area.bottom(), 719);

    // The settings window, from the status item's menu.
    const QString settings = openSettingsFromTheMenu(s);
    ASSERT_FALSE(settings.isEmpty()) << "the settings window did not open";
    // The window manager frames it a moment after it shows.
    e2e::Session::waitUntil([&] { return bool(whole(s, settings, area)); }, 5000);
    EXPECT_TRUE(whole(s, settings, area)) << "the settings window";
    s.keep(s.screenshot(), u"E2ESmallScreen-settings"_s);
    s.run(u"xdotool"_s, {u"windowclose"_s, settings});
    s.waitForNoWindow(u"Quillmar Settings"_s);

    // The panel, under the status item.
    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s);
    ASSERT_FALSE(panel.isEmpty()) << "a click on the status item opened no panel";
    EXPECT_TRUE(whole(s, panel, QRect(0, 0, 1280, 720))) << "the panel";
    s.key(u"Escape"_s);
    s.waitForNoWindow(u"Quillmar"_s);

    // Tool windows, from the command bar.
    for (const QString& tool : {u"AI agents"_s, u"Port manager"_s}) {
        SCOPED_TRACE(tool.toStdString());
        QString window;
        s.chooseInCommandBar(tool, tool, [&] { return !(window = s.window(tool)).isEmpty(); });
        ASSERT_FALSE(window.isEmpty()) << "the command bar did not open it";
        e2e::Session::waitUntil([&] { return bool(whole(s, window, area)); }, 5000);
        EXPECT_TRUE(whole(s, window, area));
        s.keep(s.screenshot(), u"E2ESmallScreen-"_s + QString(tool).replace(u' ', u'-'));
        s.run(u"xdotool"_s, {u"windowclose"_s, window});
        s.waitForNoWindow(tool);
    }
}

// An open settings window near the right edge comes back whole onto a screen whose resolution
// was lowered under it, frame included.
TEST(E2ESmallScreen, AnOpenSettingsWindowComesBackOntoAScreenThatShrank) {
    e2e::SessionOptions options;
    options.server = e2e::SessionOptions::Server::twoOutputs;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    // One output, so the window has one screen to come back to.
    s.run(u"xrandr"_s, {u"--output"_s, u"DUMMY1"_s, u"--off"_s});
    ASSERT_TRUE(s.startApp());
    const QString settings = openSettingsFromTheMenu(s);
    ASSERT_FALSE(settings.isEmpty()) << "the settings window did not open";
    const QRect frame = s.frameGeometry(settings);
    s.run(u"xdotool"_s,
          {u"windowmove"_s, u"--sync"_s, settings, QString::number(1600 - frame.width() - 10), u"40"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.frameGeometry(settings).right() > 1100; }));

    s.run(u"xrandr"_s, {u"--output"_s, u"DUMMY0"_s, u"--mode"_s, u"1024x768"_s});
    ASSERT_TRUE(s.run(u"xrandr"_s, {u"--listmonitors"_s}).contains(u"1024/"_s))
        << "the screen did not shrink";
    EXPECT_TRUE(
        e2e::Session::waitUntil([&] { return bool(whole(s, settings, QRect(0, 0, 1024, 768))); }, 10000))
        << whole(s, settings, QRect(0, 0, 1024, 768)).message();
    s.keep(s.screenshot(), u"E2ESmallScreen-shrank"_s);
}

// On a screen drawn at twice the scale the X server counts twice Qt's pixels: the panel, the
// command bar and the quick panel still open whole on the screen, the command bar across its
// middle and the quick panel by the pointer, as at one scale.
TEST(E2ESmallScreen, AtTwiceTheScaleTheFloatingWindowsOpenWholeOnTheScreen) {
    e2e::Session s(e2e::twiceTheScale());
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QRect screen(0, 0, 2880, 1800);

    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s);
    ASSERT_FALSE(panel.isEmpty()) << "a click on the status item opened no panel";
    e2e::Session::waitUntil([&] { return bool(whole(s, panel, screen)); }, 5000);
    EXPECT_TRUE(whole(s, panel, screen)) << "the panel";
    s.keep(s.screenshot(), u"E2ESmallScreen-2x-panel"_s);
    s.key(u"Escape"_s);
    s.waitForNoWindow(u"Quillmar"_s);

    struct Launcher {
        QString keys, title;
        bool centred;
    };
    for (const Launcher& l : {Launcher{u"alt+space"_s, e2e::kCommandBarWindow, true},
                              Launcher{u"ctrl+super+v"_s, e2e::kQuickPanelWindow, false}}) {
        const QString& title = l.title;
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(s.keyUntil(l.keys, [&] { return !s.window(title).isEmpty(); })) << "it did not open";
        const QString window = s.window(title);
        e2e::Session::waitUntil([&] { return bool(whole(s, window, screen)); }, 5000);
        EXPECT_TRUE(whole(s, window, screen));
        if (l.centred)
            EXPECT_LE(std::abs(s.frameGeometry(window).center().x() - screen.center().x()), 8)
                << "not centred across";
        s.keep(s.screenshot(), u"E2ESmallScreen-2x-"_s + QString(title).replace(u' ', u'-'));
        s.key(u"Escape"_s);
        s.key(u"Escape"_s);
        s.waitForNoWindow(title);
    }
}
