#include "Features/Files/Shelf/ShelfItem.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"
#include "e2e/TaskBar.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Moves the pointer from where it is to `to` in small steps, as a hand drags.
void dragTo(e2e::Session& s, QPoint from, QPoint to, int steps = 20) {
    QPoint at = from;
    for (int step = 1; step <= steps; ++step) {
        const QPoint next = from + (to - from) * step / steps;
        nudgePointer(s, next.x() - at.x(), next.y() - at.y());
        at = next;
    }
}

QString shelfFile(e2e::Session& s) { return s.homePath(u".local/share/Quillmar/Shelf/shelf.json"_s); }

std::vector<ShelfItem> savedItems(e2e::Session& s) {
    QFile f(shelfFile(s));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const auto decoded = ShelfFile::decode(f.readAll());
    return decoded ? decoded->items : std::vector<ShelfItem>{};
}

/// Starts a drag of the source window's file and moves it 240 points to the right in `steps`;
/// the shelf's window, empty when it did not come.
QString summonShelf(e2e::Session& s, const QRect& source, int steps = 20) {
    s.movePointer(source.center());
    s.run(u"xdotool"_s, {u"mousedown"_s, u"1"_s});
    dragTo(s, source.center(), source.center() + QPoint(240, 0), steps);
    return s.waitForWindow(u"Shelf"_s, 5000);
}

}  // namespace

// A file dragged out of another program summons the shelf beside the pointer, lands on it when
// let go there, and goes on to a second program when dragged out of the shelf; the shelf kept it
// on disk at once, so it is still there after the application was killed.
TEST(E2EShelf, ADraggedFileLandsOnTheShelfAndDragsOutAgain) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::shelf, true);
    ASSERT_TRUE(s.startApp());
    const QString file = s.homePath(u"Documents/minutes.txt"_s);
    test::writeText(file, u"Thursday's minutes\n"_s);
    const QString source = s.openFileSource(u"file source"_s, file);
    ASSERT_FALSE(source.isEmpty());
    const QRect from = s.geometry(source);

    const QString shelf = summonShelf(s, from);
    if (shelf.isEmpty()) s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    ASSERT_FALSE(shelf.isEmpty()) << "the shelf did not come while the file was dragged";
    const QRect panel = s.geometry(shelf);
    // It opens beside the pointer where the drag had gone far enough (40 points), which on a
    // busy machine is anywhere along the way.
    EXPECT_GT(panel.left(), from.center().x() + 40) << "the shelf opens to the right of the pointer";
    s.keep(s.screenshot(), u"shelf-summoned"_s);
    dragTo(s, from.center() + QPoint(240, 0), panel.center(), 8);
    nudgePointer(s, 1, 0);
    s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    EXPECT_TRUE(s.waitForText(panel, u"minutes"_s)) << "the dropped file is not on the shelf";
    s.keep(s.screenshot(), u"shelf-with-file"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const auto items = savedItems(s);
        return items.size() == 1 && items[0].path == file;
    })) << "the shelf did not keep the file on disk";

    // Out of the shelf into a folder-like window: it receives the file's URI.
    const QString received = s.homePath(u"received.txt"_s);
    const QString target = s.openDropTarget(u"drop target"_s, received);
    ASSERT_FALSE(target.isEmpty());
    const QRect to = s.geometry(target);
    const QRect now = s.geometry(shelf);
    const QPoint tile = now.topLeft() + QPoint(62, 92);
    s.movePointer(tile);
    s.run(u"xdotool"_s, {u"mousedown"_s, u"1"_s});
    dragTo(s, tile, to.center());
    // A person lets go once the window shows it takes the drop; until the drag has reached it
    // (a busy machine starts the drag late), the pointer goes on moving a little over it.
    int wiggle = 1;
    const bool over = e2e::Session::waitUntil(
        [&] {
            nudgePointer(s, wiggle = -wiggle, 0);
            return QFileInfo::exists(received + u".over"_s);
        },
        8000);
    s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    ASSERT_TRUE(over) << "the drag out of the shelf never reached the window under the pointer";
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return test::readText(received).trimmed() == QUrl::fromLocalFile(file).toString();
    })) << "the window under the drop received: "
        << test::readText(received).toStdString();

    // Killed: the shelf file still reads, with the file in it, and the next start shows it.
    ASSERT_EQ(::kill(pid_t(s.appPid()), SIGKILL), 0);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.appRunning(); }));
    const auto items = savedItems(s);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].path, file);
    ASSERT_TRUE(s.startApp());
    const QString again = summonShelf(s, from);
    const QRect shown = again.isEmpty() ? QRect() : s.geometry(again);
    const bool listed = !again.isEmpty() && s.waitForText(shown, u"minutes"_s);
    s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    EXPECT_TRUE(listed) << "the shelf lost the file when the application was killed";
}

