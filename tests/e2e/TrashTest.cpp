#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Puts `name` into the home Trash as the desktop does: the item in "files", its record in "info".
void trashed(e2e::Session& s, const QString& name, const QByteArray& bytes, bool folder = false) {
    const QString trash = s.homePath(u".local/share/Trash"_s);
    const QString item = trash + u"/files/"_s + name;
    ASSERT_TRUE(QDir().mkpath(trash + u"/info"_s));
    ASSERT_TRUE(QDir().mkpath(folder ? item : trash + u"/files"_s));
    QFile f(folder ? item + u"/inside.bin"_s : item);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    test::writeText(trash + u"/info/"_s + name + u".trashinfo"_s,
                    u"[Trash Info]\nPath="_s +
                        QString::fromUtf8(QUrl::toPercentEncoding(s.homePath(name), "/")) +
                        u"\nDeletionDate=2026-12-01T10:00:00\n"_s);
}

/// Opens the Cleaner from the command bar and its Trash page from the column, as a person
/// would; the window's frame, or an empty one (with a test failure) when it did not open.
QRect openCleanersTrash(e2e::Session& s) {
    QString window;
    s.chooseInCommandBar(u"Cleaner"_s, u"Cleaner"_s,
                         [&] { return !(window = s.window(u"Cleaner"_s)).isEmpty(); });
    EXPECT_FALSE(window.isEmpty()) << "the command bar did not open the Cleaner";
    if (window.isEmpty()) return {};
    const QRect g = s.geometry(window);
    const QRect column(g.left(), g.top() + 60, 280, g.height() - 60);
    EXPECT_TRUE(s.waitForText(g, u"found"_s, 30000)) << s.readScreen(g).toStdString();
    const QPoint entry = s.waitForWord(column, u"Trash"_s, 15000);
    EXPECT_FALSE(entry.isNull()) << s.readScreen(column).toStdString();
    if (entry.isNull()) return {};
    s.click(entry);
    EXPECT_TRUE(
        s.waitForText(QRect(g.left() + 280, g.top(), g.width() - 280, g.height()), u"undone"_s, 15000))
        << "the Trash page did not open: " << s.readScreen(g).toStdString();
    return g;
}

}  // namespace

// Empty Trash deletes what the Trash held when it asked, and says how much: a file trashed
// while the question is open stays in the Trash with its record.
TEST(E2ETrash, EmptyTrashKeepsWhatWasTrashedWhileItAsked) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"holiday.jpg"_s, QByteArray(300'000, 'h')));
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"notes.txt"_s, QByteArray(2000, 'n')));
    s.setFeature(FeatureID::quickToggles, true);
    ASSERT_TRUE(s.startApp());

    ASSERT_TRUE(s.chooseInCommandBar(u"Empty Trash"_s, u"Empty Trash"_s, [&] {
        return !s.window(u"Quillmar"_s).isEmpty();
    })) << "the command bar did not ask to empty the Trash";
    const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_FALSE(alert.isEmpty());
    const QRect a = s.geometry(alert);
    ASSERT_TRUE(s.waitForText(a, u"Empty the Trash?"_s, 10000)) << s.readScreen(a).toStdString();
    EXPECT_TRUE(s.waitForText(a, u"2 items"_s, 10000)) << s.readScreen(a).toStdString();
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"just-trashed.pdf"_s, QByteArray(4000, 'j')));
    s.keep(s.screenshot().copy(a), u"E2ETrash-empty-question"_s);
    const QPoint button =
        s.findWord(QRect(a.left(), a.top() + a.height() / 2, a.width(), a.height() / 2), u"Empty"_s);
    ASSERT_FALSE(button.isNull()) << s.readScreen(a).toStdString();
    s.click(button);
    const QString trash = s.homePath(u".local/share/Trash"_s);
    EXPECT_TRUE(
        e2e::Session::waitUntil([&] { return !QFileInfo::exists(trash + u"/files/holiday.jpg"_s); }, 15000));
    EXPECT_FALSE(QFileInfo::exists(trash + u"/files/notes.txt"_s));
    EXPECT_TRUE(QFileInfo::exists(trash + u"/files/just-trashed.pdf"_s)) << "deleted without being asked";
    EXPECT_TRUE(QFileInfo::exists(trash + u"/info/just-trashed.pdf.trashinfo"_s));
}

