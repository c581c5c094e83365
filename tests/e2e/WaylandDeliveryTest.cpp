#include "e2e/WaylandSession.h"

#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar::e2e {
namespace {

/// A terminal in front whose input goes to `file` as it comes, raw (a paste or a typed key
/// arrives without a Return); false (with a failure) when it did not get the keyboard.
bool openTerminal(WaylandSession& s, const QString& title, const QString& file) {
    s.launch(u"foot"_s,
             {u"--title"_s, title, u"sh"_s, u"-c"_s, u"stty raw -echo; exec cat > \"$0\""_s, file});
    if (!s.waitUntil([&] { return s.waitForWindow(title, 1000).focused; }, 15000)) {
        ADD_FAILURE() << "the terminal did not open with the keyboard";
        return false;
    }
    return true;
}

/// Whether the program titled `title` has the keyboard.
bool inFront(WaylandSession& s, const QString& title) {
    for (const WaylandWindow& w : s.windows())
        if (w.title == title) return w.focused;
    return false;
}

// On a desktop that lends a virtual keyboard, the command bar's answer, inserted with
// Ctrl+Return as on X11, is typed into the program the person came from.
TEST(E2EWayland, TheCommandBarsAnswerIsTypedIntoTheProgramInFront) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString arrived = s.homePath(u"arrived.txt"_s);
    ASSERT_TRUE(openTerminal(s, u"answer target"_s, arrived));

    // No hot key reaches an app here: the bar opens from the panel's search button, at the right
    // end of its header.
    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    WaylandWindow bar;
    ASSERT_TRUE(s.waitUntil(
        [&] {
            s.click(QPoint(panel.rect.right() - 22, panel.rect.top() + 19));
            return (bar = s.waitForWindow(u"Command bar"_s, 3000)).focused;
        },
        20000))
        << "the search button opened no command bar";
    s.type(u"7*6"_s);
    ASSERT_FALSE(s.waitForWord(s.waitForWindow(u"Command bar"_s).rect, u"42"_s).isNull())
        << "the bar shows no answer";
    s.keys({u"-M"_s, u"ctrl"_s, u"-k"_s, u"Return"_s, u"-m"_s, u"ctrl"_s});
    EXPECT_TRUE(s.waitUntil([&] { return test::readText(arrived) == u"42"_s; }, 15000))
        << "the terminal got \"" << test::readText(arrived).toStdString() << '"';
    EXPECT_TRUE(inFront(s, u"answer target"_s));
    // Typed, not pasted: the clipboard was never touched.
    EXPECT_NE(s.run(u"wl-paste"_s, {u"--no-newline"_s}), u"42"_s);
    EXPECT_TRUE(s.appRunning());
}

// A clip chosen in the clipboard list goes into the terminal in front as a paste (the terminal's
// own, Shift+Insert, of the chosen text), not merely onto the clipboard.
TEST(E2EWayland, AClipChosenInTheClipboardListIsPastedIntoTheProgramInFront) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString arrived = s.homePath(u"arrived.txt"_s);
    ASSERT_TRUE(openTerminal(s, u"paste target"_s, arrived));
    const QPoint older =
        s.clipboardRowAfterCopying({u"chosen older gamma"_s, u"newer copy delta"_s}, u"gamma"_s);
    ASSERT_FALSE(older.isNull());
    s.click(older);
    EXPECT_TRUE(s.waitUntil([&] { return test::readText(arrived) == u"chosen older gamma"_s; }, 20000))
        << "the terminal got \"" << test::readText(arrived).toStdString() << '"';
    EXPECT_TRUE(inFront(s, u"paste target"_s));
    // Quitting after that ends cleanly (it crashed, freeing what lived on the closed connection).
    EXPECT_EQ(s.stopApp(), 0);
}

// What the person copies elsewhere after one of our pastes is their copy, and the history keeps
// it: at once after the paste, and again once the panel has gone and the terminal has the
// keyboard back (the first copy after a paste was taken for ours and lost, 4 times in 4).
TEST(E2EWayland, CopiesMadeRightAfterAPasteReachTheHistory) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString arrived = s.homePath(u"arrived.txt"_s);
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    ASSERT_TRUE(openTerminal(s, u"paste target"_s, arrived));
    const QPoint older =
        s.clipboardRowAfterCopying({u"chosen older gamma"_s, u"newer copy delta"_s}, u"gamma"_s);
    ASSERT_FALSE(older.isNull());
    s.click(older);
    ASSERT_TRUE(s.waitUntil([&] { return test::readText(arrived) == u"chosen older gamma"_s; }, 20000))
        << "the terminal got \"" << test::readText(arrived).toStdString() << '"';
    s.launch(u"wl-copy"_s, {u"--foreground"_s, u"probe at once"_s});
    EXPECT_TRUE(s.waitUntil([&] { return test::readText(history).contains(u"probe at once"_s); }, 15000))
        << "a copy made right after the paste is missing from the history";

    // Once more, copying only after the panel went and the terminal has the keyboard again.
    const QPoint row = s.clipboardRowAfterCopying({}, u"delta"_s);
    ASSERT_FALSE(row.isNull());
    s.click(row);
    ASSERT_TRUE(s.waitUntil([&] { return test::readText(arrived).endsWith(u"newer copy delta"_s); }, 20000))
        << "the terminal got \"" << test::readText(arrived).toStdString() << '"';
    ASSERT_TRUE(s.waitUntil(
        [&] { return s.waitForWindow(u"Quillmar"_s, 0).id == 0 && inFront(s, u"paste target"_s); }, 15000));
    // And the terminal's selection, lent for the paste, is given back (a second or so later).
    ASSERT_TRUE(s.waitUntil(
        [&] {
            return s.run(u"wl-paste"_s, {u"--primary"_s, u"--no-newline"_s}) != u"newer copy delta"_s;
        },
        15000));
    s.launch(u"wl-copy"_s, {u"--foreground"_s, u"probe later"_s});
    EXPECT_TRUE(s.waitUntil([&] { return test::readText(history).contains(u"probe later"_s); }, 15000))
        << "a copy made after the panel closed is missing from the history";
    EXPECT_EQ(s.run(u"wl-paste"_s, {u"--no-newline"_s}), u"probe later"_s);
}

