#include "e2e/WaylandSession.h"

#include "e2e/NotificationRecorder.h"
#include "e2e/Session.h"
#include "e2e/SessionParts.h"

#include "Core/Preferences.h"

#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonObject>
#include <csignal>

using namespace Qt::StringLiterals;

namespace quillmar::e2e {
namespace {

/// The bar's colour where nothing is drawn on it, read at its left end past the workspace button.
QRgb barBackground(const QImage& screen) { return screen.pixel(screen.width() / 2, screen.height() - 4); }

/// Pixels at the bar's right end, where its tray shows items, that differ from the bar.
int trayInk(const QImage& screen) {
    const QRgb bar = barBackground(screen);
    const QRect tray(screen.width() - 60, screen.height() - 22, 60, 22);
    return pixels::count(screen, tray, [&](QRgb c) { return qAbs(qGray(c) - qGray(bar)) > 40; });
}

// A person on a Wayland desktop without X finds the app running there natively, its item in
// the desktop's tray, and its windows Wayland windows.
TEST(E2EWayland, StartsAsANativeClientWithItsItemInTheTray) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_FALSE(s.environment().contains(u"DISPLAY"_s));
    EXPECT_EQ(trayInk(s.screenshot()), 0) << "the tray shows an item before the app runs";
    ASSERT_TRUE(s.startApp());
    EXPECT_TRUE(s.waitUntil([&] { return trayInk(s.screenshot()) > 20; }, 15000))
        << "the bar shows no item in its tray";

    // The item's menu, as the bar opens it on a right click, is a window of a Wayland client.
    s.openTrayMenu(1260, 700);
    std::vector<WaylandWindow> mine;
    ASSERT_TRUE(s.waitUntil([&] { return !(mine = s.appWindows()).empty(); }, 15000))
        << "no window of the app appeared";
    for (const WaylandWindow& w : mine) EXPECT_EQ(w.shell, u"xdg_shell"_s) << w.title.toStdString();
    EXPECT_TRUE(s.appRunning());
    EXPECT_FALSE(s.appLog().contains(u"could not connect to display"_s));
}

// A live title (the processor's reading) in sway's bar, whose tray draws items at its own small
// size: the item stays our glyph with a mark in its corner, not text squeezed to a smudge.
TEST(E2EWayland, ALiveTitleLeavesTheTrayItemOurGlyphWithAMark) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::monitor, true);
    s.preferences().menuBarCPU.set(true);
    ASSERT_TRUE(s.startApp());
    const auto orange = [](QRgb c) {
        return qRed(c) > 200 && qGreen(c) > 100 && qGreen(c) < 190 && qBlue(c) < 80;
    };
    QImage screen;
    int marked = 0, ink = 0;
    EXPECT_TRUE(s.waitUntil(
        [&] {
            screen = s.screenshot();
            const QRect tray(screen.width() - 60, screen.height() - 22, 60, 22);
            marked = pixels::count(screen, tray, orange);
            ink = trayInk(screen) - marked;
            return marked >= 3 && ink > 20;
        },
        15000))
        << "the item shows " << marked << " pixels of a mark and " << ink << " of its glyph";
    s.keep(screen.copy(screen.width() - 120, screen.height() - 30, 120, 30), u"E2EWayland-tray-live"_s);
    EXPECT_TRUE(s.appRunning());
}

// Where no bar hosts tray items, the strip stands along the top of the output as a bar does: a
// surface of the compositor's layer shell, not a window among the tiled ones, whose band the
// windows leave free (the workspace starts below it). It was once a plain window, tiled.
TEST(E2EWayland, WithoutATrayTheStripKeepsItsBandAlongTheTop) {
    WaylandSession s(WaylandSession::Bar::none);
    ASSERT_TRUE(s.start());
    const auto workspaceTop = [&] {
        for (const QJsonValue& w : s.sway({u"-t"_s, u"get_workspaces"_s}).toArray())
            if (w.toObject().value(u"focused"_s).toBool())
                return w.toObject().value(u"rect"_s).toObject().value(u"y"_s).toInt(-1);
        return -1;
    };
    ASSERT_EQ(workspaceTop(), 0) << "the workspace does not start at the top before the app runs";
    ASSERT_TRUE(s.startApp());
    s.launch(u"foot"_s, {u"--title"_s, u"under the strip"_s});
    ASSERT_NE(s.waitForWindow(u"under the strip"_s, 15000).id, 0) << "the terminal did not open";
    EXPECT_TRUE(s.waitUntil([&] { return workspaceTop() == 24; }, 15000))
        << "the windows reach under the strip: the workspace starts at " << workspaceTop();
    EXPECT_TRUE(s.appWindows().empty()) << "the strip is a window among the tiled ones";
    EXPECT_TRUE(s.appRunning());
    // The strip is drawn in its band: the compositor's bare background shows nowhere there.
    QImage shot;
    EXPECT_TRUE(s.waitUntil(
        [&] {
            shot = s.screenshot();
            for (int x = 0; x < shot.width(); x += 8)
                if (shot.pixel(x, 12) == qRgb(63, 63, 63)) return false;
            return true;
        },
        15000))
        << "the band is empty: the strip is not drawn in it";
    s.keep(shot, u"E2EWayland-strip"_s);
}

}  // namespace
}  // namespace quillmar::e2e

namespace quillmar::e2e {
namespace {

// A person wondering why shortcuts and window tools do nothing here finds, on one settings page,
// each facility this desktop does not offer and what is missing.
TEST(E2EWayland, SettingsNameWhatThisDesktopDoesNotOffer) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    // Their pages show what they do only while they are on.
    s.setFeature(FeatureID::keepAwake, true);
    s.setFeature(FeatureID::displays, true);
    s.setFeature(FeatureID::snippets, true);
    s.setFeature(FeatureID::focusFollowsMouse, true);
    ASSERT_TRUE(s.startApp());
    // A window of the person's beside which the tiler would give the settings a column.
    s.launch(u"foot"_s, {u"--title"_s, u"beside the settings"_s});
    ASSERT_NE(s.waitForWindow(u"beside the settings"_s, 15000).id, 0) << "the terminal did not open";
    const QImage first = s.screenshot();
    // The item's menu, from a right click on it in the bar, then its Settings… entry.
    const WaylandWindow settings = s.openSettingsFromTrayMenu();
    ASSERT_NE(settings.id, 0);
    // It opens whole at a size its pages can be read at, not as a share of the screen. Read
    // once it has taken its place: the compositor lists it before it arranges it.
    WaylandWindow opened;
    EXPECT_TRUE(s.waitUntil(
        [&] {
            opened = s.waitForWindow(u"Quillmar Settings"_s);
            return opened.rect.width() >= 860 && opened.rect.height() >= 600;
        },
        10000))
        << "the settings opened at " << opened.rect.width() << 'x' << opened.rect.height();
    EXPECT_GE(s.waitForWindow(u"beside the settings"_s).rect.width(), first.width() * 9 / 10)
        << "the terminal gave up a share of the screen";
    // The whole screen for it, as a person would make it, so the page shows without scrolling.
    const QString which = QStringLiteral("[con_id=%1]").arg(settings.id);
    s.sway({which, u"floating enable, resize set 1280 690, move position 0 0"_s});
    const QRect screen(0, 0, first.width(), first.height() - 26);