// Emptying the Trash from the quick toggles with an item that cannot be deleted (immutable)
// says which one stayed and what the rest freed, and the rest is gone.
TEST(E2ETrash, EmptyTrashThatKeepsAnItemNamesItAndWhatItFreed) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"holiday.jpg"_s, QByteArray(300'000, 'h')));
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"Old project"_s, QByteArray(5000, 'o'), true));
    const QString stuck = s.homePath(u".local/share/Trash/files/Old project"_s);
    if (QProcess::execute(u"chattr"_s, {u"+i"_s, stuck}) != 0)
        GTEST_SKIP() << "this file system cannot make a folder immutable";
    const auto loosen = qScopeGuard([&] { QProcess::execute(u"chattr"_s, {u"-i"_s, stuck}); });
    s.setFeature(FeatureID::quickToggles, true);
    ASSERT_TRUE(s.startApp());

    ASSERT_TRUE(s.chooseInCommandBar(u"Empty Trash"_s, u"Empty Trash"_s, [&] {
        return !s.window(u"Quillmar"_s).isEmpty();
    })) << "the command bar did not ask to empty the Trash";
    const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_FALSE(alert.isEmpty());
    const QRect a = s.geometry(alert);
    ASSERT_TRUE(s.waitForText(a, u"Empty the Trash?"_s, 10000)) << s.readScreen(a).toStdString();
    const QPoint button =
        s.findWord(QRect(a.left(), a.top() + a.height() / 2, a.width(), a.height() / 2), u"Empty"_s);
    ASSERT_FALSE(button.isNull()) << s.readScreen(a).toStdString();
    const QStringList before = s.appWindows();
    s.click(button);
    const auto shots = s.glimpses([&](const QString& w) { return !before.contains(w); }, 15000);
    ASSERT_FALSE(shots.empty()) << "no message came";
    // The message's grey detail on its dark glass reads once the picture is inverted.
    std::vector<QImage> inverted;
    for (QImage shot : shots) {
        shot.invertPixels();
        inverted.push_back(shot);
    }
    const auto reads = [&](const QString& text) {
        return std::any_of(shots.begin(), shots.end(),
                           [&](const QImage& shot) { return s.shows(shot, shot.rect(), text); }) ||
               std::any_of(inverted.begin(), inverted.end(),
                           [&](const QImage& shot) { return s.shows(shot, shot.rect(), text); });
    };
    QString read;
    for (const QImage& shot : inverted) read += s.read(shot, shot.rect()) + u" | "_s;
    s.keep(shots.back(), u"E2ETrash-not-emptied"_s);
    EXPECT_TRUE(reads(u"empty the Trash"_s)) << "the title says it failed: " << read.toStdString();
    EXPECT_TRUE(reads(u"Old project"_s)) << "the message names the item that stayed: " << read.toStdString();
    EXPECT_TRUE(reads(u"KB freed"_s))
        << "the message says what was freed: " << s.read(shots.back(), shots.back().rect()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(s.homePath(u".local/share/Trash/files/holiday.jpg"_s)));
    EXPECT_TRUE(QFileInfo::exists(stuck));
    EXPECT_TRUE(QFileInfo::exists(s.homePath(u".local/share/Trash/info/Old project.trashinfo"_s)))
        << "what stays keeps its record";
}

