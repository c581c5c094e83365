#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Core/PlistCodec.h"
#include "Core/ShortcutStore.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Clipboard/ClipItem.h"
#include "Features/CommandBar/Radial/RadialStore.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Features/Tools/Backup/SettingsBackupActions.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"
#include "support/FullDisk.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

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
    const QRect told = s.geometry(notice);
    EXPECT_TRUE(s.waitForText(told, u"history starts empty"_s)) << s.readScreen(told).toStdString();
    s.keep(s.screenshot(), u"garbage-history-notice"_s);
    EXPECT_EQ(fileBytes(history + u".unreadable"_s), garbage);
    // The application's own alert, without a title bar of the window manager's (whose minimise
    // and maximise buttons openbox draws on any window it frames).
    EXPECT_EQ(s.frameExtents(notice), QMargins())
        << s.property(notice, u"_NET_FRAME_EXTENTS"_s).toStdString();
    // A terminal opened after it, moved right over it, takes the keyboard but does not hide it.
    const e2e::Terminal term = s.openTerminal(u"over the notice"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.run(u"wmctrl"_s, {u"-i"_s, u"-r"_s, term.window, u"-e"_s,
                        u"0,%1,%2,-1,-1"_s.arg(told.left() - 60).arg(told.top() - 60)});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.frameGeometry(term.window).intersects(told); }));
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.isAbove(notice, term.window); }))
        << s.property(QString(), u"_NET_CLIENT_LIST_STACKING"_s).toStdString();
    EXPECT_TRUE(s.waitForText(told, u"history starts empty"_s)) << s.readScreen(told).toStdString();
    s.keep(s.screenshot(), u"garbage-history-notice-over-terminal"_s);
    // Without a title bar it moves by its background: pressed beside the texts and dragged in
    // small steps, then in one move.
    const auto drag = [&](QPoint by, int steps) {
        const QRect from = s.geometry(notice);
        const QPoint at(from.left() + 10, from.center().y());
        s.run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y())});
        s.run(u"xdotool"_s, {u"mousedown"_s, u"1"_s});
        for (int i = 0; i < steps; ++i)
            s.run(u"xdotool"_s, {u"mousemove_relative"_s, u"--sync"_s, u"--"_s,
                                 QString::number(by.x() / steps), QString::number(by.y() / steps)});
        s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
        return e2e::Session::waitUntil([&] { return s.geometry(notice).topLeft() == from.topLeft() + by; });
    };
    EXPECT_TRUE(drag(QPoint(100, 50), 10))
        << "now at " << s.geometry(notice).x() << "," << s.geometry(notice).y();
    EXPECT_TRUE(drag(QPoint(-200, 100), 1))
        << "now at " << s.geometry(notice).x() << "," << s.geometry(notice).y();
    // A fast hand on a busy machine: press, move and release reach the application together.
    const QRect before = s.geometry(notice);
    const QPoint grip(before.left() + 10, before.center().y());
    s.dragInOneBurst(grip, grip + QPoint(150, -80));
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return s.geometry(notice).topLeft() == before.topLeft() + QPoint(150, -80);
    })) << "now at "
        << s.geometry(notice).x() << "," << s.geometry(notice).y();
    // Answered with the keyboard, as every question here: Return is its OK.
    ASSERT_TRUE(s.activate(notice));
    s.key(u"Return"_s);
    EXPECT_TRUE(s.waitForNoWindow(u"Quillmar"_s)) << "Return did not close the notice";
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
    ASSERT_TRUE(s.openCommandBar());
    s.type(u"Scratchpad"_s);
    ASSERT_TRUE(s.waitForText(s.geometry(s.window(u"Command bar"_s)), u"Quick notes"_s, 15000));
    s.key(u"Return"_s);
    const QString window = s.waitForWindow(u"Scratchpad"_s, 15000, e2e::Session::Title::startingWith);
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
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.isAbove(notice, welcome); }))
        << s.property(QString(), u"_NET_CLIENT_LIST_STACKING"_s).toStdString();
    // Seen on the screen: its words are not covered by the welcome (the bold headline, which
    // reads surely, where the small grey explanation may lose a letter to the reading).
    EXPECT_TRUE(s.waitForText(s.geometry(notice), u"Settings couldn't be read"_s))
        << s.readScreen(s.geometry(notice)).toStdString();
    s.keep(s.screenshot(), u"settings-reset-notice"_s);
    const QStringList kept = QDir(s.homePath(u".config/Quillmar"_s))
                                 .entryList({u"com.quillmar.app.plist.corrupt-*"_s}, QDir::Files);
    EXPECT_EQ(kept.size(), 1);
}