    const QPoint permissions = s.waitForWord(QRect(0, 0, 400, screen.height()), u"Permissions"_s);
    ASSERT_FALSE(permissions.isNull()) << "the settings show no Permissions page";
    s.click(permissions);
    // The page's own column, read apart from the lists beside it: read with them, lines of the
    // page lost words.
    const QRect shown = s.waitForWindow(u"Quillmar Settings"_s).rect;
    const QRect column = QRect(shown.left() + 352, shown.top(), shown.width() - 352, shown.height()) & screen;
    // What the portal offers depends on what is installed: without one the page says so; with
    // one (which may not have answered at start) it names the portal as the only way.
    const bool portal = s.run(u"gdbus"_s, {u"call"_s, u"--session"_s, u"--dest"_s, u"org.freedesktop.DBus"_s,
                                           u"--object-path"_s, u"/org/freedesktop/DBus"_s, u"--method"_s,
                                           u"org.freedesktop.DBus.ListActivatableNames"_s})
                            .contains(u"'org.freedesktop.portal.Desktop'"_s);
    // The facilities that cannot work on this compositor, each with what it lacks (sway lists its
    // windows to other programs, so only the keyboard switcher is missing, and offers no global
    // shortcuts). Read until all of it is read: a loaded machine may show the page half drawn.
    const QStringList expected{
        u"Not available on this desktop"_s, u"Keyboard shortcuts"_s, u"Window switcher"_s,
        u"passes no keys"_s, u"Screen capture"_s,
        // The brightness keys come as global shortcuts, and no key reaches an app here.
        u"Brightness keys"_s, u"no brightness key reaches"_s,
        // No keys typed in other programs reach an app, so neither do snippets' typed triggers.
        u"Typed snippet triggers"_s,
        portal ? u"only through its portal"_s : u"no Screenshot or ScreenCast portal"_s};
    QString page;
    s.waitUntil(
        [&] {
            page = s.read(s.screenshot().copy(column));
            return std::all_of(expected.begin(), expected.end(),
                               [&](const QString& t) { return page.contains(t); });
        },
        20000);
    for (const QString& text : expected)
        EXPECT_TRUE(page.contains(text)) << text.toStdString() << " is not on the page:\n"
                                         << page.toStdString();
    // The shortcuts' reason names what is missing: the portal's interface where a portal runs.
    EXPECT_TRUE(page.contains(portal ? u"offers no global shortcuts"_s : u"runs no desktop portal"_s))
        << page.toStdString();
    // Pasting and typing into other programs work through the desktop's virtual keyboard.
    EXPECT_FALSE(page.contains(u"Pasting and typing"_s)) << page.toStdString();
    s.keep(s.screenshot(), u"E2EWayland-permissions"_s);
    // And never the old claims that no app may read the screen, or that the window list is unread.
    EXPECT_FALSE(page.contains(u"does not let an app read the screen"_s));
    EXPECT_FALSE(page.contains(u"does not read it yet"_s));
    // Nor that the windows of other programs cannot be read: sway lists them.
    EXPECT_FALSE(page.simplified().contains(u"read the windows"_s)) << page.toStdString();

    // Further down: no client may change the pointer's acceleration, and the bar runs, but no
    // program's bar or dock can be read. The screen capture card calls the portal a way, where
    // there is one, not unavailable while it says the screen is recorded through it.
    const QStringList further{u"No mouse acceleration"_s, u"pointer accelerates"_s,
                              u"Focus follows mouse"_s,   u"where the pointer rests"_s,
                              u"bars and docks"_s,        u"File access"_s};
    QString lower;
    s.waitUntil(
        [&] {
            s.scroll(column.center(), 5);
            lower += s.read(s.screenshot().copy(column)).simplified();
            return std::all_of(further.begin(), further.end(),
                               [&](const QString& t) { return lower.contains(t); });
        },
        40000);
    s.keep(s.screenshot(), u"E2EWayland-permissions-lower"_s);
    for (const QString& text : further)
        EXPECT_TRUE(lower.contains(text)) << text.toStdString() << ":\n" << lower.toStdString();
    EXPECT_FALSE(lower.contains(u"No dock or task bar runs"_s)) << lower.toStdString();
    if (portal) EXPECT_TRUE(lower.contains(u"Through the portal"_s)) << lower.toStdString();

    // The clipboard history pastes through the virtual keyboard: its page asks for no window
    // control, and no card says this desktop lets no app read the windows.
    const QPoint search = s.waitForWord(QRect(0, 0, 400, screen.height()), u"Search"_s);
    ASSERT_FALSE(search.isNull()) << "the settings show no search field";
    s.click(search);
    s.type(u"Clipboard history"_s);
    const QPoint history = s.waitForWord(QRect(0, 150, 400, screen.height() - 150), u"history"_s);
    ASSERT_FALSE(history.isNull()) << "the search finds no Clipboard history page:\n"
                                   << s.read(s.screenshot().copy(screen)).toStdString();
    s.click(history);
    EXPECT_TRUE(s.waitUntil(
        [&] {
            page = s.read(s.screenshot().copy(screen)).simplified();
            return page.contains(u"History"_s) && page.contains(u"Keep"_s);
        },
        20000))
        << page.toStdString();
    s.keep(s.screenshot(), u"E2EWayland-clipboard-page"_s);
    EXPECT_FALSE(page.contains(u"Needs window control"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"read the windows"_s)) << page.toStdString();

    // A page found by its name in the search, and what it reads, scrolled down bit by bit, once it
    // shows `ready`.
    const auto openPage = [&](const QString& name, const QString& word, const QString& ready) {
        s.click(search);
        s.keys({u"-M"_s, u"ctrl"_s, u"-k"_s, u"a"_s, u"-m"_s, u"ctrl"_s});
        s.type(name);
        const QPoint found = s.waitForWord(QRect(0, 150, 400, screen.height() - 150), word);
        if (found.isNull()) return QString();
        s.click(found);
        QString read;
        s.waitUntil(
            [&] {
                read += u" "_s + s.read(s.screenshot().copy(column)).simplified();
                if (read.contains(ready)) return true;
                s.scroll(column.center(), 3);
                return false;
            },
            30000);
        return read;
    };
    // Keep awake names only what holds here: the compositor, not a portal without Inhibit.
    page = openPage(u"Keep awake"_s, u"awake"_s, u"keep awake works through"_s);
    s.keep(s.screenshot(), u"E2EWayland-keep-awake-page"_s);
    EXPECT_TRUE(page.contains(u"idle inhibitor"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"desktop portal"_s)) << page.toStdString();
    // The brightness keys say why none reaches the app, and dimming offers no color curve that
    // no app may change here, nor claims screenshots look normal.
    page = openPage(u"Displays"_s, u"Displays"_s, u"dark overlay"_s);
    s.keep(s.screenshot(), u"E2EWayland-displays-page"_s);
    EXPECT_TRUE(page.contains(u"no brightness key reaches"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"Works with keyboards"_s)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"dark overlay"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"Color curve"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"look normal"_s)) << page.toStdString();

