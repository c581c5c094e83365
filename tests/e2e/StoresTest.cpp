#include "Features/Clipboard/ClipItem.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "e2e/Session.h"
#include "support/FullDisk.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <set>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::set<QString> historyTexts(const QString& path) {
    std::set<QString> texts;
    for (const ClipItem& clip : ClipHistoryFile::decode(fileBytes(path)).items)
        if (clip.text) texts.insert(*clip.text);
    return texts;
}

}  // namespace

// A copy every half second for twelve seconds, then the application is killed: the history
// file still reads and holds the stream up to the copies of the last two seconds.
TEST(E2EStores, ASteadyStreamOfCopiesIsSavedByTheDeadlineWhenTheAppIsKilled) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    // The history is watching once a first copy reached the file.
    s.copy(u"warm-up copy"_s);
    ASSERT_TRUE(
        e2e::Session::waitUntil([&] { return historyTexts(history).count(u"warm-up copy"_s); }, 15000));

    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> copiedAt;
    for (int i = 0; i < 25; ++i) {
        e2e::Session::waitUntil([&] { return clock.elapsed() >= i * 500; }, 2000);
        s.copy(u"stream copy %1"_s.arg(i));
        copiedAt.push_back(clock.elapsed());
    }
    // Half a second after the last copy, as the next one would have come.
    e2e::Session::waitUntil([&] { return clock.elapsed() >= 25 * 500; }, 2000);
    const qint64 killedAt = clock.elapsed();
    ASSERT_EQ(::kill(pid_t(s.appPid()), SIGKILL), 0);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.appRunning(); }));

    const auto decoded = ClipHistoryFile::decode(fileBytes(history));
    ASSERT_TRUE(decoded.readable);
    EXPECT_EQ(decoded.skipped, 0);
    const std::set<QString> kept = historyTexts(history);
    // Every save writes the whole history, so a copy missing before one that is kept was
    // never taken from the clipboard (the next copy replaced it between two looks, which a
    // busy machine can cause); what the kill lost is what comes after the newest kept copy.
    int newestKept = -1;
    for (int i = 0; i < 25; ++i)
        if (kept.count(u"stream copy %1"_s.arg(i))) newestKept = i;
    const int lost = 24 - newestKept;
    int newestDue = -1;
    for (int i = 0; i < 25; ++i)
        if (copiedAt[size_t(i)] <= killedAt - 2000) newestDue = i;
    EXPECT_GE(newestKept, newestDue) << "copy " << newestDue << ", made "
                                     << killedAt - copiedAt[size_t(newestDue)]
                                     << " ms before the kill, is not in the history, nor any later one";
    int missed = 0;
    for (int i = 0; i < newestKept; ++i) missed += !kept.count(u"stream copy %1"_s.arg(i));
    RecordProperty("copiesMissed", missed);
    RecordProperty("copiesLost", lost);
}

// A history file that is not JSON at all: the user is told at start, in a window, and the
// damaged file is kept byte for byte beside the new history.
TEST(E2EStores, AGarbageHistoryIsToldAndKept) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    const QByteArray garbage = "]]] this is not a clipboard history {{{";
    QDir().mkpath(QFileInfo(history).path());
    {
        QFile f(history);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    ASSERT_TRUE(s.startApp());
    const QString notice = s.waitForWindow(u"Quillmar"_s, 15000);
    ASSERT_FALSE(notice.isEmpty()) << "no notice window";
    EXPECT_TRUE(s.waitForText(s.geometry(notice), u"history starts empty"_s))
        << s.readScreen(s.geometry(notice)).toStdString();
    s.keep(s.screenshot(), u"garbage-history-notice"_s);
    EXPECT_EQ(fileBytes(history + u".unreadable"_s), garbage);
    // The history goes on: a new copy is saved to a file that reads.
    s.copy(u"after the damage"_s);
    EXPECT_TRUE(
        e2e::Session::waitUntil([&] { return historyTexts(history).count(u"after the damage"_s); }, 15000));
}

