#include "Core/Preferences.h"
#include "Features/Clipboard/ClipItem.h"
#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace quillmar;
using namespace Qt::StringLiterals;

// Two copies made in another program; the picker (Ctrl+Alt+V) lists both, newest first, and
// pastes the older one into the field that had the focus.
TEST(E2EClipboard, ThePickerPastesTheOlderOfTwoCopiesIntoAField) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    s.copy(u"first copy alpha"_s);
    // The history keeps it (on disk) before the next copy replaces it on the clipboard.
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        return test::readText(history).contains(u"first copy alpha"_s);
    })) << "the first copy never reached the history";
    s.copy(u"second copy beta"_s);

    const e2e::TextField field = s.openTextField(u"paste target"_s);
    ASSERT_FALSE(field.window.isEmpty());
    const QString picker = s.openClipboardPicker();
    ASSERT_FALSE(picker.isEmpty()) << "Ctrl+Alt+V opened no picker";
    const QRect list = s.geometry(picker);
    ASSERT_TRUE(s.waitForText(list, u"first copy alpha"_s));
    // The newest is listed first: the older one is a row below.
    const QPoint newer = s.findWord(list, u"beta"_s), older = s.findWord(list, u"alpha"_s);
    ASSERT_FALSE(newer.isNull() || older.isNull());
    EXPECT_LT(newer.y(), older.y());

    s.key(u"Down"_s);
    s.key(u"Return"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return test::readText(field.file) == u"first copy alpha"_s; }))
        << "the field holds \"" << test::readText(field.file).toStdString() << '"';
}

// A link copied in a browser-like program (text, a URI list and HTML, as browsers offer a link)
// is a link: its tracking is taken off on the clipboard itself, and the history keeps the clean one.
TEST(E2EClipboard, ABrowsersLinkCopyIsCleanedOfItsTracking) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::cleanLinks, true);
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);

    s.startProgram(u"LinkSource"_s);
    const QString window = s.waitForWindow(u"link source"_s, 20000);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(s.activate(window));
    s.key(u"ctrl+c"_s);

    const QString clean = u"https://example.com/article?id=7"_s;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.clipboard() == clean; }, 15000))
        << "the clipboard holds \"" << s.clipboard().toStdString() << '"';
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        const QString text = test::readText(history);
        return text.contains(u"example.com/article?id=7"_s) && !text.contains(u"utm_source"_s);
    })) << "the history does not keep the clean link";
}

/// The history's entry of `text` on disk; empty when it has none.
QJsonObject historyEntry(const QString& history, const QString& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(test::readText(history).toUtf8());
    const QJsonArray items = doc.isArray() ? doc.array() : doc.object().value(u"items"_s).toArray();
    for (const QJsonValue& item : items)
        if (item.toObject().value(u"text"_s).toString() == text) return item.toObject();
    return {};
}

// A copy made while a window that names no process (Tk's) has the keyboard is not credited to
// the app that had it before.
TEST(E2EClipboard, ACopyInAWindowWithoutAProcessIsNotCreditedToThePreviousApp) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    const e2e::Terminal term = s.openTerminal(u"credited source"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.copy(u"copied in the terminal"_s);
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return !historyEntry(history, u"copied in the terminal"_s).isEmpty(); }));
    const QString terminalName =
        historyEntry(history, u"copied in the terminal"_s).value(u"sourceName"_s).toString();
    EXPECT_FALSE(terminalName.isEmpty()) << "the terminal's copy names no source";

    ASSERT_FALSE(s.openTkWindow(u"tk window"_s).isEmpty());
    s.copy(u"copied in the tk window"_s);
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return !historyEntry(history, u"copied in the tk window"_s).isEmpty(); }));
    // Copied twice there, as a person copies on: still nobody's.
    s.copy(u"copied again in tk"_s);
    ASSERT_TRUE(
        e2e::Session::waitUntil([&] { return !historyEntry(history, u"copied again in tk"_s).isEmpty(); }));
    for (const QString& text : {u"copied in the tk window"_s, u"copied again in tk"_s}) {
        const QJsonObject entry = historyEntry(history, text);
        EXPECT_FALSE(entry.contains(u"sourceName"_s) &&
                     entry.value(u"sourceName"_s).toString() == terminalName)
            << text.toStdString() << " is credited to " << terminalName.toStdString();
    }
}

