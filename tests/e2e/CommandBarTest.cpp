#include "e2e/Session.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

using namespace quillmar;
using namespace Qt::StringLiterals;

// Alt+Space opens the bar; Return starts the application typed for and copies a sum's answer.
TEST(E2ECommandBar, LaunchesAnApplicationAndCopiesAnAnswer) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    // An application of the case's own, found only through the home's data folder.
    const QString launched = s.homePath(u"launched"_s);
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".local/share/applications"_s)));
    test::writeText(s.homePath(u".local/share/applications/zephyrine-probe.desktop"_s),
                    u"[Desktop Entry]\nType=Application\nName=Zephyrine Probe\nExec=touch %1\n"
                    "Icon=utilities-terminal\n"_s.arg(launched));
    ASSERT_TRUE(s.startApp());

    EXPECT_TRUE(s.chooseInCommandBar(u"zephyrine"_s, u"Zephyrine Probe"_s, [&] {
        return QFile::exists(launched);
    })) << "the application's entry did not run";
    EXPECT_TRUE(s.chooseInCommandBar(u"12*(3+4)"_s, u"84"_s, [&] {
        return s.clipboard().trimmed() == u"84"_s;
    })) << "the calculator's answer was not copied";
}

// The pane beside the results describes the selected result, in both appearances: tips while
// nothing is typed, a sum's answer with the keys that copy and paste it, a snippet.
TEST(E2ECommandBar, ThePreviewDescribesTheSelectedResult) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        e2e::SessionOptions options;
        options.appearance = appearance;
        e2e::Session s(options);
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        ASSERT_TRUE(s.openCommandBar());
        // Words that only the pane shows: found anywhere on the bar, dark on light or light on dark.
        const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
        auto shows = [&](const QString& word) { return !s.waitForWord(bar, word, 40000).isNull(); };
        EXPECT_TRUE(shows(u"Tips"_s)) << appearance.toStdString() << ": " << s.readScreen(bar).toStdString();

        s.type(u"12*4"_s, 40);
        EXPECT_TRUE(shows(u"Paste"_s)) << appearance.toStdString() << ": " << s.readScreen(bar).toStdString();
        s.keep(s.screenshot(), u"preview-answer-"_s + appearance);

        s.key(u"ctrl+a"_s);
        s.type(u"shrug"_s, 40);
        EXPECT_TRUE(shows(u"anywhere"_s))
            << appearance.toStdString() << ": " << s.readScreen(bar).toStdString();
        s.keep(s.screenshot(), u"preview-snippet-"_s + appearance);
    }
}

// The bar is made once and kept: opened in light, closed, and opened again after the desktop
// turned dark, its tips and its footer read light on the dark bar, not in the dark ink of before.
TEST(E2ECommandBar, ItsTextsFollowASwitchToDark) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.run(u"gsettings"_s, {u"set"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s, u"prefer-light"_s});
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(s.openCommandBar());
    const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
    ASSERT_FALSE(s.waitForWord(bar, u"Tips"_s, 40000).isNull()) << s.readScreen(bar).toStdString();
    s.key(u"Escape"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.window(e2e::kCommandBarWindow).isEmpty(); }, 10000));

    s.run(u"gsettings"_s, {u"set"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s, u"prefer-dark"_s});
    // The tips' sentences, right of their key caps, and the footer's hint at the bar's right end.
    const QRect sentences(bar.left() + bar.width() * 75 / 100, bar.top() + 120, bar.width() * 22 / 100, 170);
    const QRect footer(bar.right() - 140, bar.bottom() - 30, 130, 26);
    const auto light = [](QRgb c) { return qGray(c) >= 0x70; };
    const auto dark = [](QRgb c) { return qGray(c) < 0x40; };
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            if (!s.openCommandBar()) return false;
            const QImage shot = s.screenshot();
            if (e2e::pixels::count(shot, sentences, dark) > sentences.width() * sentences.height() * 8 / 10)
                return true;
            s.key(u"Escape"_s);
            return false;
        },
        30000))
        << "the bar did not turn dark";
    int sentenceInk = 0, footerInk = 0;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QImage shot = s.screenshot();
            sentenceInk = e2e::pixels::count(shot, sentences, light);
            footerInk = e2e::pixels::count(shot, footer, light);
            return sentenceInk > 150 && footerInk > 30;
        },
        10000))
        << "light ink: " << sentenceInk << " pixels in the tips, " << footerInk << " in the footer";
    s.keep(s.screenshot(), u"E2ECommandBar-dark-after-light"_s);
}