// The disk fills while the user types a note: the notes file keeps what was saved before,
// whole, the user is told, and the note is saved once there is room again.
TEST(E2EStores, AFullDiskWhileTypingANoteKeepsTheNoteFileIntact) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    test::FullDisk disk(s.homePath(u".local/share/Quillmar"_s), qint64(2) << 20);
    if (!disk.isMounted()) GTEST_SKIP() << "this machine lets the tests mount no file system of their own";
    ASSERT_TRUE(s.startApp());
    const QString notes = s.homePath(u".local/share/Quillmar/scratchpad.json"_s);
    const auto noteText = [&] {
        const auto document = ScratchpadStore::decode(fileBytes(notes));
        return document && !document->notes.isEmpty() ? document->notes.first().body : QString();
    };

    // The notes, from the command bar, once it lists them.
    const auto barShown = [&] { return !s.window(u"Command bar"_s).isEmpty(); };
    ASSERT_TRUE(s.keyUntil(u"alt+space"_s, barShown));
    s.type(u"Scratchpad"_s);
    ASSERT_TRUE(s.waitForText(s.geometry(s.window(u"Command bar"_s)), u"Quick notes"_s, 15000));
    s.key(u"Return"_s);
    const QString window = s.waitForWindow(u"Scratchpad"_s, 15000);
    ASSERT_FALSE(window.isEmpty()) << "the notes did not open";
    ASSERT_TRUE(s.activate(window));
    s.type(u"saved before the disk filled"_s);
    ASSERT_TRUE(
        e2e::Session::waitUntil([&] { return noteText() == u"saved before the disk filled"_s; }, 10000));
    const QByteArray before = fileBytes(notes);

    disk.fill();
    s.type(u" and typed after"_s);
    const QString notice = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_FALSE(notice.isEmpty()) << "the user was not told";
    EXPECT_TRUE(s.waitForText(s.geometry(notice), u"the disk is full"_s))
        << s.readScreen(s.geometry(notice)).toStdString();
    s.keep(s.screenshot(), u"full-disk-notes-notice"_s);
    EXPECT_EQ(fileBytes(notes), before);

    disk.free();
    ASSERT_TRUE(s.activate(window));
    s.type(u"!"_s);
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return noteText() == u"saved before the disk filled and typed after!"_s; }, 10000))
        << noteText().toStdString();
}

// A settings file that cannot be read brings the welcome back: the notice that says so,
// and where the old file is kept, shows above the welcome window, not beneath it.
TEST(E2EStores, TheSettingsResetNoticeShowsAboveTheWelcome) {
    e2e::SessionOptions options;
    options.settingsFile = "<?xml version=\"1.0\"?><plist><dict><key>half";
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString welcome = s.waitForWindow(u"Welcome to Quillmar"_s, 15000);
    const QString notice = s.waitForWindow(u"Quillmar"_s, 15000);
    ASSERT_FALSE(welcome.isEmpty());
    ASSERT_FALSE(notice.isEmpty());
    // The window manager's stacking order, bottom to top.
    const auto stacking = [&] {
        std::vector<qulonglong> ids;
        for (const QString& id : s.property(QString(), u"_NET_CLIENT_LIST_STACKING"_s)
                                     .section(u'#', 1)
                                     .split(u',', Qt::SkipEmptyParts))
            ids.push_back(id.trimmed().toULongLong(nullptr, 16));
        return ids;
    };
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        const auto ids = stacking();
        const auto below = std::find(ids.begin(), ids.end(), welcome.toULongLong());
        const auto above = std::find(ids.begin(), ids.end(), notice.toULongLong());
        return below != ids.end() && above != ids.end() && above > below;
    })) << s.property(QString(), u"_NET_CLIENT_LIST_STACKING"_s).toStdString();
    // Seen on the screen: its words are not covered by the welcome.
    EXPECT_TRUE(s.waitForText(s.geometry(notice), u"default settings"_s))
        << s.readScreen(s.geometry(notice)).toStdString();
    s.keep(s.screenshot(), u"settings-reset-notice"_s);
    const QStringList kept = QDir(s.homePath(u".config/Quillmar"_s))
                                 .entryList({u"com.quillmar.app.plist.corrupt-*"_s}, QDir::Files);
    EXPECT_EQ(kept.size(), 1);
}