namespace {

/// Opens the settings window's backup page (one of the application's own, listed first) and
/// chooses `file` in its file dialog; `w` is the settings window.
void chooseBackup(e2e::Session& s, const QString& file, e2e::SettingsWindow& w) {
    w = e2e::openSettings(s);
    ASSERT_FALSE(w.id.isEmpty()) << "the settings window did not open";
    const QPoint page = s.waitForWord(w.list, u"Backup"_s);
    ASSERT_FALSE(page.isNull()) << s.readScreen(w.list).toStdString();
    s.click(page);
    const QPoint choose = s.waitForWord(w.inspector, u"Choose"_s);
    ASSERT_FALSE(choose.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(choose);
    ASSERT_FALSE(s.waitForWindow(u"Import settings"_s).isEmpty()) << "no file dialog";
    s.type(file);
    s.key(u"Return"_s);
}

}  // namespace

// A backup made on one home, restored through the settings window onto a fresh home where no
// shortcut or wheel was ever stored, brings both: after the relaunch the restored shortcut holds
// the restored wheel, and its slice types into the window in front.
TEST(E2EStores, ABackupRestoredOnAFreshHomeBringsItsShortcutsAndWheels) {
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    const Shortcut radialKeys{13, 0x1000 | 0x800, u"W"_s};  // Ctrl+Alt+W
    {
        DefaultsStore made(otherHome.filePath(u"com.quillmar.app.plist"_s));
        FeatureStore(made).set(FeatureID::radialMenu, true);
        ShortcutStore(made).set(radialKeys, ShortcutAction::radialMenu);
        RadialSlice typeA;
        typeA.kind = RadialSlice::Kind::keys;
        typeA.title = u"Type A"_s;
        typeA.keys = Shortcut{0, 0, u"A"_s};  // the A key, stored as its Mac key code
        RadialProfile wheel;
        wheel.name = u"Letters"_s;
        wheel.slices = {typeA, typeA, typeA, typeA};
        made.set(RadialStore::key, RadialCoding::encode({wheel}));
        made.set(u"radialMenu.mode"_s, u"hold"_s);
        ASSERT_EQ(SettingsBackupActions::exportFile(otherHome.filePath(u"backup.plist"_s), made, nullptr,
                                                    true, false)
                      .first,
                  u"Settings exported"_s);
    }

    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    e2e::SettingsWindow w;
    ASSERT_NO_FATAL_FAILURE(chooseBackup(s, otherHome.filePath(u"backup.plist"_s), w));
    // The preview lists the shortcuts and the wheels; its last row's buttons cancel or restore.
    ASSERT_TRUE(s.waitForText(w.inspector, u"Radial menu"_s)) << s.readScreen(w.inspector).toStdString();
    ASSERT_TRUE(s.waitForText(w.inspector, u"Shortcuts"_s)) << s.readScreen(w.inspector).toStdString();
    const QPoint cancel = s.waitForWord(w.inspector, u"Cancel"_s);
    ASSERT_FALSE(cancel.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(QPoint(w.inspector.right() - 110, cancel.y()));
    ASSERT_FALSE(s.waitForWord(QRect(0, 0, 1440, 900), u"Relaunch"_s).isNull()) << "no question";
    s.key(u"Return"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.appRunning(); }, 20000)) << "it did not relaunch";