// A file dragged out of an archive manager, which writes it only once it is dropped, lands on the
// shelf: the shelf tells the archive manager where to write and keeps what it wrote.
TEST(E2EShelf, AFileDraggedOutOfAnArchiveIsWrittenOntoTheShelf) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::shelf, true);
    ASSERT_TRUE(s.startApp());
    const QString packed = s.homePath(u"packed"_s);
    ASSERT_TRUE(QDir().mkpath(packed));
    test::writeText(packed + u"/agenda.txt"_s, u"Promised agenda\n"_s);
    const QString archive = s.homePath(u"meeting.tar.gz"_s);
    ASSERT_EQ(QProcess::execute(u"tar"_s, {u"-C"_s, packed, u"-czf"_s, archive, u"agenda.txt"_s}), 0);
    s.launch(u"xarchiver"_s, {archive});
    const QString manager = s.waitForWindow(u"meeting.tar.gz"_s, 20000, e2e::Session::Title::startingWith);
    ASSERT_FALSE(manager.isEmpty()) << "the archive manager did not open the archive";
    const QRect window = s.geometry(manager);
    const QPoint entry = s.waitForWord(window, u"agenda.txt"_s);
    ASSERT_FALSE(entry.isNull()) << s.readScreen(window).toStdString();

    const QString shelf = summonShelf(s, QRect(entry - QPoint(20, 10), QSize(40, 20)));
    if (shelf.isEmpty()) s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    ASSERT_FALSE(shelf.isEmpty()) << "the shelf did not come while the entry was dragged";
    const QRect panel = s.geometry(shelf);
    dragTo(s, entry + QPoint(240, 0), panel.center(), 8);
    nudgePointer(s, 1, 0);
    s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    EXPECT_TRUE(s.waitForText(panel, u"agenda"_s)) << "the written file is not on the shelf";
    s.keep(s.screenshot(), u"shelf-promised-file"_s);
    std::vector<ShelfItem> items;
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return (items = savedItems(s)).size() == 1; }));
    ASSERT_TRUE(items[0].path.has_value());
    EXPECT_EQ(QFileInfo(*items[0].path).fileName(), u"agenda.txt"_s);
    EXPECT_EQ(test::readText(*items[0].path), u"Promised agenda\n"_s)
        << "the shelf keeps the file it was given";
    EXPECT_TRUE(items[0].isGenerated) << "the shelf owns the written copy";
}

// A quick flick of a file, four moves and then a rest, still brings the shelf: the drag is
// told apart from a plain press while the pointer rests, not only while it moves.
TEST(E2EShelf, AQuickDragThatThenRestsStillSummonsTheShelf) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::shelf, true);
    ASSERT_TRUE(s.startApp());
    const QString file = s.homePath(u"Documents/quick.txt"_s);
    test::writeText(file, u"quick\n"_s);
    const QString source = s.openFileSource(u"file source"_s, file);
    ASSERT_FALSE(source.isEmpty());
    const QString shelf = summonShelf(s, s.geometry(source), 4);
    s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    EXPECT_FALSE(shelf.isEmpty()) << "the shelf did not come for a quick drag";
}