    // Snippets: the menu types what is picked through the desktop's virtual keyboard, as the
    // page says throughout, and no shortcut that no key can press shows as set.
    page = openPage(u"snippet"_s, u"snippets"_s, u"press Tab"_s);
    // Its top too, which the reading may have scrolled past while the page came in.
    s.waitUntil(
        [&] {
            s.scroll(column.center(), -5);
            const QString top = s.read(s.screenshot().copy(column)).simplified();
            page += u" "_s + top;
            return top.contains(u"Shortcut"_s) && top.contains(u"Typed triggers"_s);
        },
        20000);
    s.keep(s.screenshot(), u"E2EWayland-snippets-page"_s);
    EXPECT_TRUE(page.contains(u"types the snippet you pick"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"copies a snippet"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"Alt+X"_s)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"Not available"_s)) << page.toStdString();
    // Focus follows mouse, on but listed above as not working here, offers none of its settings.
    page = openPage(u"Focus follows mouse"_s, u"Focus"_s, u"leave alone"_s);
    s.keep(s.screenshot(), u"E2EWayland-focus-page"_s);
    EXPECT_FALSE(page.contains(u"Rest the pointer on a window"_s)) << page.toStdString();

    // The Screenshots page asks for no permission the desktop's portal asks for itself, each time.
    if (!portal) return;
    s.click(search);
    s.keys({u"-M"_s, u"ctrl"_s, u"-k"_s, u"a"_s, u"-m"_s, u"ctrl"_s});
    s.type(u"Screenshots"_s);
    const QPoint screenshots = s.waitForWord(QRect(0, 150, 400, screen.height() - 150), u"Screenshots"_s);
    ASSERT_FALSE(screenshots.isNull()) << "the search finds no Screenshots page:\n"
                                       << s.read(s.screenshot().copy(screen)).toStdString();
    s.click(screenshots);
    EXPECT_TRUE(s.waitUntil(
        [&] {
            page = s.read(s.screenshot().copy(screen));
            return page.contains(u"in its own dialog"_s);
        },
        20000))
        << page.toStdString();
    EXPECT_FALSE(page.contains(u"Allow"_s)) << page.toStdString();
}

}  // namespace
}  // namespace quillmar::e2e

namespace quillmar::e2e {
namespace {

// On a desktop that runs no portal at all, each setting that cannot work says so on its own page,
// naming what this desktop really lacks: no reason blames a portal that is not there.
TEST(E2EWayland, WithoutAPortalEachPageSaysWhatThisDesktopLacks) {
    WaylandSession s;
    s.runNoPortal();
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::keepAwake, true);
    s.setFeature(FeatureID::displays, true);
    s.setFeature(FeatureID::pointerAcceleration, true);
    s.setFeature(FeatureID::screenshot, true);
    ASSERT_TRUE(s.startApp());
    ASSERT_NE(s.openSettings().id, 0);
    const QImage first = s.screenshot();
    const QPoint permissions = s.waitForWord(QRect(0, 0, 400, first.height() - 26), u"Permissions"_s);
    ASSERT_FALSE(permissions.isNull()) << "the settings show no Permissions page";
    s.click(permissions);
    const QRect column = s.settingsPageColumn();
    // Read until all of it is read: a loaded machine may show the page half drawn.
    const QStringList expected{u"Keyboard shortcuts"_s, u"Brightness keys"_s, u"no brightness key reaches"_s,
                               u"runs no desktop portal"_s};
    QString page;
    s.waitUntil(
        [&] {
            page = s.read(s.screenshot().copy(column)).simplified();
            return std::all_of(expected.begin(), expected.end(),
                               [&](const QString& t) { return page.contains(t); });
        },
        20000);
    s.keep(s.screenshot(), u"E2EWayland-no-portal-permissions"_s);
    for (const QString& text : expected)
        EXPECT_TRUE(page.contains(text)) << text.toStdString() << " is not on the page:\n"
                                         << page.toStdString();
    // Shortcuts and brightness keys say that no keys of other programs reach an app, not that a
    // portal lacks an interface.
    EXPECT_TRUE(page.contains(u"passes no app the keys"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"GlobalShortcuts"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"its portal"_s)) << page.toStdString();

    // The brightness keys' own switch says the same on the Displays page.
    page = s.readSettingsPage(u"Displays"_s, u"Displays"_s, u"no brightness key reaches"_s);
    s.keep(s.screenshot(), u"E2EWayland-no-portal-displays"_s);
    EXPECT_TRUE(page.contains(u"runs no desktop portal"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"GlobalShortcuts"_s)) << page.toStdString();

    // Keep awake holds here through the compositor alone, which keeps the screen on as well: the
    // display's switch says so instead of offering to let the screen turn off.
    page = s.readSettingsPage(u"Keep awake"_s, u"awake"_s, u"Keep the display on too"_s);
    s.keep(s.screenshot(), u"E2EWayland-no-portal-keep-awake"_s);
    EXPECT_TRUE(page.contains(u"idle inhibitor"_s)) << page.toStdString();
    if (!page.contains(u"login manager"_s)) {
        EXPECT_TRUE(page.contains(u"keeps the screen on too"_s)) << page.toStdString();
        EXPECT_FALSE(page.contains(u"lets the screen turn off"_s)) << page.toStdString();
    }