// The Cleaner's "Clean and Empty Trash" with an item the Trash keeps says, in one message that
// stays long enough to read, that the Trash was not emptied, which item stayed and what the
// clean freed; no "Freed …" replaces it.
TEST(E2ETrash, CleanerThatCannotEmptyTheTrashNamesWhatStayedAndStaysReadable) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"holiday.jpg"_s, QByteArray(300'000, 'h')));
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"Old project"_s, QByteArray(5000, 'o'), true));
    const QString stuck = s.homePath(u".local/share/Trash/files/Old project"_s);
    if (QProcess::execute(u"chattr"_s, {u"+i"_s, stuck}) != 0)
        GTEST_SKIP() << "this file system cannot make a folder immutable";
    const auto loosen = qScopeGuard([&] { QProcess::execute(u"chattr"_s, {u"-i"_s, stuck}); });
    s.setFeature(FeatureID::cleaner, true);
    ASSERT_TRUE(s.startApp());
    const QRect g = openCleanersTrash(s);
    ASSERT_FALSE(g.isEmpty());

    const QRect page(g.left() + 280, g.top() + 60, g.width() - 280, g.height() - 140);
    const QPoint all = s.waitForWord(page, u"all"_s, 15000);
    ASSERT_FALSE(all.isNull()) << "no \"Select all\": " << s.readScreen(page).toStdString();
    s.click(all);
    const QRect bar(g.right() - 300, g.bottom() - 80, 300, 80);
    ASSERT_TRUE(s.waitForText(bar, u"KB"_s, 15000))
        << "the Clean button names the size: " << s.readScreen(bar).toStdString();
    const QPoint clean = s.waitForWord(bar, u"Clean"_s, 15000);
    ASSERT_FALSE(clean.isNull()) << s.readScreen(bar).toStdString();
    s.click(clean);
    const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_FALSE(alert.isEmpty()) << "no confirmation";
    const QRect a = s.geometry(alert);
    ASSERT_TRUE(s.waitForText(a, u"Empty the Trash?"_s, 10000)) << s.readScreen(a).toStdString();
    const QPoint confirm =
        s.findWord(QRect(a.left(), a.top() + a.height() / 2, a.width(), a.height() / 2), u"Clean"_s);
    ASSERT_FALSE(confirm.isNull()) << s.readScreen(a).toStdString();
    const QStringList before = s.appWindows();
    s.click(confirm);

    // The message, from the moment it appears until it goes.
    const QString message =
        s.waitForAppWindow([&](const QString& w) { return !before.contains(w) && w != alert; }, 30000);
    ASSERT_FALSE(message.isEmpty()) << "no message came";
    QElapsedTimer shown;
    shown.start();
    const QRect m = s.geometry(message);
    std::vector<std::pair<qint64, QImage>> shots;  // when, what
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QImage shot = s.screenshot().copy(m);
            if (shots.empty() || e2e::pixels::differ(shot, shots.back().second, shot.rect(), 0))
                shots.push_back({shown.elapsed(), shot});
            return !s.appWindows().contains(message);
        },
        60000))
        << "the message never went";
    const qint64 stayed = shown.elapsed();
    ASSERT_FALSE(shots.empty());
    // What the message says last, before it fades, is what a person is left with; read on its
    // dark glass inverted.
    QImage last = shots.front().second;
    for (const auto& [at, shot] : shots)
        if (at <= stayed - 700) last = shot;
    last.invertPixels();
    const QString read = s.read(last, last.rect());
    s.keep(last, u"E2ETrash-cleaner-not-emptied"_s);
    EXPECT_TRUE(read.contains(u"empty the Trash"_s)) << read.toStdString();
    EXPECT_TRUE(read.contains(u"Old project"_s)) << "it names the item that stayed: " << read.toStdString();
    EXPECT_TRUE(read.contains(u"freed"_s)) << read.toStdString();
    EXPECT_FALSE(read.contains(u"Freed"_s)) << "no plain success replaces it: " << read.toStdString();
    EXPECT_GE(stayed, 4000) << "a failure stays long enough to read";
    EXPECT_FALSE(QFileInfo::exists(s.homePath(u".local/share/Trash/files/holiday.jpg"_s)));
    EXPECT_TRUE(QFileInfo::exists(stuck));
}