    {
        DefaultsStore restored(s.settings().path());
        EXPECT_EQ(ShortcutStore(restored).shortcut(ShortcutAction::radialMenu), radialKeys);
        const std::vector<RadialProfile> wheels = RadialStore(restored).profiles();
        ASSERT_FALSE(wheels.empty());
        EXPECT_EQ(wheels.front().name, u"Letters"_s);
    }
    // The relaunched application: its wheel, held by its shortcut, types into the field.
    const e2e::TextField field = s.openTextField(u"after restore"_s);
    ASSERT_FALSE(field.window.isEmpty());
    const QPoint middle(720, 450);
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            s.activate(field.window);
            s.movePointer(middle);
            s.run(u"xdotool"_s, {u"keydown"_s, u"ctrl+alt+w"_s});
            const bool shown = !s.waitForWindow(u"Radial menu"_s, 5000).isEmpty();
            s.movePointer(middle + QPoint(0, -60));
            s.movePointer(middle + QPoint(0, -120));
            s.run(u"xdotool"_s, {u"keyup"_s, u"ctrl+alt+w"_s});
            return shown &&
                   e2e::Session::waitUntil([&] { return test::readText(field.file).contains(u'a'); }, 5000);
        },
        60000))
        << "the restored wheel did not type; the field holds \"" << test::readText(field.file).toStdString()
        << '"';
}

// A backup that holds one setting of a section, previewed on a fresh home: the section's other
// settings are at their defaults already, so the preview lists the one real change and no
// "back to default" for the rest.
TEST(E2EStores, ABackupsPreviewListsOnlyRealChanges) {
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    const QString backup = otherHome.filePath(u"partial.plist"_s);
    {
        DefaultsStore made(otherHome.filePath(u"com.quillmar.app.plist"_s));
        const CaptureSettings capture(made);
        made.set(u"capture.gif.fps"_s, qint64(20));
        ASSERT_EQ(SettingsBackupActions::exportFile(backup, made, nullptr, true, false).first,
                  u"Settings exported"_s);
        QFile file(backup);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        std::optional<QVariant> decoded = PlistCodec::decode(file.readAll());
        file.close();
        ASSERT_TRUE(decoded);
        QVariantMap root = decoded->toMap();
        root[u"settings"_s] = QVariantMap{{u"capture.gif.fps"_s, qint64(20)}};
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(*PlistCodec::encodeXml(root));
    }

    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    e2e::SettingsWindow w;
    ASSERT_NO_FATAL_FAILURE(chooseBackup(s, backup, w));
    ASSERT_TRUE(s.waitForText(w.inspector, u"Screenshots and recording"_s))
        << s.readScreen(w.inspector).toStdString();
    // The count heads the preview and its section (the old count was every capture setting).
    EXPECT_TRUE(s.waitForText(w.inspector, u"1 change"_s)) << s.readScreen(w.inspector).toStdString();
    const QString shown = s.readScreen(w.inspector);
    EXPECT_FALSE(shown.contains(QRegularExpression(u"\\d+ changes"_s))) << shown.toStdString();
}