    // No mouse acceleration, on but unable to work here, says why on its own page.
    page = s.readSettingsPage(u"mouse acceleration"_s, u"acceleration"_s, u"pointer accelerates"_s);
    s.keep(s.screenshot(), u"E2EWayland-no-portal-acceleration"_s);
    EXPECT_TRUE(page.contains(u"lets no app change how the pointer accelerates"_s)) << page.toStdString();
    EXPECT_TRUE(s.appRunning());
}

bool anyInhibits(WaylandSession& s) {
    for (const WaylandWindow& w : s.appWindows())
        if (w.inhibitsIdle) return true;
    return false;
}

// Keep awake, turned on from the panel, holds the compositor's idle inhibitor, as the compositor
// itself reports, and gives it back when turned off.
TEST(E2EWayland, KeepAwakeHoldsTheCompositorsIdleInhibitor) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::keepAwake, true);
    ASSERT_TRUE(s.startApp());
    EXPECT_FALSE(anyInhibits(s));

    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    const QPoint tile = s.waitForWord(panel.rect, u"Keep"_s);
    ASSERT_FALSE(tile.isNull()) << "the panel shows no Keep awake tile";

    s.click(tile);
    EXPECT_TRUE(s.waitUntil([&] { return anyInhibits(s); }, 10000))
        << "keep awake is on, but the compositor sees no idle inhibitor";
    s.click(tile);
    EXPECT_TRUE(s.waitUntil([&] { return !anyInhibits(s); }, 10000))
        << "keep awake is off, but the compositor still holds the idle inhibitor";
}

/// Whether every output of the desktop is powered on, as the compositor reports them.
bool outputsPowered(WaylandSession& s) {
    const QJsonArray outputs = s.sway({u"-t"_s, u"get_outputs"_s}).toArray();
    if (outputs.isEmpty()) return false;
    return std::ranges::all_of(outputs,
                               [](const QJsonValue& o) { return o.toObject().value(u"dpms"_s).toBool(); });
}

/// Clicks the panel's Screen off tile; false (with a test failure) when the panel shows none.
bool clickScreenOff(WaylandSession& s) {
    const WaylandWindow panel = s.openPanel();
    if (panel.title.isEmpty()) return false;
    // The tiles' right column: Lock's "Screen" stands in the middle one.
    const QRect column(panel.rect.left() + panel.rect.width() * 2 / 3, panel.rect.top(),
                       panel.rect.width() / 3, panel.rect.height() / 2);
    const QPoint tile = s.waitForWord(column, u"Screen"_s);
    if (tile.isNull()) {
        ADD_FAILURE() << "the panel shows no Screen off tile";
        return false;
    }
    s.click(tile);
    return true;
}

/// Whether the desktop's outputs can be powered off at all: a compositor on a backend without
/// output power (a headless or nested one) refuses every request, its own command's too.
bool outputsCanPowerOff(WaylandSession& s) {
    s.sway({u"output"_s, u"*"_s, u"dpms"_s, u"off"_s});
    const bool off = !outputsPowered(s);
    s.sway({u"output"_s, u"*"_s, u"dpms"_s, u"on"_s});
    return off && s.waitUntil([&] { return outputsPowered(s); });
}

// Screen off powers the desktop's outputs off through the compositor, and the person's next
// touch of the pointer brings them back, as an X server wakes its displays.
TEST(E2EWayland, ScreenOffPowersTheOutputsOffUntilThePointerMoves) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    if (!outputsCanPowerOff(s)) GTEST_SKIP() << "this compositor's backend cannot power its outputs off";
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(outputsPowered(s));
    ASSERT_TRUE(clickScreenOff(s));
    ASSERT_TRUE(s.waitUntil([&] { return !outputsPowered(s); }, 20000)) << "the outputs stayed on:\n"
                                                                        << s.appLog().toStdString();
    const QPoint middle(640, 360);
    int step = 0;
    EXPECT_TRUE(s.waitUntil(
        [&] {
            s.movePointer(middle + QPoint(++step % 2 * 40, 0));
            return outputsPowered(s);
        },
        20000))
        << "the pointer moved, but the outputs stayed off";
    // And they stay on: the watch for the person's return is over.
    s.movePointer(middle);
    EXPECT_TRUE(outputsPowered(s));
}

// The application killed while the outputs are off (a crash would do the same): they come back
// on, since the compositor itself would leave them dark.
TEST(E2EWayland, ScreenOffComesBackOnWhenTheAppIsKilledMeanwhile) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    if (!outputsCanPowerOff(s)) GTEST_SKIP() << "this compositor's backend cannot power its outputs off";
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(clickScreenOff(s));
    ASSERT_TRUE(s.waitUntil([&] { return !outputsPowered(s); }, 20000)) << "the outputs stayed on:\n"
                                                                        << s.appLog().toStdString();
    ASSERT_EQ(::kill(pid_t(s.appPid()), SIGKILL), 0);
    EXPECT_TRUE(s.waitUntil([&] { return outputsPowered(s); }, 10000))
        << "the application was killed, and the outputs stayed off";
}

// Where the compositor takes the request but its outputs cannot power off, the notice says the
// display refused, not that it went dark, and the outputs are as they were.
TEST(E2EWayland, ScreenOffSaysWhenTheDisplayRefusesToPowerOff) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    if (outputsCanPowerOff(s)) GTEST_SKIP() << "this compositor's outputs power off";
    ASSERT_TRUE(s.recordNotifications());
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(clickScreenOff(s));
    const Notification said =
        s.waitForNotification([](const Notification& n) { return n.summary.contains(u"display off"_s); });
    EXPECT_FALSE(said.summary.isEmpty()) << "no notice says the display stays on:\n"
                                         << s.appLog().toStdString();
    EXPECT_EQ(said.body.toStdString(), "The display refused to turn off");
    EXPECT_TRUE(outputsPowered(s));
}

}  // namespace
}  // namespace quillmar::e2e

namespace quillmar::e2e {
namespace {

// Copies made in another Wayland program, while none of our windows has the keyboard, reach the
// clipboard history, each one, and the panel's clipboard list shows them.
TEST(E2EWayland, CopiesInOtherProgramsReachTheClipboardHistory) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    // The copies are made while another program has the keyboard, as they are when a person
    // copies there: a terminal, focused as the compositor focuses a new window.
    s.launch(u"foot"_s, {u"--title"_s, u"copy source"_s});
    ASSERT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"copy source"_s, 1000).focused; }, 15000))
        << "the terminal did not open with the keyboard";
    for (const QString& text : {u"wayland copy alpha"_s, u"wayland copy beta"_s}) {
        // wl-copy stays to serve its copy, as the program that copied would.
        s.launch(u"wl-copy"_s, {u"--foreground"_s, text});
        EXPECT_TRUE(s.waitUntil([&] { return test::readText(history).contains(text); }, 15000))
            << text.toStdString() << " never reached the history";
    }

    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    const QPoint tab = s.waitForTab(panel, u"Clipboard"_s);
    ASSERT_FALSE(tab.isNull()) << "the panel shows no Clipboard tab";
    s.click(tab);
    EXPECT_FALSE(s.waitForWord(panel.rect, u"beta"_s).isNull())
        << "the panel's clipboard list lacks the copy";
}

}  // namespace
}  // namespace quillmar::e2e