// A copy offered only as HTML, with no plain text beside it, reaches the history as its text.
TEST(E2EClipboard, ACopyOfferedOnlyAsHtmlReachesTheHistory) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    QProcess& xclip =
        s.launch(u"xclip"_s, {u"-quiet"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s, u"text/html"_s});
    xclip.write("<b>bold</b> and <i>it</i> &amp; more");
    xclip.closeWriteChannel();
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return test::readText(history).contains(u"bold and it & more"_s); }, 15000))
        << "the history holds:\n"
        << test::readText(history).toStdString();
}

namespace {

/// The primary selection's text, as a terminal would paste it.
QString primary(e2e::Session& s) { return s.run(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"primary"_s}); }

/// Selects `text` as another program does: an xclip owns the primary selection, what
/// terminals paste with Shift+Insert.
void select(e2e::Session& s, const QString& text) {
    QProcess& xclip = s.launch(u"xclip"_s, {u"-quiet"_s, u"-selection"_s, u"primary"_s});
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    if (!e2e::Session::waitUntil([&] { return primary(s) == text; })) ADD_FAILURE() << "xclip did not select";
}

/// The lines the terminal's program received, empty ones left out: Return is pressed in the
/// terminal until one more line has arrived (a press before the paste adds an empty line).
QStringList linesAfterReturn(e2e::Session& s, const e2e::Terminal& term, int expected) {
    QStringList lines;
    for (int presses = 0; presses < 20 && int(lines.size()) < expected; ++presses) {
        const qint64 size = QFileInfo(term.file).size();
        s.key(u"Return"_s);
        e2e::Session::waitUntil([&] { return QFileInfo(term.file).size() > size; }, 2000);
        lines = test::readText(term.file).split(u'\n', Qt::SkipEmptyParts);
    }
    return lines;
}

}  // namespace

// With the clipboard holding one text and the primary selection another (an old selection, a
// password say), the picker and plain paste both put the chosen text into a terminal, which
// pastes the selection; the selection holds its old text again afterwards.
TEST(E2EClipboard, ThePickerAndPlainPastePutTheChosenTextIntoATerminalWithAStaleSelection) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::plainPaste, true);
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    s.copy(u"CLIPBOARD-TEXT"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        return test::readText(history).contains(u"CLIPBOARD-TEXT"_s);
    })) << "the copy never reached the history";
    QString sourceBefore = u"(none)"_s;
    for (const ClipItem& clip : ClipHistoryFile::decode(test::readText(history).toUtf8()).items)
        if (clip.text == u"CLIPBOARD-TEXT"_s) sourceBefore = clip.sourceName.value_or(u"(none)"_s);

    const e2e::Terminal term = s.openTerminal(u"paste terminal"_s);
    ASSERT_FALSE(term.window.isEmpty());
    select(s, u"PRIMARY-TEXT"_s);

    const QString picker = s.openClipboardPicker();
    ASSERT_FALSE(picker.isEmpty()) << "Ctrl+Alt+V opened no picker";
    ASSERT_TRUE(s.waitForText(s.geometry(picker), u"CLIPBOARD"_s));
    s.key(u"Return"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == term.window; }))
        << "the terminal never had the keyboard back";
    EXPECT_EQ(linesAfterReturn(s, term, 1), QStringList{u"CLIPBOARD-TEXT"_s})
        << "the picker pasted elsewhere";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return primary(s) == u"PRIMARY-TEXT"_s; }))
        << "the selection holds \"" << primary(s).toStdString() << '"';

    // Plain paste of another program's copy, over a new stale selection.
    s.copy(u"PLAIN-TEXT"_s);
    select(s, u"PRIMARY-TWO"_s);
    ASSERT_TRUE(s.activate(term.window));
    s.key(u"ctrl+alt+shift+v"_s);
    EXPECT_EQ(linesAfterReturn(s, term, 2), (QStringList{u"CLIPBOARD-TEXT"_s, u"PLAIN-TEXT"_s}))
        << "plain paste pasted elsewhere";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return primary(s) == u"PRIMARY-TWO"_s; }))
        << "the selection holds \"" << primary(s).toStdString() << '"';
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.clipboard() == u"PLAIN-TEXT"_s; }))
        << "the clipboard holds \"" << s.clipboard().toStdString() << '"';

    // Our own pastes and put-backs are no copies of the terminal's: once a later copy is in the
    // history, the pasted clip still has the source it had, not the terminal.
    s.copy(u"LATER-COPY"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return test::readText(history).contains(u"LATER-COPY"_s); }));
    const auto sourceOf = [&](const QString& text) {
        for (const ClipItem& clip : ClipHistoryFile::decode(test::readText(history).toUtf8()).items)
            if (clip.text == text) return clip.sourceName.value_or(u"(none)"_s);
        return u"(missing)"_s;
    };
    EXPECT_EQ(sourceOf(u"CLIPBOARD-TEXT"_s), sourceBefore);
}