// Text dragged out of a GTK editor lands on the shelf with the line ends it was typed with:
// the drag's text/plain forms carry CRLF by the X convention, the text itself has LF.
TEST(E2EShelf, TextDraggedFromAnEditorKeepsItsLineEnds) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::shelf, true);
    ASSERT_TRUE(s.startApp());
    const QString notes = s.homePath(u"Documents/notes.txt"_s);
    test::writeText(notes, u"first line\nsecond line\nthird line"_s);
    s.launch(u"mousepad"_s, {notes});
    const QString editor = s.waitForWindow(notes, 20000, e2e::Session::Title::startingWith);
    ASSERT_FALSE(editor.isEmpty()) << "the editor did not open the file";
    ASSERT_TRUE(s.activate(editor));
    const QRect window = s.geometry(editor);
    const QPoint word = s.waitForWord(window, u"second"_s);
    ASSERT_FALSE(word.isNull()) << s.readScreen(window).toStdString();
    s.key(u"ctrl+a"_s);

    const QString shelf = summonShelf(s, QRect(word - QPoint(20, 10), QSize(40, 20)));
    if (shelf.isEmpty()) s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    ASSERT_FALSE(shelf.isEmpty()) << "the shelf did not come while the text was dragged";
    const QRect panel = s.geometry(shelf);
    dragTo(s, word + QPoint(240, 0), panel.center(), 8);
    nudgePointer(s, 1, 0);
    s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    std::vector<ShelfItem> items;
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return (items = savedItems(s)).size() == 1; }))
        << "the text is not on the shelf";
    ASSERT_TRUE(items[0].text.has_value());
    EXPECT_EQ(*items[0].text, u"first line\nsecond line\nthird line"_s) << "kept with LF, as typed";
}

// The shelf floats over other programs' windows, never over ours: shown by hand where the
// Cleaner's header is, it steps aside once the Cleaner is in front, so "Scan again" stays in
// sight and within reach.
TEST(E2EShelf, TheShelfStepsAsideFromOurWindowInFront) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::shelf, true);
    s.setFeature(FeatureID::cleaner, true);
    ASSERT_TRUE(s.startApp());
    QString cleaner;
    s.chooseInCommandBar(u"Cleaner"_s, u"Cleaner"_s,
                         [&] { return !(cleaner = s.window(u"Cleaner"_s)).isEmpty(); });
    ASSERT_FALSE(cleaner.isEmpty()) << "the command bar did not open the Cleaner";
    const QRect g = s.frameGeometry(cleaner);
    const QRect header(g.right() - 300, g.top(), 300, 90);
    ASSERT_FALSE(s.waitForWord(header, u"again"_s, 20000).isNull()) << s.readScreen(header).toStdString();

    // Shown beside the pointer, the shelf opens over the header's buttons.
    s.movePointer(QPoint(g.right() - 250, g.top() + 130));
    QString shelf;
    s.chooseInCommandBar(u"Shelf"_s, u"Shelf"_s, [&] { return !(shelf = s.window(u"Shelf"_s)).isEmpty(); });
    ASSERT_FALSE(shelf.isEmpty()) << "the command bar did not show the shelf";
    ASSERT_TRUE(s.activate(cleaner));
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !s.frameGeometry(shelf).intersects(header); }, 10000))
        << "the shelf stays over the Cleaner's header at " << s.frameGeometry(shelf).x() << ","
        << s.frameGeometry(shelf).y();
    EXPECT_FALSE(s.waitForWord(header, u"again"_s, 15000).isNull()) << s.readScreen(header).toStdString();
    EXPECT_FALSE(s.window(u"Shelf"_s).isEmpty()) << "the shelf is still open";
    s.keep(s.screenshot(), u"E2EShelf-aside"_s);

    // Our window moved 40 px further under the shelf and activated again: the shelf checks
    // again and covers less of it than where it stood (on a screen too narrow to clear the
    // window, the side that covers least).
    const QRect aside = s.frameGeometry(shelf);
    const QRect before = s.frameGeometry(cleaner);
    const int by = aside.center().x() < before.center().x() ? -40 : 40;
    const QRect inner = s.geometry(cleaner);
    s.run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, cleaner, QString::number(inner.x() + by),
                         QString::number(inner.y())});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.frameGeometry(cleaner).x() != before.x(); }, 10000))
        << "the window did not move";
    const QRect moved = s.frameGeometry(cleaner);
    const auto covered = [&](const QRect& r) {
        const QRect both = r.intersected(moved);
        return qint64(both.width()) * both.height();
    };
    ASSERT_GT(covered(aside), 0) << "the move did not bring the window under the shelf";
    ASSERT_TRUE(s.activate(cleaner));
    EXPECT_TRUE(
        e2e::Session::waitUntil([&] { return covered(s.frameGeometry(shelf)) < covered(aside); }, 10000))
        << "the shelf stays where it was, at " << s.frameGeometry(shelf).x() << ","
        << s.frameGeometry(shelf).y() << ", over the moved Cleaner at " << moved.x();
}