namespace quillmar::e2e {
namespace {

// A link copied on a Wayland desktop opens, from the clipboard list's item menu, in the browser
// the desktop has for web links: here a handler of its own (a desktop entry made the default for
// https) that writes down the address it was started with.
TEST(E2EWayland, ALinkFromTheClipboardListOpensInTheDesktopsBrowser) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    const QString opened = s.homePath(u"opened.txt"_s);
    const QString handler = s.homePath(u"browser.sh"_s);
    test::writeText(handler, u"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '"_s + opened + u"'\n"_s);
    QFile::setPermissions(handler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                       QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QDir().mkpath(s.homePath(u".local/share/applications"_s));
    test::writeText(s.homePath(u".local/share/applications/recording-browser.desktop"_s),
                    u"[Desktop Entry]\nType=Application\nName=Recording Browser\nExec="_s + handler +
                        u" %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"_s);
    test::writeText(s.homePath(u".config/mimeapps.list"_s),
                    u"[Default Applications]\nx-scheme-handler/https=recording-browser.desktop\n"_s
                    u"x-scheme-handler/http=recording-browser.desktop\n"_s);
    ASSERT_TRUE(s.startApp());

    const QString link = u"https://example.org/opened-from-wayland"_s;
    s.launch(u"foot"_s, {u"--title"_s, u"link source"_s});
    ASSERT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"link source"_s, 1000).focused; }, 15000))
        << "the terminal did not open with the keyboard";
    s.launch(u"wl-copy"_s, {u"--foreground"_s, link});
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    ASSERT_TRUE(s.waitUntil([&] { return test::readText(history).contains(link); }, 15000))
        << "the link never reached the history";

    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    const QPoint tab = s.waitForTab(panel, u"Clipboard"_s);
    ASSERT_FALSE(tab.isNull()) << "the panel shows no Clipboard tab";
    s.click(tab);
    const QPoint row = s.waitForWord(panel.rect, u"https"_s);
    ASSERT_FALSE(row.isNull()) << "the panel's clipboard list lacks the link";

    // The item's menu, from a right click on its row, then its Open Link entry.
    // Where the menu opens, beside the row; nothing there says "Open" before it does.
    const QRect around =
        QRect(row - QPoint(40, 320), QSize(480, 640)) & QRect(QPoint(0, 0), s.screenshot().size());
    ASSERT_TRUE(s.findWord(around, u"Open"_s).isNull());
    QPoint open;
    ASSERT_TRUE(s.waitUntil(
        [&] {
            s.click(row, 3);
            return !(open = s.waitForWord(around, u"Open"_s, 4000)).isNull();
        },
        20000))
        << "the item's menu shows no Open Link entry";
    s.click(open);
    EXPECT_TRUE(s.waitUntil([&] { return test::readText(opened).contains(link); }, 15000))
        << "the desktop's browser was never started with the link";
    EXPECT_TRUE(s.appRunning());
}

}  // namespace
}  // namespace quillmar::e2e

namespace quillmar::e2e {
namespace {

/// The panel opened from the tray and scrolled with the wheel, as a person would, to its end,
/// where Open apps is (the last section, below the tools); the panel's area as it is then (it may
/// have grown to its content since it was placed), empty with a test failure when it did not open.
QRect openPanelAtOpenApps(WaylandSession& s) {
    const WaylandWindow panel = s.openPanel();
    if (panel.title.isEmpty()) return {};
    // The pointer rests on the panel first, so that what it lights up is not taken for a scroll.
    const QPoint middle = panel.rect.center();
    s.movePointer(middle);
    QImage before;
    s.waitUntil([&] {
        const QImage now = s.screenshot().copy(panel.rect);
        const bool still = now == before;
        before = now;
        return still;
    });
    // The end is where three turns in a row move nothing (a panel opened again may be there already).
    int stillTurns = 0;
    if (!s.waitUntil(
            [&] {
                s.scroll(middle, 5);
                QImage now;
                const bool changed =
                    s.waitUntil([&] { return (now = s.screenshot().copy(panel.rect)) != before; }, 2000);
                before = now;
                stillTurns = changed ? 0 : stillTurns + 1;
                return stillTurns >= 3;
            },
            60000)) {
        ADD_FAILURE() << "the panel did not scroll to its end";
        return {};
    }
    const QRect shown = s.waitForWindow(u"Quillmar"_s).rect;
    if (shown.isEmpty()) ADD_FAILURE() << "the panel closed while it was scrolled";
    return shown;
}

/// Where a tile of Open apps shows `name` in `panel`: the names are small print under the icons,
/// read in strips of their own in the panel's lower part. A turn of the wheel that a busy desktop
/// drew late may have looked like the end, so the panel is turned again while it is not found.
QPoint waitForTile(WaylandSession& s, const QRect& panel, const QString& name) {
    auto find = [&] {
        const QImage screen = s.screenshot();
        for (int top = panel.bottom() - 240; top < panel.bottom() - 16; top += 10) {
            const QRect strip = QRect(panel.left(), top, panel.width(), 24) & panel;
            QPoint at;
            Ocr::read(screen, strip, WaylandSession::kOcrScale, {u"tsv"_s}, [&](const QString& tsv) {
                return !(at = Ocr::find(tsv, strip, WaylandSession::kOcrScale, name)).isNull();
            });
            if (!at.isNull()) return at;
        }
        return QPoint();
    };
    QPoint at;
    s.waitUntil(
        [&] {
            if (!(at = find()).isNull()) return true;
            s.scroll(panel.center(), 5);
            return false;
        },
        30000);
    return at;
}

bool hasWindow(WaylandSession& s, const QString& title) {
    for (const WaylandWindow& w : s.windows())
        if (w.title == title) return true;
    return false;
}

// The panel's Open apps lists the programs whose windows are open on a wlroots desktop, each by its
// app id; a tile's quit badge closes its program's window, and a click on a tile brings its window
// forward, as the compositor itself reports.
// On a tiling desktop the panel and the command bar are pop-ups, not tiles: each floats whole over
// three tiled windows (the panel was cut to a 320-px tile, its search button off screen), and the
// tiles keep their room.
TEST(E2EWayland, ThePanelAndTheCommandBarFloatWholeOverTiledWindows) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QStringList titles{u"tile one"_s, u"tile two"_s, u"tile three"_s};
    for (const QString& title : titles) {
        s.launch(u"foot"_s, {u"--title"_s, title});
        ASSERT_NE(s.waitForWindow(title, 15000).id, 0) << title.toStdString() << " did not open";
    }
    const auto tileWidths = [&] {
        std::vector<int> widths;
        for (const QString& title : titles) widths.push_back(s.waitForWindow(title, 1000).rect.width());
        return widths;
    };
    ASSERT_TRUE(s.waitUntil([&] { return std::ranges::min(tileWidths()) > 0; }));
    const std::vector<int> before = tileWidths();
    const QImage screen = s.screenshot();
    const QRect output(0, 0, screen.width(), screen.height());
    const auto whole = [&](const QString& title, int width) {
        WaylandWindow w;
        const bool ok = s.waitUntil(
            [&] {
                w = s.waitForWindow(title, 1000);
                return w.rect.width() == width && output.contains(w.rect) && tileWidths() == before;
            },
            10000);
        if (!ok)
            ADD_FAILURE() << title.toStdString() << " shows as " << w.rect.x() << ',' << w.rect.y() << ' '
                          << w.rect.width() << 'x' << w.rect.height() << ", a tile " << tileWidths().front()
                          << " wide";
        return w;
    };
    ASSERT_FALSE(s.showPanel().title.isEmpty());
    whole(u"Quillmar"_s, 434);
    const WaylandWindow panel = s.waitForPanelAtRest();
    ASSERT_EQ(panel.rect.width(), 434);
    // The search button at the right end of its header opens the bar, as a person finds it. Clicked
    // again only while the panel still shows: once it has closed, a click lands on a tile.
    ASSERT_TRUE(s.waitUntil(
        [&] {
            if (!s.panelWindow().title.isEmpty())
                s.click(QPoint(panel.rect.right() - 22, panel.rect.top() + 19));
            return s.waitForWindow(u"Command bar"_s, 10000).id != 0;
        },
        40000))
        << "the search button opened no command bar";
    whole(u"Command bar"_s, 780);
}

// A display with neither backlight nor DDC (this desktop's only output) gets the panel's slider
// all the same: lowered, it darkens the whole screen through a cover above the windows, which
// takes no tile and no click, as on X11 with a compositor.
TEST(E2EWayland, ThePanelsDisplaySliderDarkensTheScreenThroughACoverAboveTheWindows) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    s.launch(u"foot"_s, {u"--title"_s, u"white page"_s, u"-o"_s, u"colors.background=ffffff"_s});
    const WaylandWindow page = s.waitForWindow(u"white page"_s, 15000);
    ASSERT_NE(page.id, 0) << "the terminal did not open";
    // Well inside the white terminal, below the island and left of where the panel is put.
    const QRect white(page.rect.left() + 20, page.rect.top() + 80, page.rect.width() / 3, 200);
    const auto lightness = [&](const QImage& screen) {
        const int lit = pixels::count(screen, white, [](QRgb c) { return qGray(c) > 200; });
        return double(lit) / (white.width() * white.height());
    };
    ASSERT_TRUE(s.waitUntil([&] { return lightness(s.screenshot()) > 0.9; }))
        << "the terminal shows no white";
    // Where it stands once drawn: its first rectangle comes before its title bar.
    const WaylandWindow settled = s.waitForWindow(u"white page"_s);

    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    // The section's header, below the tiles (one of which also says "Display").
    const QPoint label = s.waitForWord(panel.rect.adjusted(0, panel.rect.height() / 2, 0, 0), u"Display"_s);
    ASSERT_FALSE(label.isNull()) << "the panel has no Display section";
    const QRect slider = sliderBelow(s.screenshot(), label);
    ASSERT_FALSE(slider.isEmpty()) << "no slider under Display:\n" << s.read(s.screenshot()).toStdString();
    s.click(QPoint(slider.left() + slider.width() * 3 / 10, slider.center().y()));