// "Clean and Empty Trash" empties the Trash first and then moves the chosen caches there: the
// message calls freed only what the emptying deleted and says the rest was moved to the Trash.
TEST(E2ETrash, CleanerThatEmptiesTheTrashAndMovesCachesSaysWhichIsWhich) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"holiday.jpg"_s, QByteArray(300'000, 'h')));
    const QString cache = s.homePath(u".cache/org.example.Viewer/tiles/0001.bin"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).path()));
    {
        QFile f(cache);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2'000'000, 'c'));
    }
    s.setFeature(FeatureID::cleaner, true);
    ASSERT_TRUE(s.startApp());
    const QRect g = openCleanersTrash(s);
    ASSERT_FALSE(g.isEmpty());
    const QRect page(g.left() + 280, g.top() + 60, g.width() - 280, g.height() - 140);
    const QPoint all = s.waitForWord(page, u"all"_s, 15000);
    ASSERT_FALSE(all.isNull()) << "no \"Select all\": " << s.readScreen(page).toStdString();
    s.click(all);
    const QRect bar(g.right() - 300, g.bottom() - 80, 300, 80);
    ASSERT_TRUE(s.waitForText(bar, u"MB"_s, 15000))
        << "the recommended caches and the Trash are chosen: " << s.readScreen(bar).toStdString();
    const QPoint clean = s.waitForWord(bar, u"Clean"_s, 15000);
    ASSERT_FALSE(clean.isNull()) << s.readScreen(bar).toStdString();
    s.click(clean);
    const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_FALSE(alert.isEmpty()) << "no confirmation";
    const QRect a = s.geometry(alert);
    ASSERT_TRUE(s.waitForText(a, u"to the Trash?"_s, 10000)) << s.readScreen(a).toStdString();
    const QPoint confirm =
        s.findWord(QRect(a.left(), a.top() + a.height() / 2, a.width(), a.height() / 2), u"Empty"_s);
    ASSERT_FALSE(confirm.isNull()) << s.readScreen(a).toStdString();
    const QStringList before = s.appWindows();
    s.click(confirm);
    QImage last;
    const QString said =
        s.readGlimpses([&](const QString& w) { return !before.contains(w) && w != alert; }, 30000, &last);
    ASSERT_FALSE(last.isNull()) << "no message came";
    s.keep(last, u"E2ETrash-cleaner-freed-and-moved"_s);
    EXPECT_TRUE(said.contains(u"Freed"_s) && said.contains(u"KB"_s)) << said.toStdString();
    EXPECT_TRUE(said.contains(u"Moved"_s) && said.contains(u"to the Trash"_s)) << said.toStdString();
    EXPECT_FALSE(said.contains(u"Freed 2"_s)) << "the moved caches are not freed: " << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(s.homePath(u".local/share/Trash/files/holiday.jpg"_s)));
    EXPECT_TRUE(QFileInfo::exists(s.homePath(u".local/share/Trash/files/tiles/0001.bin"_s)))
        << "the caches went to the Trash after it was emptied";
}

// Switching the desktop to dark while the Cleaner's Trash page is open turns the page dark at
// once: its "Select all" reads light on dark, as on any page opened afterwards.
TEST(E2ETrash, CleanersOpenTrashPageTurnsDarkWithTheDesktop) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.run(u"gsettings"_s, {u"set"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s, u"prefer-light"_s});
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"holiday.jpg"_s, QByteArray(300'000, 'h')));
    s.setFeature(FeatureID::cleaner, true);
    ASSERT_TRUE(s.startApp());
    const QRect g = openCleanersTrash(s);
    ASSERT_FALSE(g.isEmpty());
    const QRect page(g.left() + 280, g.top() + 60, g.width() - 280, g.height() - 140);
    ASSERT_FALSE(s.waitForWord(page, u"all"_s, 15000).isNull()) << s.readScreen(page).toStdString();

    s.run(u"gsettings"_s, {u"set"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s, u"prefer-dark"_s});
    // The page's background turns dark...
    const QRect patch(page.left() + page.width() / 2 - 20, page.bottom() - 40, 40, 20);
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return e2e::pixels::count(s.screenshot(), patch, [](QRgb c) { return qGray(c) < 90; }) > 700; },
        15000))
        << "the window did not turn dark";
    // ...and its "Select all" with it: light on dark, so it reads once the picture is inverted.
    const QPoint all = s.waitForWord(page, u"all"_s, 15000);
    s.keep(s.screenshot(), u"E2ETrash-cleaner-dark"_s);
    EXPECT_FALSE(all.isNull()) << "\"Select all\" is lost on the dark page: "
                               << s.readScreen(page).toStdString();
}