// Keys typed straight after the picker's Return or Ctrl+1, before the picker has gone and the
// window under it is in front again, follow the pasted clip in that window: at a quick typist's
// pace (kept by the hold), and all at once (on their way to the picker before it was held).
TEST(E2EClipboard, KeysTypedRightAfterThePickersChoiceFollowTheClip) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    s.copy(u"beta-clip"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return test::readText(history).contains(u"beta-clip"_s); }))
        << "the copy never reached the history";
    const e2e::Terminal term = s.openTerminal(u"typing terminal"_s);
    ASSERT_FALSE(term.window.isEmpty());
    struct Round {
        const char* choice;
        const char* delayMs;
    };
    const Round rounds[] = {{"Return", "20"}, {"Return", "0"}, {"ctrl+1", "30"}, {"ctrl+1", "0"}};
    QStringList expected;
    int round = 0;
    for (const Round& r : rounds) {
        ++round;
        SCOPED_TRACE(testing::Message() << r.choice << " then keys " << r.delayMs << " ms apart");
        ASSERT_TRUE(s.activate(term.window));
        const QString picker = s.openClipboardPicker();
        ASSERT_FALSE(picker.isEmpty()) << "Ctrl+Alt+V opened no picker";
        ASSERT_TRUE(s.waitForText(s.geometry(picker), u"beta"_s));
        s.run(u"xdotool"_s, {u"key"_s, u"--delay"_s, QString::fromLatin1(r.delayMs),
                             QString::fromLatin1(r.choice), u"underscore"_s, u"k"_s, QString::number(round)});
        expected << u"beta-clip_k%1"_s.arg(round);
        EXPECT_EQ(linesAfterReturn(s, term, round).join(u'|').toStdString(),
                  expected.join(u'|').toStdString());
        expected = test::readText(term.file).split(u'\n', Qt::SkipEmptyParts);
    }
}

// A copy made elsewhere while the picker is open puts a new row on top: the row the user moved
// to stays highlighted, and Return pastes that clip, not the one that slid into its place.
TEST(E2EClipboard, ACopyArrivingWhileThePickerIsOpenLeavesTheChosenClipChosen) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    for (const QString& text : {u"clip alpha"_s, u"clip bravo"_s, u"clip charlie"_s}) {
        s.copy(text);
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return test::readText(history).contains(text); }))
            << '"' << text.toStdString() << "\" never reached the history";
    }

    const e2e::Terminal term = s.openTerminal(u"paste terminal"_s);
    ASSERT_FALSE(term.window.isEmpty());
    const QString picker = s.openClipboardPicker();
    ASSERT_FALSE(picker.isEmpty()) << "Ctrl+Alt+V opened no picker";
    const QRect list = s.geometry(picker);
    ASSERT_TRUE(s.waitForText(list, u"clip alpha"_s));
    s.key(u"Down"_s);  // onto "clip bravo"

    s.copy(u"clip delta arrived"_s);
    ASSERT_TRUE(s.waitForText(list, u"delta arrived"_s)) << "the open picker never listed the new copy";
    s.key(u"Return"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == term.window; }))
        << "the terminal never had the keyboard back";
    EXPECT_EQ(linesAfterReturn(s, term, 1), QStringList{u"clip bravo"_s});
}