    QImage dimmed;
    EXPECT_TRUE(s.waitUntil([&] { return lightness(dimmed = s.screenshot()) < 0.05; }))
        << "the white stayed white on " << lightness(dimmed) * 100 << " % of its pixels";
    s.keep(dimmed, u"E2EWayland-dimmed"_s);
    EXPECT_GT(qGray(dimmed.pixel(white.center())), 20) << "the screen went black";
    for (const WaylandWindow& w : s.windows()) {
        if (w.id == page.id) EXPECT_EQ(w.rect, settled.rect) << "the terminal was retiled";
        EXPECT_FALSE(w.pid == s.appPid() && w.title != u"Quillmar"_s)
            << "a window of ours: " << w.title.toStdString();
    }
    // The cover passes clicks: one on the terminal gives it the keyboard from the panel.
    s.click(white.center());
    EXPECT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"white page"_s, 1000).focused; }))
        << "the click did not reach the terminal under the cover";
    EXPECT_TRUE(s.appRunning());
}

TEST(E2EWayland, OpenAppsListsTheDesktopsWindowsClosesOneAndFocusesAnother) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    // The Tools tab with Open apps as its last section.
    s.preferences().panelTab.set(u"tools"_s);
    s.setFeature(FeatureID::quitApps, true);
    for (FeatureID other : {FeatureID::windowLayout, FeatureID::quickToggles, FeatureID::ports})
        s.setFeature(other, false);
    ASSERT_TRUE(s.startApp());
    s.launch(u"foot"_s, {u"--app-id"_s, u"lantern"_s, u"--title"_s, u"lantern notes"_s});
    ASSERT_NE(s.waitForWindow(u"lantern notes"_s, 15000).id, 0) << "the first terminal did not open";
    s.launch(u"foot"_s, {u"--app-id"_s, u"marigold"_s, u"--title"_s, u"marigold shell"_s});
    ASSERT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"marigold shell"_s, 1000).focused; }, 15000))
        << "the second terminal did not open with the keyboard";

    const QRect panel = openPanelAtOpenApps(s);
    ASSERT_FALSE(panel.isEmpty());
    const QPoint lantern = waitForTile(s, panel, u"lantern"_s);
    ASSERT_FALSE(lantern.isNull()) << "Open apps does not list the first terminal:\n"
                                   << s.read(s.screenshot().copy(panel)).toStdString();
    const QPoint marigold = waitForTile(s, panel, u"marigold"_s);
    ASSERT_FALSE(marigold.isNull()) << "Open apps does not list the second terminal";
    EXPECT_FALSE(s.read(s.screenshot().copy(panel)).contains(u"No other apps are open"_s));

    // The quit badge shows over the icon's top-left corner while the pointer is on the tile: the
    // icon is 40 points square, centred over the name, its top 51 points above the name's middle.
    const QPoint badge = marigold + QPoint(-20 + 4, -51 + 4);
    s.movePointer(marigold - QPoint(0, 20));
    ASSERT_TRUE(s.waitUntil(
        [&] {
            s.click(badge);
            return s.waitUntil([&] { return !hasWindow(s, u"marigold shell"_s); }, 3000);
        },
        15000))
        << "the quit badge did not close the second terminal's window";
    EXPECT_TRUE(hasWindow(s, u"lantern notes"_s)) << "quitting one app closed another's window";

    s.click(lantern);
    EXPECT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"lantern notes"_s, 1000).focused; }, 15000))
        << "a click on the first terminal's tile did not bring it forward";
}

}  // namespace
}  // namespace quillmar::e2e