// Emptying the Trash from the Cleaner deletes what its question showed: a file another program
// puts into the Trash while the question is open stays there, with its record. With nothing
// but the Trash chosen, the question says what emptying does, with no "first" before nothing.
TEST(E2ETrash, CleanerEmptiesOnlyWhatItsQuestionShowed) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"holiday.jpg"_s, QByteArray(300'000, 'h')));
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"notes.txt"_s, QByteArray(20'000, 'n')));
    const QString late = s.homePath(u"Documents/late report.txt"_s);
    test::writeText(late, u"written while the question was open"_s);
    s.setFeature(FeatureID::cleaner, true);
    ASSERT_TRUE(s.startApp());
    const QRect g = openCleanersTrash(s);
    ASSERT_FALSE(g.isEmpty());
    const QRect page(g.left() + 280, g.top() + 60, g.width() - 280, g.height() - 140);
    const QPoint all = s.waitForWord(page, u"all"_s, 15000);
    ASSERT_FALSE(all.isNull()) << "no \"Select all\": " << s.readScreen(page).toStdString();
    s.click(all);
    const QRect bar(g.right() - 300, g.bottom() - 80, 300, 80);
    ASSERT_TRUE(s.waitForText(bar, u"KB"_s, 15000)) << s.readScreen(bar).toStdString();
    const QPoint clean = s.waitForWord(bar, u"Clean"_s, 15000);
    ASSERT_FALSE(clean.isNull()) << s.readScreen(bar).toStdString();
    s.click(clean);
    const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_FALSE(alert.isEmpty()) << "no confirmation";
    const QRect a = s.geometry(alert);
    ASSERT_TRUE(s.waitForText(a, u"Empty the Trash?"_s, 10000)) << s.readScreen(a).toStdString();
    const QString asked = s.readScreen(a);
    s.keep(s.screenshot().copy(a), u"E2ETrash-cleaner-only-trash-question"_s);
    EXPECT_TRUE(asked.contains(u"2 items"_s)) << "it says what it deletes: " << asked.toStdString();
    EXPECT_FALSE(asked.contains(u"first"_s)) << "nothing comes after it: " << asked.toStdString();

    // Another program trashes a file meanwhile, as the desktop does.
    s.run(u"gio"_s, {u"trash"_s, late});
    const QString lateInTrash = s.homePath(u".local/share/Trash/files/late report.txt"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return QFileInfo::exists(lateInTrash); }, 10000))
        << "gio did not put the file into the Trash";
    const QPoint confirm =
        s.findWord(QRect(a.left(), a.top() + a.height() / 2, a.width(), a.height() / 2), u"Clean"_s);
    ASSERT_FALSE(confirm.isNull()) << s.readScreen(a).toStdString();
    s.click(confirm);
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return !QFileInfo::exists(s.homePath(u".local/share/Trash/files/holiday.jpg"_s)); }, 30000))
        << "the Trash was not emptied";
    EXPECT_FALSE(QFileInfo::exists(s.homePath(u".local/share/Trash/files/notes.txt"_s)));
    EXPECT_FALSE(QFileInfo::exists(s.homePath(u".local/share/Trash/info/holiday.jpg.trashinfo"_s)));
    EXPECT_TRUE(QFileInfo::exists(lateInTrash)) << "a file trashed after the question was deleted too";
    EXPECT_TRUE(QFileInfo::exists(s.homePath(u".local/share/Trash/info/late report.txt.trashinfo"_s)))
        << "what stays keeps its record";
}