// What the person had selected (what a middle click pastes) is selected again after a clip was
// pasted into a terminal, which pastes the selection: it was left empty.
TEST(E2EWayland, ThePersonsSelectionIsGivenBackAfterAPasteIntoATerminal) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString arrived = s.homePath(u"arrived.txt"_s);
    ASSERT_TRUE(openTerminal(s, u"paste target"_s, arrived));
    // Selected elsewhere: wl-copy holds it as the program that selected it would.
    s.launch(u"wl-copy"_s, {u"--primary"_s, u"--foreground"_s, u"selected before kiwi"_s});
    ASSERT_TRUE(s.waitUntil([&] {
        return s.run(u"wl-paste"_s, {u"--primary"_s, u"--no-newline"_s}) == u"selected before kiwi"_s;
    }));
    const QPoint row =
        s.clipboardRowAfterCopying({u"chosen clip mango"_s, u"newer clip papaya"_s}, u"mango"_s);
    ASSERT_FALSE(row.isNull());
    s.click(row);
    ASSERT_TRUE(s.waitUntil([&] { return test::readText(arrived) == u"chosen clip mango"_s; }, 20000))
        << "the terminal got \"" << test::readText(arrived).toStdString() << '"';
    QString selected;
    EXPECT_TRUE(s.waitUntil(
        [&] {
            selected = s.run(u"wl-paste"_s, {u"--primary"_s, u"--no-newline"_s});
            return selected == u"selected before kiwi"_s;
        },
        15000))
        << "the selection holds \"" << selected.toStdString() << '"';
    // And it stays so: no late step of the paste takes it again.
    EXPECT_EQ(s.run(u"wl-paste"_s, {u"--primary"_s, u"--no-newline"_s}), u"selected before kiwi"_s);
}

// A clip chosen in the list arrives in a GTK field as well, every time (2 pastes in 5 never
// arrived, with no notice). Each round a new field takes one clip; Return hands its text out.
TEST(E2EWayland, EveryClipChosenArrivesInAGtkField) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QStringList clips{u"first amber clip"_s, u"second basil clip"_s, u"third cedar clip"_s,
                            u"fourth dahlia clip"_s};
    const QStringList words{u"amber"_s, u"basil"_s, u"cedar"_s, u"dahlia"_s};
    bool copied = false;
    for (int round = 0; round < int(clips.size()); ++round) {
        const QString title = u"gtk target %1"_s.arg(round);
        const QString out = s.homePath(u"field-%1.txt"_s.arg(round));
        QProcess& field = s.launch(
            u"sh"_s,
            {u"-c"_s, u"GDK_BACKEND=wayland exec zenity --entry --title \"$0\" > \"$1\""_s, title, out});
        ASSERT_TRUE(s.waitUntil([&] { return s.waitForWindow(title, 1000).focused; }, 20000))
            << "the GTK field did not open with the keyboard";
        const QPoint row = copied ? s.clipboardRowAfterCopying({}, words[round])
                                  : s.clipboardRowAfterCopying(clips, words[round]);
        copied = true;
        ASSERT_FALSE(row.isNull());
        s.click(row);
        const WaylandWindow window = s.waitForWindow(title);
        EXPECT_FALSE(s.waitForWord(window.rect, words[round], 15000).isNull())
            << "round " << round << ": the clip never arrived in the GTK field";
        ASSERT_TRUE(s.waitUntil([&] { return inFront(s, title); }, 10000));
        // Not the last key on wtype's own keymap: GTK finds no binding for that one.
        s.keys({u"-k"_s, u"Return"_s, u"-k"_s, u"Shift_L"_s});
        ASSERT_TRUE(s.waitUntil([&] { return field.state() == QProcess::NotRunning; }, 15000));
        EXPECT_EQ(test::readText(out), clips[round] + u"\n"_s) << "round " << round;
    }
}

}  // namespace
}  // namespace quillmar::e2e