// A backup whose switcher opens with the Super key and whose keep-awake minutes are far too many:
// the preview names the key as the rest of the app does, and lists the minutes as left out, not
// as a section of no changes.
TEST(E2EStores, ABackupsPreviewNamesKeysAsTheAppDoesAndListsWhatIsLeftOutApart) {
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    const QString backup = otherHome.filePath(u"keys.plist"_s);
    {
        DefaultsStore made(otherHome.filePath(u"com.quillmar.app.plist"_s));
        ASSERT_EQ(SettingsBackupActions::exportFile(backup, made, nullptr, true, false).first,
                  u"Settings exported"_s);
        QFile file(backup);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        std::optional<QVariant> decoded = PlistCodec::decode(file.readAll());
        file.close();
        ASSERT_TRUE(decoded);
        QVariantMap root = decoded->toMap();
        root[u"settings"_s] = QVariantMap{{u"windows.switcher.trigger"_s, u"command"_s},
                                          {u"keepAwake.clickMinutes"_s, qint64(99999)}};
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(*PlistCodec::encodeXml(root));
    }

    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    e2e::SettingsWindow w;
    ASSERT_NO_FATAL_FAILURE(chooseBackup(s, backup, w));
    ASSERT_TRUE(s.waitForText(w.inspector, u"Left out"_s)) << s.readScreen(w.inspector).toStdString();
    EXPECT_FALSE(s.readScreen(w.inspector).contains(u"Keep awake"_s))
        << s.readScreen(w.inspector).toStdString();
    EXPECT_FALSE(s.readScreen(w.inspector).contains(u"0 changes"_s))
        << s.readScreen(w.inspector).toStdString();
    const QPoint windows = s.waitForWord(w.inspector, u"dock"_s);
    ASSERT_FALSE(windows.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(windows);
    ASSERT_TRUE(s.waitForText(w.inspector, u"Super"_s)) << s.readScreen(w.inspector).toStdString();
    const QString shown = s.readScreen(w.inspector);
    EXPECT_TRUE(shown.contains(u"Alt"_s)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"command"_s)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"option"_s)) << shown.toStdString();
}

// Exporting the settings: the save dialog starts in the home folder, and a name typed without an
// extension is saved as a property list.
TEST(E2EStores, AnExportNamedWithoutAnExtensionIsSavedAsAPropertyListInTheHomeFolder) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.id.isEmpty()) << "the settings window did not open";
    const QPoint page = s.waitForWord(w.list, u"Backup"_s);
    ASSERT_FALSE(page.isNull()) << s.readScreen(w.list).toStdString();
    s.click(page);
    // The button stands in the row labelled "Export", in line with the "Choose a backup…" button.
    const QPoint exportRow = s.waitForWord(w.inspector, u"Export"_s);
    const QPoint choose = s.waitForWord(w.inspector, u"Choose"_s);
    ASSERT_FALSE(exportRow.isNull() || choose.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(QPoint(choose.x(), exportRow.y()));
    ASSERT_FALSE(s.waitForWindow(u"Export settings"_s).isEmpty()) << "no file dialog";
    s.key(u"ctrl+a"_s);
    s.type(u"backup"_s);
    s.key(u"Return"_s);
    const QString saved = s.homePath(u"backup.plist"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return QFileInfo::exists(saved); }, 15000))
        << QDir(s.homePath(QString())).entryList().join(u", "_s).toStdString();
    EXPECT_FALSE(QFileInfo::exists(s.homePath(u"backup"_s)));
    EXPECT_TRUE(PlistCodec::decode(fileBytes(saved)).has_value());
}

// A backup cut short (a copy that stopped halfway) is told as a damaged backup, not as a file of
// another kind.
TEST(E2EStores, ABackupCutShortIsToldAsDamaged) {
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    const QString backup = otherHome.filePath(u"cut.plist"_s);
    {
        DefaultsStore made(otherHome.filePath(u"com.quillmar.app.plist"_s));
        made.set(u"capture.gif.fps"_s, qint64(20));
        ASSERT_EQ(SettingsBackupActions::exportFile(backup, made, nullptr, true, false).first,
                  u"Settings exported"_s);
        QFile file(backup);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() / 2));
    }

    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    e2e::SettingsWindow w;
    ASSERT_NO_FATAL_FAILURE(chooseBackup(s, backup, w));
    // The message is a small line in its own padded row under the Choose button: read on its own,
    // OCR reads it whole (the card's footer starts some 60 px below the button's middle).
    const QPoint choose = s.waitForWord(w.inspector, u"Choose"_s);
    ASSERT_FALSE(choose.isNull()) << s.readScreen(w.inspector).toStdString();
    const QRect message(w.inspector.left(), choose.y() + 16, w.inspector.width(), 40);
    EXPECT_TRUE(s.waitForText(message, u"damaged"_s)) << s.readScreen(message).toStdString();
    EXPECT_FALSE(s.readScreen(message).contains(u"isn't a"_s)) << s.readScreen(message).toStdString();
}