namespace quillmar::e2e {
namespace {

// Where the desktop lends a virtual keyboard, a clip's item menu offers a paste, as on X11, and
// its "Copy" still puts the clip on the clipboard.
TEST(E2EWayland, TheClipItemMenuOffersAPasteAndACopy) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    s.launch(u"foot"_s, {u"--title"_s, u"menu target"_s});
    ASSERT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"menu target"_s, 1000).focused; }, 15000))
        << "the terminal did not open with the keyboard";
    const QPoint row = s.clipboardRowAfterCopying({u"menu older theta"_s, u"newer copy iota"_s}, u"theta"_s);
    ASSERT_FALSE(row.isNull());
    // The menu from a right click on the row, known by its "Copy as Plain Text".
    const QRect around =
        QRect(row - QPoint(40, 320), QSize(480, 640)) & QRect(QPoint(0, 0), s.screenshot().size());
    QPoint plain;
    ASSERT_TRUE(s.waitUntil(
        [&] {
            s.click(row, 3);
            return !(plain = s.waitForWord(around, u"Plain"_s, 4000)).isNull();
        },
        20000))
        << "no item menu came up";
    const QString shown = s.read(s.screenshot());
    EXPECT_TRUE(shown.contains(u"Paste"_s)) << shown.toStdString();
    // Its first entry, just above "Copy as Plain Text".
    const QPoint copy = s.findWord(QRect(plain.x() - 220, plain.y() - 52, 240, 42), u"Copy"_s);
    ASSERT_FALSE(copy.isNull()) << "the menu has no Copy entry above Copy as Plain Text:\n"
                                << shown.toStdString();
    s.click(copy);
    EXPECT_TRUE(s.waitUntil(
        [&] { return s.run(u"wl-paste"_s, {u"--no-newline"_s}) == u"menu older theta"_s; }, 15000))
        << "the clipboard holds \"" << s.run(u"wl-paste"_s, {u"--no-newline"_s}).toStdString() << '"';
    EXPECT_TRUE(s.appRunning());
}

}  // namespace
}  // namespace quillmar::e2e

namespace quillmar::e2e {
namespace {

/// A clip chosen in the panel's clipboard list while a terminal has the keyboard, on a desktop that
/// lends no virtual keyboard, with or without a notification service on the desktop: the notice
/// leaves the terminal the keyboard and its place (with a service also while it shows), so that
/// the Ctrl+V it asks for reaches the terminal. `notice` says
/// where the notice showed: "notification" (the desktop's service drew it) or "window" (a window of our own).
void chosenClipNoticeLeavesTheKeyboard(bool service, const QString& notice) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    // Where the compositor lends one (sway) the chosen clip is pasted (see the delivery cases).
    if (s.lendsVirtualKeyboard())
        GTEST_SKIP()
            << "this compositor lends a virtual keyboard: a chosen clip is pasted, not left with a notice";
    if (service) {
        ASSERT_TRUE(s.recordNotifications());
    }
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    const QString arrived = s.homePath(u"arrived.txt"_s);
    // A terminal where Ctrl+V pastes, as it does in most programs, whose input goes to a file as it
    // comes (a paste arrives a moment after its key press, so nothing waits for a Return).
    s.launch(u"foot"_s,
             {u"--title"_s, u"paste target"_s, u"-o"_s, u"key-bindings.clipboard-paste=Control+v"_s, u"sh"_s,
              u"-c"_s, u"stty raw -echo; exec cat > \"$0\""_s, arrived});
    WaylandWindow target;
    ASSERT_TRUE(
        s.waitUntil([&] { return (target = s.waitForWindow(u"paste target"_s, 1000)).focused; }, 15000))
        << "the terminal did not open with the keyboard";
    for (const QString& text : {u"chosen older epsilon"_s, u"newer copy zeta"_s}) {
        s.launch(u"wl-copy"_s, {u"--foreground"_s, text});
        ASSERT_TRUE(s.waitUntil([&] { return test::readText(history).contains(text); }, 15000))
            << text.toStdString() << " never reached the history";
    }
    target = s.waitForWindow(u"paste target"_s);
    const QRect place = target.rect;

    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    const QPoint tab = s.waitForTab(panel, u"Clipboard"_s);
    ASSERT_FALSE(tab.isNull()) << "the panel shows no Clipboard tab";
    s.click(tab);
    const QPoint older = s.waitForWord(panel.rect, u"epsilon"_s);
    ASSERT_FALSE(older.isNull()) << "the clipboard list lacks the older copy";
    s.click(older);

    // From the panel's closing on, the terminal keeps the keyboard and its place, while the notice
    // shows and after it went.
    bool noticeWindowSeen = false, noticeShowing = false, notified = false, panelOpen = true;
    QStringList faults;
    auto look = [&] {
        bool showing = false;
        panelOpen = false;
        WaylandWindow now;
        for (const WaylandWindow& w : s.windows()) {
            if (w.title == u"paste target"_s) now = w;
            if (w.title == u"Quillmar"_s && w.pid == s.appPid()) panelOpen = true;
            if (w.title == u"Quillmar notice"_s) showing = true;
        }
        noticeWindowSeen = noticeWindowSeen || showing;
        noticeShowing = showing;
        if (panelOpen) return;
        // A tiling compositor gives a new window of ours the keyboard and a tile, whatever the window
        // asks: only the desktop's notification service leaves both to the terminal while it shows.
        if (!service && showing) return;
        if (!now.focused)
            faults << u"the terminal lost the keyboard%1"_s.arg(showing ? u" to the notice"_s : u""_s);
        if (now.rect != place)
            faults << u"the terminal moved from %1,%2 %3x%4 to %5,%6 %7x%8"_s.arg(place.x())
                          .arg(place.y())
                          .arg(place.width())
                          .arg(place.height())
                          .arg(now.rect.x())
                          .arg(now.rect.y())
                          .arg(now.rect.width())
                          .arg(now.rect.height());
    };
    const bool copied = s.waitUntil(
        [&] {
            look();
            if (service) {
                const std::vector<Notification> got = s.notifications();
                notified = std::any_of(got.begin(), got.end(),
                                       [](const Notification& n) { return n.summary == u"Copied"_s; });
            }
            const bool shown = service ? notified : noticeWindowSeen && !noticeShowing;
            return shown && !panelOpen &&
                   s.run(u"wl-paste"_s, {u"--no-newline"_s}) == u"chosen older epsilon"_s;
        },
        30000);
    ASSERT_TRUE(copied) << "the clip was not copied with a notice (" << notice.toStdString() << ")"
                        << (panelOpen ? ", and the panel stayed open" : "");
    look();
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << "with the notice as a " << notice.toStdString() << ": "
                                  << faults.join(u"; "_s).toStdString();
    if (service) {
        EXPECT_FALSE(noticeWindowSeen) << "a notice window showed although the desktop draws notifications";
        const std::vector<Notification> got = s.notifications();
        const auto it = std::find_if(got.begin(), got.end(),
                                     [](const Notification& n) { return n.summary == u"Copied"_s; });
        ASSERT_NE(it, got.end());
        EXPECT_EQ(it->body, u"Press Ctrl+V to paste"_s);
        // A notice, not something to click: no action that would open anything.
        EXPECT_TRUE(it->actions.isEmpty()) << it->actions.join(u","_s).toStdString();
        EXPECT_TRUE(it->transient) << "the notice is kept in the desktop's history";
        EXPECT_GT(it->expireMs, 0) << "the notice stays until it is dismissed";
    }