// Over the settings window, too wide to clear on either side, the shelf steps aside to where
// it leaves the feature list whole, even where the other side would cover a little less.
TEST(E2EShelf, TheShelfLeavesTheSettingsListWhole) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::shelf, true);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.id.isEmpty()) << "the settings window did not open";
    // Moved so that the side covering least of the window is the left, over the list's edge.
    const QRect inner = s.geometry(w.id);
    s.run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, w.id, u"238"_s, QString::number(inner.y())});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(w.id).x() != inner.x(); }, 10000))
        << "the window did not move";
    const QRect list = w.list.translated(s.geometry(w.id).x() - inner.x(), 0);
    s.movePointer(list.center());
    QString shelf;
    s.chooseInCommandBar(u"Shelf"_s, u"Shelf"_s, [&] { return !(shelf = s.window(u"Shelf"_s)).isEmpty(); });
    ASSERT_FALSE(shelf.isEmpty()) << "the command bar did not show the shelf";
    ASSERT_TRUE(s.activate(w.id));
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !s.frameGeometry(shelf).intersects(list); }, 10000))
        << "the shelf at " << s.frameGeometry(shelf).x() << "," << s.frameGeometry(shelf).y()
        << " covers the list at " << list.x() << "–" << list.right();
    EXPECT_FALSE(s.window(u"Shelf"_s).isEmpty()) << "the shelf is still open";
    s.keep(s.screenshot(), u"E2EShelf-settings-aside"_s);
}

// Moved by hand onto the feature list of the settings window in front, the shelf steps off the
// list at once, with no need to activate the window again.
TEST(E2EShelf, TheShelfMovedOntoTheSettingsListStepsOffIt) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::shelf, true);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.id.isEmpty()) << "the settings window did not open";
    const QRect screen = s.workArea();
    s.movePointer(QPoint(screen.right() - 200, screen.bottom() - 150));
    QString shelf;
    s.chooseInCommandBar(u"Shelf"_s, u"Shelf"_s, [&] { return !(shelf = s.window(u"Shelf"_s)).isEmpty(); });
    ASSERT_FALSE(shelf.isEmpty()) << "the command bar did not show the shelf";
    // Shown away from the list, where it settles.
    QRect at;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QRect now = s.frameGeometry(shelf);
            const bool settled = now == at && !now.isEmpty();
            at = now;
            return settled;
        },
        10000));
    ASSERT_FALSE(at.intersects(w.list)) << "the shelf opened over the list";

    // Dragged by its header, where no control is, onto the middle of the list.
    const QPoint grip(at.left() + at.width() / 2, at.top() + 22);
    s.movePointer(grip);
    s.run(u"xdotool"_s, {u"mousedown"_s, u"1"_s});
    dragTo(s, grip, w.list.center(), 30);
    s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QRect now = s.frameGeometry(shelf);
            return now.top() != at.top() && !now.intersects(w.list);
        },
        10000))
        << "the shelf at " << s.frameGeometry(shelf).x() << "," << s.frameGeometry(shelf).y()
        << " stays over the list at " << w.list.x() << "–" << w.list.right() << " (it was at " << at.x()
        << "," << at.y() << ")";
    EXPECT_FALSE(s.window(u"Shelf"_s).isEmpty()) << "the shelf is still open";
    s.keep(s.screenshot(), u"E2EShelf-moved-onto-settings"_s);
}