// A file cut in the file manager while the history runs is still cut: the history records it as
// files, the file manager keeps the clipboard, and pasting in another folder moves the file.
TEST(E2EClipboard, AFileCutInTheFileManagerMovesWhileTheHistoryRuns) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    const QString from = s.homePath(u"Outbox"_s), to = s.homePath(u"Inbox"_s);
    ASSERT_TRUE(QDir().mkpath(from) && QDir().mkpath(to));
    test::writeText(from + u"/moving.txt"_s, u"x"_s);

    s.launch(u"pcmanfm"_s, {u"--no-desktop"_s, from});
    const QString source = s.waitForWindow(u"Outbox"_s, 20000);
    ASSERT_FALSE(source.isEmpty()) << "the file manager did not open";
    ASSERT_TRUE(s.activate(source));
    const QPoint name = s.waitForWord(s.geometry(source), u"moving.txt"_s, 30000);
    ASSERT_FALSE(name.isNull()) << s.readScreen(s.geometry(source)).toStdString();
    s.click(name);
    s.key(u"ctrl+x"_s);
    ASSERT_TRUE(
        e2e::Session::waitUntil([&] { return test::readText(history).contains(u"moving.txt"_s); }, 15000))
        << "the cut never reached the history";
    // Still the file manager's cut (its cut mark is on offer), not a copy of ours. Only the list
    // of what is offered is read here: reading the mark itself ends the cut in this file manager.
    const QString offered =
        s.run(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s, u"TARGETS"_s});
    EXPECT_TRUE(offered.contains(u"application/x-kde-cutselection"_s)) << offered.toStdString();

    s.launch(u"pcmanfm"_s, {u"--no-desktop"_s, to});
    const QString target = s.waitForWindow(u"Inbox"_s, 20000);
    ASSERT_FALSE(target.isEmpty()) << "the second folder did not open";
    ASSERT_TRUE(s.activate(target));
    const QRect area = s.geometry(target);
    s.click(area.center() + QPoint(area.width() / 6, area.height() / 4));  // an empty spot of the folder
    // The folder takes keys once it has been read.
    EXPECT_TRUE(s.keyUntil(
        u"ctrl+v"_s, [&] { return QFile::exists(to + u"/moving.txt"_s); }, 20000))
        << "nothing arrived in the folder";
    EXPECT_FALSE(QFile::exists(from + u"/moving.txt"_s)) << "the file was copied, not moved";
}

// The menu of the Clipboard tab's last-copied card stays open when a copy arrives and the card
// turns to the new clip under it.
TEST(E2EClipboard, TheLastCopiedCardsMenuStaysOpenWhenACopyArrives) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.preferences().panelTab.set(u"clipboard"_s);
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    s.copy(u"plum card clip"_s);
    ASSERT_TRUE(
        e2e::Session::waitUntil([&] { return test::readText(history).contains(u"plum card clip"_s); }));

    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s);
    ASSERT_FALSE(panel.isEmpty()) << "a click on the status item opened no panel";
    const QRect g = s.geometry(panel);
    const QPoint card = s.waitForWord(QRect(g.left() + 80, g.top(), g.width() - 80, g.height()), u"plum"_s);
    ASSERT_FALSE(card.isNull()) << "the tab shows no last-copied card";
    const QRect screen(QPoint(0, 0), s.screenshot().size());
    // At the line's right end: the menu then opens leftwards over the card's corner, not its text.
    const QPoint lineEnd(g.right() - 40, card.y());
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        s.click(lineEnd, 3);
        return s.waitForText(screen, u"Copy as Plain Text"_s, 3000);
    })) << "a right click on the card opened no menu";

    s.copy(u"grape arrived"_s);
    ASSERT_TRUE(s.waitForText(QRect(g.left() + 80, g.top(), g.width() - 80, g.height()), u"grape arrived"_s))
        << "the card never turned to the new copy";
    EXPECT_TRUE(s.shows(s.screenshot(), screen, u"Copy as Plain Text"_s)) << "the card's menu went with it";
    s.key(u"Escape"_s);
}

// A copy made elsewhere while the pointer rests on a row of the Clipboard tab leaves the rows
// where they are: the click takes the clip it was aimed at, not one that slid under it. The new
// copy shows once the pointer has gone.
TEST(E2EClipboard, ACopyArrivingUnderThePointerOnTheClipboardTabMovesNoRow) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.preferences().panelTab.set(u"clipboard"_s);
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    for (const QString& text : {u"clip alpha"_s, u"clip bravo"_s, u"clip charlie"_s}) {
        s.copy(text);
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return test::readText(history).contains(text); }))
            << '"' << text.toStdString() << "\" never reached the history";
    }

    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s);
    ASSERT_FALSE(panel.isEmpty()) << "a click on the status item opened no panel";
    const QRect g = s.geometry(panel);
    const QRect tab(g.left() + 80, g.top(), g.width() - 80, g.height());
    const QPoint bravo = s.waitForWord(tab, u"bravo"_s);
    ASSERT_FALSE(bravo.isNull()) << s.readScreen(tab).toStdString();
    s.movePointer(bravo);

    s.copy(u"clip delta arrived"_s);
    ASSERT_TRUE(
        e2e::Session::waitUntil([&] { return test::readText(history).contains(u"clip delta arrived"_s); }));
    // The app has the copy; the row under the pointer is still the one aimed at.
    EXPECT_TRUE(s.findWord(tab, u"delta"_s).isNull()) << "the rows moved under the pointer";
    s.click(bravo);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.clipboard() == u"clip bravo"_s; }))
        << "the click took \"" << s.clipboard().toStdString() << '"';

    ASSERT_TRUE(s.waitForNoWindow(u"Quillmar"_s)) << "the click left the panel open";
    // Opened again (a click right after it closed may be taken for the closing one's).
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        s.clickStatusItem();
        return !s.waitForWindow(u"Quillmar"_s, 3000).isEmpty();
    })) << "the panel did not open again";
    EXPECT_TRUE(s.waitForText(tab, u"delta arrived"_s)) << s.readScreen(tab).toStdString();
}