// The Cleaner's open Trash page follows the Trash: its header counts what the Trash holds, as
// its row does, a file trashed by another program adds to both, and the panel's Empty Trash
// takes the Trash off the Cleaner's list.
TEST(E2ETrash, CleanersTrashPageFollowsTheTrash) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    for (int i = 1; i <= 3; ++i)
        ASSERT_NO_FATAL_FAILURE(trashed(s, u"photo %1.jpg"_s.arg(i), QByteArray(200'000, char('a' + i))));
    const QString more = s.homePath(u"Documents/film.bin"_s);
    {
        QDir().mkpath(QFileInfo(more).path());
        QFile f(more);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3'000'000, 'f'));
    }
    s.setFeature(FeatureID::cleaner, true);
    s.setFeature(FeatureID::quickToggles, true);
    ASSERT_TRUE(s.startApp());
    const QRect g = openCleanersTrash(s);
    ASSERT_FALSE(g.isEmpty());
    const QRect page(g.left() + 280, g.top() + 60, g.width() - 280, g.height() - 140);
    // The header reads "3 items · 614 KB · …" beside the row's "3 items" (read "-" for "·").
    const auto counts = [&](const QString& n) {
        const QString read = s.readScreen(page);
        return read.contains(n + u" items - "_s) && !read.contains(u"1 item "_s);
    };
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return counts(u"3"_s); }, 15000))
        << "the header counts what the Trash holds: " << s.readScreen(page).toStdString();
    s.run(u"gio"_s, {u"trash"_s, more});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return counts(u"4"_s); }, 15000))
        << "the page did not follow the Trash: " << s.readScreen(page).toStdString();
    EXPECT_TRUE(s.waitForText(page, u"MB"_s, 15000)) << "its size grew: " << s.readScreen(page).toStdString();
    s.keep(s.screenshot().copy(g), u"E2ETrash-cleaner-follows"_s);

    ASSERT_TRUE(s.chooseInCommandBar(u"Empty Trash"_s, u"Empty Trash"_s, [&] {
        return !s.window(u"Quillmar"_s).isEmpty();
    })) << "the command bar did not ask to empty the Trash";
    const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_FALSE(alert.isEmpty());
    const QRect a = s.geometry(alert);
    ASSERT_TRUE(s.waitForText(a, u"Empty the Trash?"_s, 10000)) << s.readScreen(a).toStdString();
    const QPoint button =
        s.findWord(QRect(a.left(), a.top() + a.height() / 2, a.width(), a.height() / 2), u"Empty"_s);
    ASSERT_FALSE(button.isNull()) << s.readScreen(a).toStdString();
    s.click(button);
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return QDir(s.homePath(u".local/share/Trash/files"_s)).isEmpty(); }, 30000));
    const QRect column(g.left(), g.top() + 60, 280, g.height() - 60);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.readScreen(column).contains(u"Trash"_s); }, 15000))
        << "the Cleaner still lists the emptied Trash: " << s.readScreen(column).toStdString();
}

// With the Trash folder made a plain file, the Cleaner keeps the Trash on its list, locked, with
// the whole reason on the overview and its page, and says before anything is asked that nothing
// can be moved: the clean is not offered, and the caches stay where they were.
TEST(E2ETrash, CleanerWithABrokenTrashSaysWhy) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString trash = s.homePath(u".local/share/Trash"_s);
    QDir(trash).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(trash).path()));
    test::writeText(trash, u"not a folder\n"_s);
    const QString cache = s.homePath(u".cache/org.example.Viewer/tiles/0001.bin"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).path()));
    test::writeText(cache, QString(2'000'000, u'c'));
    s.setFeature(FeatureID::cleaner, true);
    ASSERT_TRUE(s.startApp());
    QString window;
    s.chooseInCommandBar(u"Cleaner"_s, u"Cleaner"_s,
                         [&] { return !(window = s.window(u"Cleaner"_s)).isEmpty(); });
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Cleaner";
    const QRect g = s.geometry(window);
    ASSERT_TRUE(s.waitForText(g, u"found"_s, 30000)) << s.readScreen(g).toStdString();
    const QRect column(g.left(), g.top() + 60, 280, g.height() - 60);
    const QPoint entry = s.waitForWord(column, u"Trash"_s, 15000);
    ASSERT_FALSE(entry.isNull()) << "the Trash left the list: " << s.readScreen(column).toStdString();
    EXPECT_TRUE(s.waitForText(column, u"Locked"_s, 10000)) << s.readScreen(column).toStdString();
    // The overview's Trash row gives the reason whole, not cut off.
    const QRect overview(g.left() + 280, g.top(), g.width() - 280, g.height() - 80);
    // (The row's "Locked" may be read between the reason's two lines: "isn't a Locked folder".)
    EXPECT_TRUE(s.waitForText(overview, u"folder you can use"_s, 15000))
        << "the overview cuts the reason: " << s.readScreen(overview).toStdString();
    // Its summary counts nothing that could only go to that Trash, nor the locked Trash itself
    // (its faint grey line read as a person leaning in would).
    QString summary;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            QImage shot = s.screenshot();
            for (int y = overview.top(); y <= overview.bottom(); ++y)
                for (int x = overview.left(); x <= overview.right(); ++x) {
                    const int v = std::clamp((qGray(shot.pixel(x, y)) - 150) * 255 / (240 - 150), 0, 255);
                    shot.setPixel(x, y, qRgb(v, v, v));
                }
            summary = s.read(shot, overview).simplified();
            // Tesseract reads a lone 0 in this face as O now and then.
            return summary.contains(QRegularExpression(u"of 0 bytes found in [0O] categories"_s));
        },
        15000))
        << summary.toStdString();
    s.click(entry);
    const QRect page(g.left() + 280, g.top(), g.width() - 280, g.height() - 80);
    EXPECT_TRUE(s.waitForText(page, u"a folder you can use"_s, 15000))
        << "the page says why: " << s.readScreen(page).toStdString();
    s.keep(s.screenshot().copy(g), u"E2ETrash-cleaner-broken-trash"_s);

    const QRect foot(g.left() + 280, g.bottom() - 80, g.width() - 280, 80);
    // The recommended cache keeps its choice, but the bar counts nothing that could only go to
    // that Trash, as the summary does.
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return s.readScreen(foot).contains(QRegularExpression(u"[0O] items selected"_s)); }, 15000))
        << "the bar counts the cache: " << s.readScreen(foot).toStdString();
    // Before anything is asked, the bar says the Trash takes nothing, not that it all goes there.
    EXPECT_TRUE(s.waitForText(foot, u"nothing can be moved"_s, 10000)) << s.readScreen(foot).toStdString();
    EXPECT_FALSE(s.readScreen(foot).contains(u"get it back"_s)) << s.readScreen(foot).toStdString();
    s.keep(s.screenshot().copy(g), u"E2ETrash-cleaner-broken-trash-bar"_s);
    // Nor does the caches' page show it chosen: its counts give nothing selected, and there is
    // nothing to select.
    const QPoint caches = s.waitForWord(column, u"caches"_s, 10000);
    ASSERT_FALSE(caches.isNull()) << s.readScreen(column).toStdString();
    s.click(caches);
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return s.readScreen(page).contains(QRegularExpression(u"[0O] bytes selected"_s)); }, 15000))
        << s.readScreen(page).toStdString();
    EXPECT_FALSE(s.readScreen(page).contains(u"MB selected"_s)) << s.readScreen(page).toStdString();
    s.keep(s.screenshot().copy(g), u"E2ETrash-cleaner-broken-trash-caches"_s);
    EXPECT_TRUE(QFileInfo::exists(cache)) << "the cache went somewhere";
    EXPECT_TRUE(QFileInfo(trash).isFile()) << "the broken Trash was replaced";
}

