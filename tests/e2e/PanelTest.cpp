#include "Core/Preferences.h"
#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

const QString kPanel = u"Quillmar"_s;

}  // namespace

// The panel opens from a click on the status item, shows each tab the rail offers (each with
// what it is for), closes with Escape and opens again from its shortcut.
TEST(E2EPanel, OpensFromTheStatusItemAndShowsEachTab) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    s.copy(u"tangerine ribbon 42"_s);

    s.clickStatusItem();
    const QString panel = s.waitForWindow(kPanel);
    ASSERT_FALSE(panel.isEmpty()) << "a click on the status item opened no panel";
    const QRect strip = s.geometry(s.statusItemWindow());
    EXPECT_GE(s.geometry(panel).top(), strip.bottom()) << "the panel should open under the strip";

    const struct {
        QString tab;
        QString shows;
    } tabs[] = {
        {u"Computer"_s, u"Processor"_s},
        {u"Clipboard"_s, u"tangerine ribbon 42"_s},
        {u"Tools"_s, u"Take a screenshot"_s},
        {u"Home"_s, u"Keep awake"_s},
    };
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.tab.toStdString());
        QRect g = s.geometry(panel);
        // The rail is the panel's left column; its labels are what a person clicks.
        const QPoint label = s.waitForWord(QRect(g.left(), g.top(), 90, g.height()), t.tab);
        ASSERT_FALSE(label.isNull()) << "the rail shows no tab labelled " << t.tab.toStdString();
        s.click(label);
        // The page's heading names the tab, and the page shows what the tab is for.
        EXPECT_TRUE(e2e::Session::waitUntil(
            [&] {
                g = s.geometry(panel);
                return s.shows(s.screenshot(), QRect(g.left() + 80, g.top(), g.width() - 80, 50), t.tab);
            },
            20000))
            << "the page heading does not name the tab";
        g = s.geometry(panel);
        EXPECT_TRUE(s.waitForText(QRect(g.left() + 80, g.top(), g.width() - 80, g.height()), t.shows));
    }

    s.key(u"Escape"_s);
    EXPECT_TRUE(s.waitForNoWindow(kPanel)) << "Escape did not close the panel";
    EXPECT_TRUE(s.keyUntil(u"ctrl+alt+space"_s, [&] { return !s.window(kPanel).isEmpty(); }))
        << "Ctrl+Alt+Space did not open the panel";
}

// A program that sat idle and then gets busy is named among the busiest on the Computer tab
// within a few seconds, although idle programs are read less often than busy ones; when it
// stops, it leaves the list without the cards under it moving.
TEST(E2EPanel, AProgramThatWakesUpShowsAmongTheBusiest) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.preferences().panelTab.set(u"monitor"_s);
    ASSERT_TRUE(s.startApp());
    // A program under a name of its own: it waits quietly, then spins on four threads, so that
    // it is the busiest also on a machine busy with other work, where one thread is only a tie.
    const QString program = s.homePath(u"tangerinespin"_s);
    ASSERT_TRUE(QFile::copy(u"/usr/bin/perl"_s, program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);

    s.clickStatusItem();
    const QString panel = s.waitForWindow(kPanel);
    ASSERT_FALSE(panel.isEmpty()) << "a click on the status item opened no panel";
    QRect g = s.geometry(panel);
    ASSERT_TRUE(
        s.waitForText(QRect(g.left() + 80, g.top(), g.width() - 80, g.height()), u"Busiest right now"_s));
    QProcess& spinner = s.launch(
        program,
        {u"-Mthreads"_s, u"-e"_s, u"sleep 8; threads->create(sub { 1 while 1 }) for 1 .. 3; 1 while 1"_s});
    g = s.geometry(panel);
    const QRect page(g.left() + 80, g.top(), g.width() - 80, g.height());
    ASSERT_TRUE(s.waitForText(page, u"tangerinespin"_s, 30000))
        << "the program that got busy is not among the busiest";

    // When it stops, its row empties in place: the card under the list does not move up.
    const QPoint memory = s.findWord(page, u"Memory"_s);
    spinner.kill();
    spinner.waitForFinished(test::scaled(5000));
    EXPECT_TRUE(s.waitUntil([&] { return !s.readScreen(page).contains(u"tangerinespin"_s); }, 30000))
        << "the program that stopped is still among the busiest";
    if (memory.isNull()) return;  // a full list hides the card under it
    const QPoint after = s.findWord(page, u"Memory"_s);
    EXPECT_FALSE(after.isNull()) << "the card under the list went out of sight";
    EXPECT_GE(after.y(), memory.y()) << "the card under the list moved up";
}