// The emoji search shows the red heart in colour in the pane beside the results, in both
// appearances: the text face has a one-colour heart of its own, which must not stand in for it.
TEST(E2ECommandBar, TheRedHeartShowsInColourInThePreview) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        e2e::SessionOptions options;
        options.appearance = appearance;
        e2e::Session s(options);
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        ASSERT_TRUE(s.openCommandBar());
        const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
        s.type(u":red heart"_s, 40);
        // The pane: the bar's right part, under the search field and the scopes.
        const QRect pane(bar.left() + bar.width() * 62 / 100, bar.top() + 100, bar.width() * 36 / 100, 120);
        ASSERT_FALSE(s.waitForWord(bar, u"Heavy"_s, 40000).isNull())
            << appearance.toStdString() << ": " << s.readScreen(bar).toStdString();
        int red = 0;
        EXPECT_TRUE(e2e::Session::waitUntil(
            [&] {
                const QImage screen = s.screenshot();
                red = 0;
                for (int y = pane.top(); y <= pane.bottom(); ++y)
                    for (int x = pane.left(); x <= pane.right(); ++x) {
                        const QColor c = screen.pixelColor(x, y);
                        if (c.hsvSaturationF() > 0.5 && c.valueF() > 0.4 &&
                            (c.hsvHue() < 20 || c.hsvHue() > 340))
                            ++red;
                    }
                return red > 400;
            },
            10000))
            << appearance.toStdString() << ": the preview's heart has " << red << " red pixels";
        s.keep(s.screenshot(), u"preview-emoji-"_s + appearance);
    }
}

// The heart on fire, a heart and a flame joined by U+200D, shows in the pane as the colour
// face's one picture: drawn as its two parts it stood twice as wide.
TEST(E2ECommandBar, AJoinedEmojiShowsAsOnePictureInThePreview) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(s.openCommandBar());
    const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
    s.type(u":heart on fire"_s, 40);
    const QRect pane(bar.left() + bar.width() * 62 / 100, bar.top() + 100, bar.width() * 36 / 100, 120);
    ASSERT_FALSE(s.waitForWord(bar, u"fire"_s, 40000).isNull()) << s.readScreen(bar).toStdString();
    // The columns of the pane that hold the picture's warm colours.
    QRect drawn;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QImage screen = s.screenshot();
            drawn = QRect();
            for (int y = pane.top(); y <= pane.bottom(); ++y)
                for (int x = pane.left(); x <= pane.right(); ++x) {
                    const QColor c = screen.pixelColor(x, y);
                    if (c.hsvSaturationF() > 0.5 && c.valueF() > 0.4 && (c.hsvHue() < 50 || c.hsvHue() > 340))
                        drawn |= QRect(x, y, 1, 1);
                }
            return drawn.width() > 40 && drawn.width() < 110;
        },
        10000))
        << "the picture is " << drawn.width() << " pixels wide";
    s.keep(s.screenshot(), u"preview-joined-emoji"_s);
}

// While the bar reads the menus of the program the user came from, the status line shows a
// turning spinner beside "Reading <program>'s menus" (too faint a grey to be read back reliably:
// the keep shows it to a person), and once the menus are read the spinner stops.
TEST(E2ECommandBar, TheStatusTurnsASpinnerWhileMenusAreRead) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        e2e::SessionOptions options;
        options.accessibility = true;
        options.appearance = appearance;
        e2e::Session s(options);
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        s.startProgram(u"MenuWindow"_s, {{u"E2E_MENU_ITEMS"_s, u"1200"_s}});
        const QString window = s.waitForWindow(u"menu window"_s, 20000);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(s.activate(window));

        ASSERT_TRUE(s.openCommandBar());
        const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
        // The left end of the footer, where the spinner turns.
        const QRect status(bar.left() + 8, bar.bottom() - 30, 28, 28);
        // The reading lasts a moment: screenshots are taken while it may go on and compared after.
        std::vector<QImage> shots;
        QElapsedTimer taking;
        taking.start();
        while (taking.elapsed() < 3000) shots.push_back(s.screenshot());
        int turns = 0;
        for (size_t i = 0; i + 1 < shots.size(); ++i)
            if (e2e::pixels::differ(shots[i], shots[i + 1], status, 0.01) && ++turns == 1)
                s.keep(shots[i], u"reading-menus-"_s + appearance);
        // One change is the status's switch at the end of the reading; a spinner changes on and on.
        EXPECT_GE(turns, 2) << appearance.toStdString() << ": the status did not turn a spinner";

        // Read: a few screenshots in a row show the same status.
        EXPECT_TRUE(s.waitUntil(
            [&] {
                const QImage first = s.screenshot();
                for (int i = 0; i < 3; ++i)
                    if (e2e::pixels::differ(first, s.screenshot(), status, 0.01)) return false;
                return true;
            },
            20000))
            << appearance.toStdString() << ": the spinner still turns";
    }
}