// At the Cleaner's smallest size the Trash page shows its one row without scrolling, and its
// counts are read whole, the selected size included.
TEST(E2ETrash, CleanersTrashPageAtItsSmallestSizeShowsItsRow) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"holiday.jpg"_s, QByteArray(300'000, 'h')));
    s.setFeature(FeatureID::cleaner, true);
    ASSERT_TRUE(s.startApp());
    const QRect big = openCleanersTrash(s);
    ASSERT_FALSE(big.isEmpty());
    const QString window = s.window(u"Cleaner"_s);
    s.run(u"xdotool"_s, {u"windowsize"_s, u"--sync"_s, window, u"520"_s, u"400"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(window).size() == QSize(520, 400); }, 10000))
        << "the window is " << s.geometry(window).width() << "x" << s.geometry(window).height();
    const QRect g = s.geometry(window);
    const QRect page(g.left() + 240, g.top(), g.width() - 240, g.height() - 60);
    // The row's title is its upper line: the row ends some 30 pixels below it, above the bar
    // (whose "items selected" is its upper line too).
    const QPoint row = s.waitForWord(page, u"Items"_s, 15000);
    ASSERT_FALSE(row.isNull()) << "no row: " << s.readScreen(page).toStdString();
    const QPoint foot =
        s.waitForWord(QRect(g.left() + 240, g.bottom() - 60, g.width() - 240, 60), u"items"_s, 15000);
    ASSERT_FALSE(foot.isNull()) << "no bar";
    EXPECT_LE(row.y() + 30, foot.y() - 16)
        << "the row runs under the bar: its title at " << row.y() << ", the bar's words at " << foot.y();
    EXPECT_TRUE(s.waitForText(page, u"selected"_s, 15000))
        << "the counts are cut: " << s.readScreen(page).toStdString();
    s.keep(s.screenshot().copy(g), u"E2ETrash-cleaner-trash-smallest"_s);
}