// A hand-edited backup with damaged values, restored through the settings window: the application
// names what it leaves out and why, restores the rest, and after its relaunch runs on with the
// values it had for the damaged ones.
TEST(E2EStores, ADamagedBackupRestoresWhatFitsAndSaysWhatWasLeftOut) {
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    const QString backup = otherHome.filePath(u"damaged.plist"_s);
    const QByteArray damagedMixer = QByteArray(R"({"levels":{"org.x":50}})");
    {
        // A whole backup of another home, then edited by hand.
        DefaultsStore made(otherHome.filePath(u"com.quillmar.app.plist"_s));
        const CaptureSettings capture(made);  // its settings go into the backup, as the app's do
        made.set(u"capture.gif.fps"_s, qint64(20));
        ASSERT_EQ(SettingsBackupActions::exportFile(backup, made, nullptr, true, false).first,
                  u"Settings exported"_s);
        QFile file(backup);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        std::optional<QVariant> decoded = PlistCodec::decode(file.readAll());
        file.close();
        ASSERT_TRUE(decoded);
        QVariantMap root = decoded->toMap();
        QVariantMap settings = root.value(u"settings"_s).toMap();
        settings[u"capture.gif.fps"_s] = qint64(20);
        settings[u"capture.gif.width"_s] = qint64(1000000000);
        settings[u"island.tray"_s] = qint64(3);
        settings[u"mixer.store"_s] = damagedMixer;
        root[u"settings"_s] = settings;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(*PlistCodec::encodeXml(root));
    }

    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    e2e::SettingsWindow w;
    ASSERT_NO_FATAL_FAILURE(chooseBackup(s, backup, w));
    // The frame rate counts as a change although nothing has recorded in this run yet (the
    // capture settings were unknown then, and left out as "unknown setting").
    ASSERT_TRUE(s.waitForText(w.inspector, u"1 change"_s)) << s.readScreen(w.inspector).toStdString();
    const QPoint cancel = s.waitForWord(w.inspector, u"Cancel"_s);
    ASSERT_FALSE(cancel.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(QPoint(w.inspector.right() - 110, cancel.y()));
    ASSERT_FALSE(s.waitForWord(QRect(0, 0, 1440, 900), u"Relaunch"_s).isNull()) << "no question";
    s.key(u"Return"_s);
    const QString told = s.waitForWindow(u"Some settings were left out"_s);
    ASSERT_FALSE(told.isEmpty()) << "nothing said what was left out";
    const QRect box = s.geometry(told);
    EXPECT_TRUE(s.waitForText(box, u"gif.width (left out: out of range)"_s))
        << s.readScreen(box).toStdString();
    EXPECT_TRUE(s.waitForText(box, u"island.tray (left out: wrong type)"_s))
        << s.readScreen(box).toStdString();
    EXPECT_TRUE(s.waitForText(box, u"mixer.store"_s)) << s.readScreen(box).toStdString();
    // Plain words: the rest is restored, and a value too large is not blamed on the version.
    EXPECT_TRUE(s.waitForText(box, u"of the backup is restored"_s)) << s.readScreen(box).toStdString();
    EXPECT_FALSE(s.readScreen(box).contains(u"version"_s)) << s.readScreen(box).toStdString();
    s.activate(told);
    s.key(u"Return"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.appRunning(); }, 20000)) << "it did not relaunch";

    {
        DefaultsStore restored(s.settings().path());
        EXPECT_EQ(restored.integer(u"capture.gif.fps"_s), 20);
        EXPECT_FALSE(restored.contains(u"capture.gif.width"_s));
        EXPECT_FALSE(restored.contains(u"island.tray"_s));
        EXPECT_NE(restored.object(u"mixer.store"_s).toByteArray(), damagedMixer);
    }
    // The relaunched application answers its hot key.
    EXPECT_TRUE(s.openCommandBar()) << "the relaunched application did not open its bar";
}