namespace {

/// Opens a Tk window titled "tk entry" whose focused entry writes its text to `file` on every
/// change. Tk names no process on its windows.
QString openTkEntry(e2e::Session& s, const QString& file) {
    const QString script = s.homePath(u"entry.tcl"_s);
    test::writeText(script,
                    u"wm title . \"tk entry\"\n"
                    "entry .e -textvariable value -width 30\n"
                    "pack .e\n"
                    "focus .e\n"
                    "set out [lindex $argv 0]\n"
                    "proc save {args} { global value out; set f [open $out w]; "
                    "puts -nonewline $f $value; close $f }\n"
                    "trace add variable value write save\n"
                    "set value {}\n"_s);
    s.launch(u"wish"_s, {script, file});
    const QString window = s.waitForWindow(u"tk entry"_s, 20000);
    if (!window.isEmpty() && !e2e::Session::waitUntil([&] { return QFile::exists(file); }))
        ADD_FAILURE() << "the Tk entry did not start";
    return window;
}

/// A Qt field that had the keyboard first, then a Tk entry that has it now.
struct FieldThenEntry {
    e2e::TextField field;
    QString entryFile, entry;
};

void openFieldThenEntry(e2e::Session& s, FieldThenEntry& two) {
    two.field = s.openTextField(u"earlier field"_s);
    ASSERT_FALSE(two.field.window.isEmpty());
    two.entryFile = s.homePath(u"entry.txt"_s);
    two.entry = openTkEntry(s, two.entryFile);
    ASSERT_FALSE(two.entry.isEmpty()) << "wish did not open";
    ASSERT_TRUE(s.activate(two.entry));
}

QString primarySelection(e2e::Session& s) {
    return s.run(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"primary"_s});
}

}  // namespace

// An answer inserted (Ctrl+Return) over a Tk window, which names no process, arrives in its
// entry, never in the Qt field that had the keyboard before.
TEST(E2ECommandBar, AnAnswerGoesIntoATkEntryNotTheFieldUsedBefore) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    FieldThenEntry two;
    ASSERT_NO_FATAL_FAILURE(openFieldThenEntry(s, two));
    const e2e::TextField& field = two.field;
    const QString &entryFile = two.entryFile, &entry = two.entry;

    bool inserted = false;
    for (int tries = 0; tries < 3 && !inserted; ++tries) {
        ASSERT_TRUE(s.openCommandBar());
        s.type(u"7*6"_s, 40);
        const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
        s.waitForText(bar, u"42"_s, 15000);
        s.key(u"ctrl+Return"_s);
        inserted = e2e::Session::waitUntil([&] { return test::readText(entryFile) == u"42"_s; }, 10000);
        if (!inserted && !s.window(e2e::kCommandBarWindow).isEmpty()) s.key(u"Escape"_s);
    }
    EXPECT_TRUE(inserted) << "the entry holds \"" << test::readText(entryFile).toStdString() << '"';
    EXPECT_EQ(test::readText(field.file), QString()) << "the answer went into the field used before";
    EXPECT_EQ(s.activeWindow(), entry);
}

// With every window minimised the keyboard is in none: an answer inserted from the bar is
// copied and the person told to paste it, and no window of the ones used before is brought
// back to take it.
TEST(E2ECommandBar, WithNoWindowHoldingTheKeyboardAnAnswerIsCopiedNotSentElsewhere) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    FieldThenEntry two;
    ASSERT_NO_FATAL_FAILURE(openFieldThenEntry(s, two));
    const e2e::TextField& field = two.field;
    const QString &entryFile = two.entryFile, &entry = two.entry;
    const auto hidden = [&](const QString& w) {
        return s.property(w, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_HIDDEN"_s);
    };
    for (const QString& w : {entry, field.window}) s.run(u"xdotool"_s, {u"windowminimize"_s, w});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return hidden(entry) && hidden(field.window); }))
        << "the windows were not minimised";

    ASSERT_TRUE(s.openCommandBar());
    s.type(u"7*6"_s, 40);
    ASSERT_TRUE(s.waitForText(s.geometry(s.window(e2e::kCommandBarWindow)), u"42"_s, 15000));
    const QStringList before = s.appWindows();
    s.key(u"ctrl+Return"_s);
    const QString said = s.readGlimpses([&](const QString& w) { return !before.contains(w); }, 20000);
    EXPECT_TRUE(said.contains(u"Press Ctrl+V"_s)) << "nobody was told to paste: " << said.toStdString();
    EXPECT_EQ(s.run(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s}), u"42"_s)
        << "the answer was not copied";
    EXPECT_EQ(test::readText(entryFile), QString()) << "the answer went into the Tk entry";
    EXPECT_EQ(test::readText(field.file), QString()) << "the answer went into the field used before";
    EXPECT_TRUE(hidden(entry) && hidden(field.window)) << "a minimised window was brought back";
}

