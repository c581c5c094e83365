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

}  // namespace
}  // namespace quillmar::e2e