// Dragged over the page of a settings window with no room on either side, the shelf leaves the
// page's switches uncovered, as it leaves the list whole: it does not step aside onto them.
TEST(E2EShelf, TheShelfMovedOverTheSettingsPageLeavesItsSwitchesUncovered) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::shelf, true);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.id.isEmpty()) << "the settings window did not open";
    const QRect g = s.geometry(w.id);
    ASSERT_LT(s.workArea().right() - g.right(), 332) << "the screen has room beside the window";
    // The general page's two switches sit at the right end of their rows.
    std::vector<QRect> switches;
    for (const QString& word : {u"login"_s, u"screen"_s}) {
        const QPoint label = s.waitForWord(w.inspector, word, 15000);
        ASSERT_FALSE(label.isNull()) << s.readScreen(w.inspector).toStdString();
        switches.push_back(QRect(g.right() - 90, label.y() - 18, 80, 36));
    }
    const QImage before = s.screenshot();

    const QRect screen = s.workArea();
    s.movePointer(QPoint(screen.right() - 200, screen.bottom() - 150));
    QString shelf;
    s.chooseInCommandBar(u"Shelf"_s, u"Shelf"_s, [&] { return !(shelf = s.window(u"Shelf"_s)).isEmpty(); });
    ASSERT_FALSE(shelf.isEmpty()) << "the command bar did not show the shelf";
    // Settled: the same frame for half a second, past its fade and any step aside.
    const auto settle = [&] {
        QRect at;
        QElapsedTimer still;
        e2e::Session::waitUntil(
            [&] {
                const QRect now = s.frameGeometry(shelf);
                if (now != at || now.isEmpty()) {
                    at = now;
                    still.start();
                    return false;
                }
                return still.elapsed() >= 500;
            },
            10000);
        return at;
    };
    const QRect at = settle();
    // Dragged by its header onto the page, level with the switches.
    const QPoint grip(at.left() + at.width() / 2, at.top() + 22);
    const QPoint onPage(w.inspector.left() + 200 + at.width() / 2, switches.front().top() - 30 + 22);
    s.movePointer(grip);
    s.run(u"xdotool"_s, {u"mousedown"_s, u"1"_s});
    dragTo(s, grip, onPage, 30);
    s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.frameGeometry(shelf).top() != at.top(); }, 10000))
        << "the shelf was not moved";
    const QRect landed = settle();
    for (const QRect& control : switches)
        EXPECT_FALSE(landed.intersects(control))
            << "the shelf at " << landed.x() << "," << landed.y() << " covers the switch at " << control.x()
            << "," << control.y();
    EXPECT_FALSE(landed.intersects(w.list)) << landed.x();
    // And they look as they did, with the pointer gone to the page's empty room.
    s.movePointer(QPoint(w.inspector.center().x(), g.bottom() - 60));
    const QImage after = s.screenshot();
    for (const QRect& control : switches)
        EXPECT_FALSE(e2e::pixels::differ(before, after, control))
            << "the switch at " << control.y() << " looks changed";
    EXPECT_FALSE(s.window(u"Shelf"_s).isEmpty()) << "the shelf is still open";
    s.keep(after, u"E2EShelf-over-settings-page"_s);

    // At its smallest, on the shelf's own page, the window leaves no room beside it: the shelf
    // opened near its top right corner keeps off the title bar with the frame's buttons and off
    // the page's switch, its end included.
    ASSERT_TRUE(e2e::showFeature(s, w, u"Shelf"_s)) << s.readScreen(w.inspector).toStdString();
    s.run(u"xdotool"_s, {u"windowsize"_s, u"--sync"_s, w.id, u"860"_s, u"600"_s});
    s.run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, w.id, u"291"_s, u"170"_s});
    // Where the frame or the window itself lands depends on how the window manager reads the move.
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            return s.frameGeometry(w.id).topLeft() == QPoint(291, 170) ||
                   s.geometry(w.id).topLeft() == QPoint(291, 170);
        },
        10000))
        << "the window did not move: " << s.frameGeometry(w.id).x() << "," << s.frameGeometry(w.id).y();
    const QRect small = s.geometry(w.id);
    const QRect frame = s.frameGeometry(w.id);
    ASSERT_GT(small.top(), frame.top()) << "no title bar";
    const QRect titleBar(frame.left(), frame.top(), frame.width(), small.top() - frame.top());
    const QRect heading(small.left() + 352, small.top(), small.width() - 352, 110);
    const QPoint title = s.waitForWord(heading, u"Shelf"_s, 15000);
    ASSERT_FALSE(title.isNull()) << s.readScreen(heading).toStdString();
    // The feature's switch sits at the right end of the heading, level with its title.
    const QRect pageSwitch(small.right() - 80, title.y() - 24, 70, 56);
    s.movePointer(QPoint(small.right() - 40, small.top() + 60));
    s.chooseInCommandBar(u"Shelf"_s, u"Shelf"_s, [&] { return !s.window(u"Shelf"_s).isEmpty(); });
    ASSERT_TRUE(s.activate(w.id));
    const QRect rested = settle();
    EXPECT_FALSE(rested.intersects(titleBar))
        << "the shelf at " << rested.x() << "," << rested.y() << " covers the title bar at " << titleBar.y();
    EXPECT_FALSE(rested.intersects(pageSwitch)) << "the shelf at " << rested.x() << "," << rested.y()
                                                << " covers the page's switch at " << pageSwitch.x();
    s.keep(s.screenshot(), u"E2EShelf-over-small-settings"_s);
}