// With the desktop shown (every window out of the way), the bar still comes up at the first
// press of its key; the window manager keeps a window that comes up then hidden otherwise, and
// the next press closed the bar nobody saw.
TEST(E2ECommandBar, TheBarComesUpWhileTheDesktopIsShown) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    ASSERT_FALSE(s.openTerminal(u"behind"_s).window.isEmpty());
    ASSERT_TRUE(s.openCommandBar());  // the key works
    s.key(u"Escape"_s);
    ASSERT_TRUE(s.waitForNoWindow(e2e::kCommandBarWindow, 10000));
    s.run(u"wmctrl"_s, {u"-k"_s, u"on"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        return s.property(QString(), u"_NET_SHOWING_DESKTOP"_s).endsWith(u"1"_s);
    })) << "the desktop was not shown";
    s.key(u"alt+space"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !s.window(e2e::kCommandBarWindow).isEmpty(); }, 10000))
        << "the bar did not come up";
}

// Where the window manager holds the bar's key as the program starts, the key is the bar's once
// the window manager lets go of it (restarted without it), without a restart of ours.
TEST(E2ECommandBar, ItsKeyIsTakenOnceTheWindowManagerLetsGo) {
    e2e::SessionOptions options;
    options.windowManagerKeys = true;  // the stock keys bind Alt+Space to the window menu
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    ASSERT_FALSE(s.openTerminal(u"behind"_s).window.isEmpty());
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.appLog().contains(u"take Alt+Space"_s); }))
        << "the key was not refused: " << s.appLog().toStdString();

    const QString before = s.property({}, u"_NET_SUPPORTING_WM_CHECK"_s);
    const QString config = test::openboxConfigWithoutKeys(s.homePath({}));
    ASSERT_FALSE(config.isEmpty());
    s.launch(u"openbox"_s, {u"--replace"_s, u"--sm-disable"_s, u"--config-file"_s, config});
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const QString now = s.property({}, u"_NET_SUPPORTING_WM_CHECK"_s);
        return now.contains(u"window id"_s) && now != before;
    })) << "the window manager was not replaced";
    EXPECT_TRUE(s.openCommandBar()) << "Alt+Space did not bring the bar";
}

// A clip chosen in the bar goes into the terminal the bar was opened over, not the terminal's
// stale selection, and the selection holds its old text again afterwards.
TEST(E2ECommandBar, AClipGoesIntoATerminalWithAStaleSelection) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    s.copy(u"zanzibar clip"_s);
    ASSERT_TRUE(
        e2e::Session::waitUntil([&] { return test::readText(history).contains(u"zanzibar clip"_s); }));
    const e2e::Terminal term = s.openTerminal(u"bar terminal"_s);
    ASSERT_FALSE(term.window.isEmpty());
    QProcess& xclip = s.launch(u"xclip"_s, {u"-quiet"_s, u"-selection"_s, u"primary"_s});
    xclip.write("stale selection");
    xclip.closeWriteChannel();
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return primarySelection(s) == u"stale selection"_s; }));

    QStringList lines;
    EXPECT_TRUE(s.chooseInCommandBar(u"zanzibar"_s, u"zanzibar clip"_s, [&] {
        if (s.activeWindow() != term.window) return false;
        const qint64 size = QFileInfo(term.file).size();
        s.key(u"Return"_s);
        e2e::Session::waitUntil([&] { return QFileInfo(term.file).size() > size; }, 2000);
        lines = test::readText(term.file).split(u'\n', Qt::SkipEmptyParts);
        return !lines.isEmpty();
    })) << "nothing arrived in the terminal";
    EXPECT_EQ(lines, QStringList{u"zanzibar clip"_s});
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return primarySelection(s) == u"stale selection"_s; }))
        << "the selection holds \"" << primarySelection(s).toStdString() << '"';
}

