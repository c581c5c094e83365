#include "e2e/WaylandSession.h"

#include "support/QuillmarTest.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar::e2e {
namespace {

/// The texts of the clips in the history file, newest first.
QStringList historyTexts(const QString& history) {
    QStringList texts;
    for (const QJsonValue& clip : QJsonDocument::fromJson(test::readText(history).toUtf8()).array())
        texts << clip.toObject().value(u"text"_s).toString();
    return texts;
}

// Copies made one right after another, faster than the history reads a copy, each by a program
// that serves its copy only until the next one replaces it (as wl-copy does): every one of them
// reaches the history, in the order they were made, while the clipboard list shows them.
TEST(E2EWaylandClipboard, EveryCopyOfABurstReachesTheHistory) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    s.launch(u"foot"_s, {u"--title"_s, u"copy source"_s});
    ASSERT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"copy source"_s, 1000).focused; }, 15000))
        << "the terminal did not open with the keyboard";
    // The clipboard list is open meanwhile, as a person watches the copies arrive: each one
    // is shown as it comes.
    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    const QPoint tab = s.waitForTab(panel, u"Clipboard"_s);
    ASSERT_FALSE(tab.isNull()) << "the panel shows no Clipboard tab";
    s.click(tab);

    constexpr int kCopies = 30;
    const QString copies = u"i=0; while [ $i -lt "_s + QString::number(kCopies) +
                           u" ]; do i=$((i+1)); { printf 'burst %02d ' \"$i\"; head -c 2000 /dev/zero | "
                           "tr '\\0' x; } | wl-copy; done"_s;
    s.run(u"sh"_s, {u"-c"_s, copies});
    const QString last = u"burst %1 "_s.arg(kCopies);
    ASSERT_TRUE(s.waitUntil([&] { return test::readText(history).contains(last); }, 20000))
        << "the last copy never reached the history";
    QStringList kept;
    const auto burst = [&] {
        kept.clear();
        for (const QString& text : historyTexts(history))
            if (text.startsWith(u"burst "_s)) kept << text.left(8);
        return kept.size() == kCopies;
    };
    EXPECT_TRUE(s.waitUntil(burst, 10000))
        << kCopies - kept.size() << " copies are missing: " << kept.join(u',').toStdString();
    QStringList expected;
    for (int i = kCopies; i >= 1; --i) expected << u"burst "_s + QString::number(i).rightJustified(2, u'0');
    EXPECT_EQ(kept.join(u','), expected.join(u','));
}

// A copy made elsewhere while the Clipboard tab is open, the pointer gone from the list to the tray,
// shows at once as the last copy, and the card's Paste pastes that copy into the terminal in
// front, leaving it on the clipboard (the card kept the clip from before, and its Paste put that
// back over the newer copy).
TEST(E2EWaylandClipboard, TheOpenListFollowsANewCopyAndPastesIt) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    const QString arrived = s.homePath(u"arrived.txt"_s);
    s.launch(u"foot"_s, {u"--title"_s, u"paste target"_s, u"sh"_s, u"-c"_s,
                         u"stty raw -echo; exec cat > \"$0\""_s, arrived});
    ASSERT_TRUE(s.waitUntil([&] { return s.waitForWindow(u"paste target"_s, 1000).focused; }, 15000))
        << "the terminal did not open with the keyboard";
    const QPoint older = s.clipboardRowAfterCopying({u"older copy kappa"_s}, u"kappa"_s);
    ASSERT_FALSE(older.isNull());
    const QRect list = s.panelWindow().rect;
    ASSERT_FALSE(list.isEmpty());
    // Over the list a moment, as a person reads it, then away to the tray.
    s.movePointer(older);
    const QImage first = s.screenshot();
    s.movePointer(QPoint(first.width() - 12, first.height() - 12));

    s.launch(u"wl-copy"_s, {u"--foreground"_s, u"fresh copy lambda"_s});
    ASSERT_TRUE(s.waitUntil([&] { return test::readText(history).contains(u"fresh copy lambda"_s); }, 15000))
        << "the new copy never reached the history";
    const QRect shown = s.panelWindow().rect | list;
    EXPECT_FALSE(s.waitForWord(shown, u"lambda"_s).isNull()) << "the open list kept the older copy";
    const QPoint paste = s.waitForWord(shown, u"Paste"_s);
    ASSERT_FALSE(paste.isNull()) << "the last-copied card offers no Paste";
    s.click(paste);
    EXPECT_TRUE(s.waitUntil([&] { return test::readText(arrived) == u"fresh copy lambda"_s; }, 20000))
        << "the terminal got \"" << test::readText(arrived).toStdString() << '"';
    EXPECT_TRUE(s.waitUntil(
        [&] { return s.run(u"wl-paste"_s, {u"--no-newline"_s}) == u"fresh copy lambda"_s; }, 15000))
        << "the clipboard holds \"" << s.run(u"wl-paste"_s, {u"--no-newline"_s}).toStdString() << '"';
}

// Opening the panel and closing it again leaves the log free of the toolkit's complaint that a
// Wayland window has no opacity to set: nothing asks for one there.
TEST(E2EWaylandClipboard, ThePanelComesAndGoesWithoutAskingForAWindowOpacity) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    s.keys({u"-k"_s, u"Escape"_s});
    EXPECT_TRUE(s.waitUntil([&] { return s.panelWindow().title.isEmpty(); }, 10000))
        << "the panel stayed open";
    EXPECT_FALSE(s.appLog().contains(u"does not support setting window opacity"_s))
        << s.appLog().toStdString();
}

// The compositor goes away (the session ends, or it crashed) while copies wait to be written,
// the wait for more copies put off with each one: they are written before the application
// ends, and the history file reads.
TEST(E2EWaylandClipboard, CopiesWaitingToBeWrittenAreKeptWhenTheCompositorGoesAway) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    // The history is watching once a first copy reached the file.
    s.run(u"wl-copy"_s, {u"warm-up copy"_s});
    ASSERT_TRUE(s.waitUntil([&] { return historyTexts(history).contains(u"warm-up copy"_s); }, 15000));

    // Two copies 600 ms apart, and the compositor gone 600 ms after the second: inside the
    // history's wait, which the second copy put off again.
    QElapsedTimer clock;
    clock.start();
    s.run(u"wl-copy"_s, {u"first of the last words"_s});
    s.waitUntil([&] { return clock.elapsed() >= 600; }, 2000);
    s.run(u"wl-copy"_s, {u"second of the last words"_s});
    s.waitUntil([&] { return clock.elapsed() >= 1200; }, 2000);
    s.sway({u"exit"_s});
    ASSERT_TRUE(s.waitUntil([&] { return !s.appRunning(); }, 15000))
        << "the application outlived its compositor";

    const QStringList kept = historyTexts(history);
    EXPECT_TRUE(kept.contains(u"warm-up copy"_s)) << "the history file lost what it held";
    EXPECT_TRUE(kept.contains(u"first of the last words"_s))
        << "a copy made 1.2 s before the compositor went away is lost:\n"
        << kept.join(u'\n').toStdString() << '\n'
        << s.appLog().right(3000).toStdString();
}

}  // namespace
}  // namespace quillmar::e2e