// The Dark mode tile switches both ways and says what switched: on a desktop whose scheme can
// be set, the desktop's setting and our windows follow each click; on one whose settings store
// takes no change (its folder cannot be written), our own windows switch and the tile says
// that they alone did, and the second click brings light back.
TEST(E2EPanel, TheDarkModeTileSwitchesBothWaysAndSaysWhatSwitched) {
    const struct {
        const char* name;
        bool storeTakesChanges;
        QString onReads;
    } cases[] = {
        {"a desktop that takes the scheme", true, u"On"_s},
        {"a desktop that takes no change", false, u"On in Quillmar"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Session s;
        ASSERT_TRUE(s.start());
        s.preferences().panelTab.set(u"home"_s);
        if (!c.storeTakesChanges) {
            // A file where the store's folder belongs: every write of the store fails.
            QFile blocker(s.homePath(u".config/dconf"_s));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(s.startApp());
        const auto scheme = [&] {
            return s.run(u"gsettings"_s, {u"get"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s})
                .trimmed();
        };
        const QString before = scheme();

        s.clickStatusItem();
        const QString panel = s.waitForWindow(kPanel);
        ASSERT_FALSE(panel.isEmpty()) << "a click on the status item opened no panel";
        const QRect g = s.geometry(panel);
        const QPoint word = s.waitForWord(g, u"Dark"_s);
        ASSERT_FALSE(word.isNull()) << "the panel shows no Dark mode tile";
        const QRect tile(word.x() - 30, word.y() - 12, 120, 34);
        // Most of the panel is drawn dark, or most of it light.
        const auto panelIsDark = [&](bool dark) {
            const QImage shot = s.screenshot();
            const int darkPixels = e2e::pixels::count(shot, g, [](QRgb px) { return qGray(px) < 100; });
            return dark ? darkPixels > g.width() * g.height() / 2 : darkPixels < g.width() * g.height() / 4;
        };
        ASSERT_TRUE(panelIsDark(false)) << "the panel did not start light";

        s.click(word);
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return panelIsDark(true); }, 15000))
            << "our windows did not turn dark";
        EXPECT_TRUE(s.waitForText(tile, c.onReads)) << "the tile reads: " << s.readScreen(tile).toStdString();
        if (c.storeTakesChanges)
            EXPECT_EQ(scheme(), u"'prefer-dark'"_s);
        else
            EXPECT_EQ(scheme(), before) << "the store that takes no change changed";
        s.keep(s.screenshot(), u"dark-mode-on"_s);

        s.click(word);
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return panelIsDark(false); }, 15000))
            << "the second click did not bring light back";
        EXPECT_TRUE(s.waitForText(tile, u"Off"_s)) << "the tile reads: " << s.readScreen(tile).toStdString();
        EXPECT_NE(scheme(), u"'prefer-dark'"_s);
    }
}

// A click into another program's window right after the panel opened closes the panel and
// leaves that window the keyboard, as a click outside does later on; the panel never takes
// the keyboard back from it.
TEST(E2EPanel, AClickIntoAnotherWindowRightAfterTheOpeningClosesThePanel) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal term = s.openTerminal(u"beside the panel"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.run(u"xdotool"_s, {u"windowmove"_s, term.window, u"40"_s, u"200"_s});
    QRect area;
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return (area = s.geometry(term.window)).left() < 200; }));
    s.clickStatusItem();
    const QString panel = s.waitForWindow(kPanel);
    ASSERT_FALSE(panel.isEmpty()) << "a click on the status item opened no panel";
    s.click(area.center());
    EXPECT_TRUE(s.waitForNoWindow(kPanel, 5000)) << "the panel stayed open after a click into the terminal";
    EXPECT_TRUE(e2e::Session::staysTrue([&] { return s.activeWindow() == term.window; }, 2000))
        << "the terminal did not keep the keyboard";
}