    // The one Ctrl+V the notice asks for reaches the terminal and pastes the clip.
    s.keys({u"-M"_s, u"ctrl"_s, u"-k"_s, u"v"_s, u"-m"_s, u"ctrl"_s});
    EXPECT_TRUE(
        s.waitUntil([&] { return test::readText(arrived).contains(u"chosen older epsilon"_s); }, 15000))
        << "Ctrl+V did not paste the clip into the terminal, which holds \""
        << test::readText(arrived).toStdString() << '"';
    EXPECT_TRUE(s.appRunning());
}

// On a desktop whose notification service draws notifications (mako, dunst), the notice of a copy
// is one of them, and the focused program keeps the keyboard for the Ctrl+V it asks for.
TEST(E2EWayland, TheCopyNoticeIsADesktopNotificationThatLeavesTheKeyboard) {
    chosenClipNoticeLeavesTheKeyboard(true, u"notification"_s);
}

// Without a notification service the notice is a window of our own, which sway focuses and tiles
// while it shows; when it goes, the terminal has the keyboard and its place back.
TEST(E2EWayland, TheCopyNoticeWindowGivesTheKeyboardAndThePlaceBack) {
    chosenClipNoticeLeavesTheKeyboard(false, u"window"_s);
}

}  // namespace
}  // namespace quillmar::e2e

namespace quillmar::e2e {
namespace {

// The welcome promises no shortcuts on a desktop that gives apps no hot keys.
TEST(E2EWayland, TheWelcomePromisesNoShortcutsWhereThereAreNone) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    s.preferences().hasCompletedOnboarding.set(false);
    ASSERT_TRUE(s.startApp());
    const WaylandWindow welcome = s.waitForWindow(u"Welcome to Quillmar"_s, 20000);
    ASSERT_NE(welcome.id, 0) << "no welcome on the first start";
    QString page;
    // Read once the page has drawn its last point.
    ASSERT_TRUE(s.waitUntil(
        [&] {
            page = s.read(s.screenshot().copy(s.waitForWindow(u"Welcome to Quillmar"_s).rect)).simplified();
            return page.contains(u"Private by design"_s);
        },
        20000))
        << page.toStdString();
    EXPECT_FALSE(page.contains(u"shortcut"_s, Qt::CaseInsensitive)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"Keyboard first"_s)) << page.toStdString();

    // The permissions page offers nothing to allow that this desktop cannot grant: each row says
    // what holds here instead of an Allow button that would do nothing.
    const QRect rect = s.waitForWindow(u"Welcome to Quillmar"_s).rect;
    // Return presses the primary button on every page.
    for (const QString& heading : {u"Choose"_s, u"permissions"_s}) {
        s.keys({u"-k"_s, u"Return"_s});
        ASSERT_FALSE(s.waitForWord(rect, heading).isNull()) << heading.toStdString() << " did not show";
    }
    ASSERT_TRUE(s.waitUntil(
        [&] {
            page = s.read(s.screenshot().copy(rect)).simplified();
            return page.contains(u"A few permissions"_s) && page.contains(u"single window"_s);
        },
        20000))
        << page.toStdString();
    s.keep(s.screenshot(), u"E2EWayland-welcome-permissions"_s);
    EXPECT_TRUE(page.contains(u"Not available"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"Allow"_s)) << page.toStdString();
}

}  // namespace
}  // namespace quillmar::e2e

namespace quillmar::e2e {
namespace {

/// Right-clicks the tray item in the bar until its menu shows `entry`; where it reads, null when
/// the menu did not open.
QPoint trayMenuEntry(WaylandSession& s, const QString& entry) {
    const QImage screen = s.screenshot();
    const QPoint trayItem(screen.width() - 12, screen.height() - 12);
    QPoint at;
    s.waitUntil(
        [&] {
            s.click(trayItem, 3);
            at = s.waitForWord(QRect(QPoint(0, 0), screen.size()), entry, 4000);
            return !at.isNull();
        },
        30000);
    return at;
}

// The tray item's menu opens over the windows, also once the person has used the app and none of
// its windows has the keyboard: never as a window the compositor tiles beside the person's.
TEST(E2EWayland, TheTrayMenuOpensOverTheWindowsWithoutTakingAColumn) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    s.launch(u"foot"_s, {u"--title"_s, u"person's terminal"_s});
    ASSERT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"person's terminal"_s, 1000).focused; }, 15000))
        << "the terminal did not open with the keyboard";
    const QRect before = s.waitForWindow(u"person's terminal"_s).rect;
    std::vector<qint64> ours;
    for (const WaylandWindow& w : s.appWindows()) ours.push_back(w.id);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QPoint quit = trayMenuEntry(s, u"Quit"_s);
        ASSERT_FALSE(quit.isNull()) << "the tray item's menu did not open";
        // A popup, or a small window floating over the others; never one of the screen's columns.
        for (const WaylandWindow& w : s.appWindows())
            if (std::find(ours.begin(), ours.end(), w.id) == ours.end())
                EXPECT_LT(w.rect.height(), before.height() / 2)
                    << "the menu is a column of the screen: '" << w.title.toStdString() << "' at "
                    << w.rect.x() << ',' << w.rect.y() << ' ' << w.rect.width() << 'x' << w.rect.height();
        EXPECT_EQ(s.waitForWindow(u"person's terminal"_s).rect.width(), before.width())
            << "the terminal lost a share of the screen";
        // Closed as a person closes a menu: a click on the terminal beside it (the menu floats in
        // the middle of the screen), which has the keyboard again.
        s.click(QPoint(before.left() + 60, before.center().y()));
        EXPECT_TRUE(s.waitUntil(
            [&] { return s.findWord(QRect(QPoint(0, 0), s.screenshot().size()), u"Quit"_s).isNull(); },
            10000))
            << "the menu stayed open";
        ASSERT_TRUE(
            s.waitUntil([&] { return s.waitForWindow(u"person's terminal"_s, 1000).focused; }, 10000));
    }
    EXPECT_TRUE(s.appRunning());
}

}  // namespace
}  // namespace quillmar::e2e