// The last-copied card held under the pointer while a copy arrives still stands for the last copy:
// its Paste pastes the newer copy, never the older clip it showed put back over it.
TEST(E2EClipboard, TheLastCopiedCardHeldUnderThePointerPastesTheNewerCopy) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.preferences().panelTab.set(u"clipboard"_s);
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    s.copy(u"clip charlie older"_s);
    ASSERT_TRUE(
        e2e::Session::waitUntil([&] { return test::readText(history).contains(u"charlie older"_s); }));
    const e2e::TextField field = s.openTextField(u"paste target"_s);
    ASSERT_FALSE(field.window.isEmpty());

    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s);
    ASSERT_FALSE(panel.isEmpty()) << "a click on the status item opened no panel";
    const QRect g = s.geometry(panel);
    const QRect tab(g.left() + 80, g.top(), g.width() - 80, g.height());
    ASSERT_TRUE(s.waitForText(tab, u"charlie older"_s)) << s.readScreen(tab).toStdString();
    // The filled Paste chip reads poorly; it is the one just left of "Plain text".
    const QPoint plain = s.findWord(tab, u"Plain"_s);
    ASSERT_FALSE(plain.isNull()) << s.readScreen(tab).toStdString();
    const QPoint paste = plain - QPoint(55, 0);
    s.movePointer(paste);

    s.copy(u"clip delta arrived"_s);
    ASSERT_TRUE(
        e2e::Session::waitUntil([&] { return test::readText(history).contains(u"clip delta arrived"_s); }));
    s.click(paste);
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return test::readText(field.file) == u"clip delta arrived"_s;
    })) << "the field holds \""
        << test::readText(field.file).toStdString() << '"';
}

// The snippet menu's hot key (Ctrl+Alt+X) pressed right after Return in the clipboard picker
// waits for the chosen clip to be typed into the terminal, as the other hot keys do: the
// terminal gets the clip whole, and the menu opens after it.
TEST(E2EClipboard, TheSnippetMenusHotKeyRightAfterAPickerPasteWaitsForIt) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    QString clip;
    for (int i = 0; i < 38; ++i) clip += u"w%1-"_s.arg(i, 3, 10, QChar(u'0'));  // typed, not pasted
    s.copy(clip);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return test::readText(history).contains(clip); }))
        << "the copy never reached the history";
    const e2e::Terminal term = s.openTerminal(u"menu terminal"_s);
    ASSERT_FALSE(term.window.isEmpty());

    QStringList arrived;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const QStringList before = s.appWindows();
        const QString picker = s.openClipboardPicker();
        ASSERT_FALSE(picker.isEmpty()) << "Ctrl+Alt+V opened no picker";
        ASSERT_TRUE(s.waitForText(s.geometry(picker), u"w000"_s));
        s.run(u"xdotool"_s, {u"key"_s, u"--delay"_s, u"0"_s, u"Return"_s, u"ctrl+alt+x"_s});
        QString menu;
        EXPECT_TRUE(e2e::Session::waitUntil([&] {
            for (const QString& w : s.appWindows())
                if (w != picker && !before.contains(w)) menu = w;
            return !menu.isEmpty();
        })) << "the hot key opened no menu";
        // Closed with its own hot key, which works whether or not it has the keyboard.
        if (!menu.isEmpty()) {
            s.key(u"ctrl+alt+x"_s);
            EXPECT_TRUE(e2e::Session::waitUntil([&] { return !s.appWindows().contains(menu); }));
        }
        ASSERT_TRUE(s.activate(term.window));
        arrived = linesAfterReturn(s, term, round);
        EXPECT_EQ(arrived.size(), round);
        EXPECT_EQ(arrived.value(round - 1).toStdString(), clip.toStdString())
            << "the clip did not arrive whole";
    }
}