// A file whose name takes two lines on its tile shows both whole: the end of the name, on the
// second line, reads as a person sees it.
TEST(E2EShelf, ATwoLineNameReadsWholeOnItsTile) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::shelf, true);
    ASSERT_TRUE(s.startApp());
    const QString file = s.homePath(u"Documents/Thursday planning minutes.txt"_s);
    test::writeText(file, u"Thursday's minutes\n"_s);
    const QString source = s.openFileSource(u"file source"_s, file);
    ASSERT_FALSE(source.isEmpty());
    const QRect from = s.geometry(source);
    const QString shelf = summonShelf(s, from);
    if (shelf.isEmpty()) s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    ASSERT_FALSE(shelf.isEmpty()) << "the shelf did not come while the file was dragged";
    const QRect panel = s.geometry(shelf);
    dragTo(s, from.center() + QPoint(240, 0), panel.center(), 8);
    nudgePointer(s, 1, 0);
    s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    ASSERT_TRUE(s.waitForText(panel, u"Thursday"_s)) << "the dropped file is not on the shelf";
    // The pointer leaves the tile, so that its hover shows nothing over the name.
    s.movePointer(QPoint(panel.left() - 40, panel.top()));
    EXPECT_TRUE(s.waitForText(panel, u"minutes.txt"_s, 15000))
        << "the name's second line is cut: " << s.readScreen(panel).toStdString();
    s.keep(s.screenshot().copy(panel), u"E2EShelf-two-line-name"_s);
}