// A window that names no process (Tk's) is found by its title among the bar's windows and
// comes forward when chosen.
TEST(E2ECommandBar, AWindowWithoutAProcessIsFoundAndRaised) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal term = s.openTerminal(u"target"_s);
    ASSERT_FALSE(term.window.isEmpty());
    const QString tk = s.openTkWindow(u"tkfield"_s);
    ASSERT_FALSE(tk.isEmpty());
    ASSERT_TRUE(s.activate(term.window));

    EXPECT_TRUE(s.chooseInCommandBar(u"tkfield"_s, u"tkfield"_s, [&] { return s.activeWindow() == tk; }))
        << "choosing \"tkfield\" left " << s.activeWindow().toStdString() << " in front";
}

// A command that both a shortcut and its feature's own action run is listed once: "Record the
// screen" is the top hit and not again in a section under it.
TEST(E2ECommandBar, ACommandIsListedOnce) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(s.openCommandBar());
    s.type(u"record the screen"_s, 40);
    // The results stand in the bar's left part (the pane beside them repeats the chosen title);
    // the titles are capitalised, the typed query is not.
    QRect list = s.geometry(s.window(e2e::kCommandBarWindow));
    list.setWidth(list.width() * 11 / 20);
    static const QRegularExpression title(u"Record\\s+the\\s+screen"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.readScreen(list).contains(title); }, 40000))
        << s.readScreen(list).toStdString();
    const QPoint heading = s.findWord(list, u"Top"_s);
    ASSERT_FALSE(heading.isNull()) << "no top hit: " << s.readScreen(list).toStdString();
    s.keep(s.screenshot(), u"command-listed-once"_s);
    // Below the top hit's row (its heading and one row of two lines): the other sections.
    const QRect below(list.left(), heading.y() + 60, list.width(), list.bottom() - heading.y() - 60);
    const QString rest = s.readScreen(below);
    EXPECT_FALSE(rest.contains(title)) << rest.toStdString();
}

// Under a compositor the bar's glass is solid: nothing blurs what lies behind a window here, so
// a terminal full of black letters behind the bar must not show through its surface. Before,
// the letters read faintly under the bar's own text.
TEST(E2ECommandBar, UnderACompositorNothingBehindShowsThroughTheBar) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    // The compositor runs before the application, so the bar's window is drawn translucent.
    s.launch(u"xcompmgr"_s, {u"-c"_s});
    ASSERT_TRUE(s.startApp());
    // Black letters in rows over white, across the whole screen.
    s.launch(u"xterm"_s,
             {u"-T"_s, u"letters"_s, u"-bg"_s, u"white"_s, u"-fg"_s, u"black"_s, u"-fa"_s, u"Monospace"_s,
              u"-fs"_s, u"14"_s, u"-geometry"_s, u"200x60+0+0"_s, u"-e"_s, u"sh"_s, u"-c"_s,
              u"line=; for i in $(seq 24); do line=\"$line MMMM    \"; done; "
              "yes \"$line\" | head -n 80; exec sleep 1000"_s});
    const QString letters = s.waitForWindow(u"letters"_s);
    ASSERT_FALSE(letters.isEmpty());
    ASSERT_TRUE(s.openCommandBar());
    const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
    ASSERT_FALSE(s.waitForWord(bar, u"Search"_s, 40000).isNull()) << s.readScreen(bar).toStdString();
    // The empty part of the results column, below its one row: one tone along each pixel row
    // wherever the letters behind are.
    const QRect band(bar.left() + 24, bar.top() + 170, 380, 200);
    int spread = 0;
    const QImage shot = s.screenshot();
    s.keep(shot, u"E2ECommandBar-over-letters"_s);
    for (int y = band.top(); y <= band.bottom(); ++y) {
        int low = 255, high = 0;
        for (int x = band.left(); x <= band.right(); ++x) {
            low = std::min(low, qGray(shot.pixel(x, y)));
            high = std::max(high, qGray(shot.pixel(x, y)));
        }
        spread = std::max(spread, high - low);
    }
    // The terminal is really behind it: the same band of the screen is mottled beside the bar.
    const QRect beside(bar.left() - 200, band.top(), 150, band.height());
    int besideSpread = 0;
    for (int y = beside.top(); y <= beside.bottom(); ++y)
        for (int x = beside.left(); x <= beside.right(); ++x)
            besideSpread = std::max(besideSpread,
                                    std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(beside.left(), y))));
    ASSERT_GT(besideSpread, 100) << "no letters beside the bar";
    EXPECT_LE(spread, 2) << "the letters behind show through the bar's glass: tones " << spread << " apart";
}
