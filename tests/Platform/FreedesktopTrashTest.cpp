#include "Platform/Housekeeping/HostHousekeeping.h"
#include "Platform/Workspace/FreedesktopTrash.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmar {
namespace {

/// The workspace's own Trash, as the host uses it.
class HostTrash : public Platform::SimWorkspace {
public:
    bool recycle(const QString& path, QString* error = nullptr, const QString& restoresTo = {}) override {
        return Workspace::recycle(path, error, restoresTo);
    }
};

/// A private home: the Trash lives under its data folder, the working folder is its own.
class FreedesktopTrashTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        m_data = qgetenv("XDG_DATA_HOME");
        m_cwd = QDir::currentPath();
        data = root() + QStringLiteral("/home/.local/share");
        work = root() + QStringLiteral("/work");
        QDir().mkpath(data);
        QDir().mkpath(work);
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        QDir::setCurrent(work);
    }
    void TearDown() override {
        QDir::setCurrent(m_cwd);
        qputenv("XDG_DATA_HOME", m_data);
        test::QuillmarTest::TearDown();
    }
    QString trash() const { return data + QStringLiteral("/Trash"); }
    QString file(const QString& name, const QByteArray& bytes = "x") const {
        const QString path = work + u'/' + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    /// Every path under the test's root, to see that nothing else changed.
    QStringList everything() const {
        QStringList out;
        QDirIterator it(root(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next();
        out.sort();
        return out;
    }

    QString data, work;
    QByteArray m_data;
    QString m_cwd;
};

TEST_F(FreedesktopTrashTest, AFileGoesToTheHomeTrashWithItsRecordUnderItsOddName) {
    HostTrash workspace;
    // Names the record has to carry intact.
    const QStringList names{QStringLiteral("plain.txt"), QStringLiteral("a b $x `y` \"q\" 100% \\ end.txt"),
                            QStringLiteral("-leading dash"), QStringLiteral("line\nbreak"),
                            QStringLiteral("\u200Fright-to-left.txt")};
    for (const QString& name : names) {
        const QString path = file(name);
        QString error;
        ASSERT_TRUE(workspace.recycle(path, &error)) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(QFileInfo::exists(trash() + QStringLiteral("/files/") + name));
        const QString record =
            test::readText(trash() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        ASSERT_TRUE(record.startsWith(QStringLiteral("[Trash Info]\nPath="))) << record.toStdString();
        const QString recorded = record.section(u'\n', 1, 1).mid(5);
        EXPECT_EQ(QUrl::fromPercentEncoding(recorded.toLatin1()), path);
        EXPECT_FALSE(recorded.contains(u'\n'));
        EXPECT_TRUE(record.section(u'\n', 2, 2).startsWith(QStringLiteral("DeletionDate=")));
    }
    // A second file of a name already in the Trash gets a name of its own there.
    const QString again = file(QStringLiteral("plain.txt"), "second");
    ASSERT_TRUE(workspace.recycle(again));
    EXPECT_EQ(test::readText(trash() + QStringLiteral("/files/plain.txt.2")), QStringLiteral("second"));
    EXPECT_TRUE(QFileInfo::exists(trash() + QStringLiteral("/info/plain.txt.2.trashinfo")));
    // An item set aside a moment ago is recorded where it stood.
    const QString aside = file(QStringLiteral("staging/App"));
    ASSERT_TRUE(workspace.recycle(aside, nullptr, work + QStringLiteral("/Applications/App")));
    EXPECT_TRUE(test::readText(trash() + QStringLiteral("/info/App.trashinfo"))
                    .contains(QStringLiteral("Path=") + work + QStringLiteral("/Applications/App\n")));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/files")))
        << "nothing is built in the working folder";
}

// A home Trash that is a file (or points elsewhere) is not the Trash: nothing moves,
// the reason is said, and no other folder is made to look like one.
TEST_F(FreedesktopTrashTest, ABrokenTrashFolderMovesNothingAndSaysWhy) {
    HostTrash workspace;
    const QString victim = file(QStringLiteral("recording.mp4"), "frames");
    for (int variant = 0; variant < 3; ++variant) {
        QFile::remove(trash());
        QDir(trash()).removeRecursively();
        if (variant == 0) {
            test::writeText(trash(), QStringLiteral("not a folder"));
        } else if (variant == 1) {
            ASSERT_TRUE(QFile::link(work + QStringLiteral("/recording.mp4"), trash()));
        } else {
            ASSERT_TRUE(QFile::link(root() + QStringLiteral("/nowhere"), trash()));
        }
        const QStringList before = everything();
        QString error;
        EXPECT_FALSE(workspace.recycle(victim, &error)) << variant;
        EXPECT_TRUE(error.contains(trash())) << error.toStdString();
        EXPECT_EQ(everything(), before) << "variant " << variant << ": nothing else changed";
        EXPECT_EQ(test::readText(victim), QStringLiteral("frames"));
    }
    // The Trash mended, the same file goes.
    QFile::remove(trash());
    EXPECT_TRUE(workspace.recycle(victim));
    EXPECT_TRUE(QFileInfo::exists(trash() + QStringLiteral("/files/recording.mp4")));
}

// Emptying deletes the items and their records and nothing they point at; what is
// measured before and after matches du.
TEST_F(FreedesktopTrashTest, EmptyingDeletesItemsAndRecordsButNothingOutside) {
    HostTrash workspace;
    const QString outside = file(QStringLiteral("keep/target.txt"), QByteArray(10000, 'k'));
    ASSERT_TRUE(workspace.recycle(file(QStringLiteral("big.bin"), QByteArray(300000, 'b'))));
    file(QStringLiteral("folder/inner/deep.txt"), QByteArray(7000, 'd'));
    const QString linked = file(QStringLiteral("hard.bin"), QByteArray(50000, 'h'));
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(),
                     QFile::encodeName(work + QStringLiteral("/hard2.bin")).constData()),
              0);
    ASSERT_TRUE(workspace.recycle(linked));
    ASSERT_TRUE(workspace.recycle(work + QStringLiteral("/hard2.bin")));
    ASSERT_TRUE(QFile::link(outside, work + QStringLiteral("/link-out")));
    ASSERT_TRUE(workspace.recycle(work + QStringLiteral("/link-out")));
    ASSERT_TRUE(workspace.recycle(work + QStringLiteral("/folder")));
    ::chmod(QFile::encodeName(trash() + QStringLiteral("/files/folder/inner")).constData(), 0500);

    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-sB1"), QStringLiteral("-c"),
                                    trash() + QStringLiteral("/files"), trash() + QStringLiteral("/info")});
    ASSERT_TRUE(du.waitForFinished(30000));
    const qint64 total = QString::fromUtf8(du.readAllStandardOutput())
                             .split(u'\n', Qt::SkipEmptyParts)
                             .last()
                             .section(u'\t', 0, 0)
                             .toLongLong();
    struct stat files {
    }, info{};
    ASSERT_EQ(::lstat(QFile::encodeName(trash() + QStringLiteral("/files")).constData(), &files), 0);
    ASSERT_EQ(::lstat(QFile::encodeName(trash() + QStringLiteral("/info")).constData(), &info), 0);
    const auto measured = Platform::FreedesktopTrash::measure({trash()});
    EXPECT_EQ(measured.items, 5);
    EXPECT_EQ(measured.bytes, total - (qint64(files.st_blocks) + qint64(info.st_blocks)) * 512)
        << "the folders' own blocks stay; each file counts once, as du counts it";

    const auto left = Platform::FreedesktopTrash::empty({trash()});
    EXPECT_EQ(left.items, 0);
    EXPECT_EQ(left.bytes, 0);
    EXPECT_TRUE(QDir(trash() + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(QDir(trash() + QStringLiteral("/info")).isEmpty());
    EXPECT_EQ(test::readText(outside), QString(10000, u'k')) << "a link's target is not the Trash's";

    // A file whose other name stays outside gives nothing back: only its record counts.
    ASSERT_EQ(::link(QFile::encodeName(outside).constData(),
                     QFile::encodeName(work + QStringLiteral("/outside-too.txt")).constData()),
              0);
    ASSERT_TRUE(workspace.recycle(work + QStringLiteral("/outside-too.txt")));
    struct stat record {};
    ASSERT_EQ(
        ::lstat(QFile::encodeName(trash() + QStringLiteral("/info/outside-too.txt.trashinfo")).constData(),
                &record),
        0);
    EXPECT_EQ(Platform::FreedesktopTrash::measure({trash()}).bytes, qint64(record.st_blocks) * 512);
}

// A name that is not UTF-8 is emptied like any other; an item that cannot be deleted keeps its
// record, so it can still be put back, and is counted as left.
TEST_F(FreedesktopTrashTest, EmptyingTakesOddBytesAndKeepsTheRecordOfWhatStays) {
    HostTrash workspace;
    ASSERT_TRUE(workspace.recycle(file(QStringLiteral("plain.txt"))));
    const QByteArray files = QFile::encodeName(trash() + QStringLiteral("/files"));
    const QByteArray info = QFile::encodeName(trash() + QStringLiteral("/info"));
    const QByteArray odd = "bad\xff\xfename.bin";
    for (const QByteArray& path : {files + '/' + odd, info + '/' + odd + ".trashinfo"}) {
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    EXPECT_EQ(Platform::FreedesktopTrash::measure({trash()}).items, 2);
    const auto left = Platform::FreedesktopTrash::empty({trash()});
    EXPECT_EQ(left.items, 0);
    EXPECT_TRUE(QDir(trash() + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(QDir(trash() + QStringLiteral("/info")).isEmpty());

    // An item even the owner cannot delete (immutable, where the file system offers that).
    ASSERT_TRUE(workspace.recycle(file(QStringLiteral("stuck/inner.txt")).section(u'/', 0, -2)));
    const QString stuck = trash() + QStringLiteral("/files/stuck");
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), stuck}) != 0)
        GTEST_SKIP() << "this file system cannot make a folder immutable";
    const auto cleanUp = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), stuck});
    });
    ASSERT_TRUE(workspace.recycle(file(QStringLiteral("loose.bin"), QByteArray(20000, 'l'))));
    const qint64 before = Platform::FreedesktopTrash::measure({trash()}).bytes;
    Platform::HostHousekeeping housekeeping(trash());
    const auto emptied = housekeeping.emptyTrash(housekeeping.trashSnapshot());
    EXPECT_FALSE(emptied.ok());
    EXPECT_EQ(emptied.left, 1);
    EXPECT_EQ(emptied.firstLeft, QStringLiteral("stuck")) << "named as it was before the Trash";
    EXPECT_EQ(emptied.freed, before - Platform::FreedesktopTrash::measure({trash()}).bytes);
    EXPECT_GE(emptied.freed, 20000);
    EXPECT_TRUE(QFileInfo::exists(stuck));
    EXPECT_TRUE(QFileInfo::exists(trash() + QStringLiteral("/info/stuck.trashinfo"))) << "its record went";
}

// The quick toggle's Empty Trash empties the user's Trash on a mounted volume too, not only the
// home one. /dev/shm stands for a mounted volume; another volume Trash of this user is left alone.
TEST_F(FreedesktopTrashTest, EmptyTrashReachesTheVolumesTrashToo) {
    const QString volume = QStringLiteral("/dev/shm/.Trash-") + QString::number(::getuid());
    if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable() || QFileInfo::exists(volume))
        GTEST_SKIP() << "no writable /dev/shm, or this user already keeps a Trash there";
    HostTrash workspace;
    ASSERT_TRUE(workspace.recycle(file(QStringLiteral("home.txt"))));
    ASSERT_TRUE(QDir().mkpath(volume + QStringLiteral("/files")));
    ASSERT_TRUE(QDir().mkpath(volume + QStringLiteral("/info")));
    ::chmod(QFile::encodeName(volume).constData(), 0700);
    const auto cleanUp = qScopeGuard([&] { QDir(volume).removeRecursively(); });
    QFile item(volume + QStringLiteral("/files/on-volume.txt"));
    ASSERT_TRUE(item.open(QIODevice::WriteOnly));
    item.write("v");
    item.close();
    const QStringList folders = Platform::FreedesktopTrash::folders();
    if (folders != QStringList{trash(), volume}) GTEST_SKIP() << "other Trash folders of this user exist";

    Platform::HostHousekeeping housekeeping;
    EXPECT_TRUE(housekeeping.emptyTrash(housekeeping.trashSnapshot()).ok());
    EXPECT_TRUE(QDir(trash() + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(QDir(volume + QStringLiteral("/files")).isEmpty()) << "the volume's Trash was left full";
}

// Emptying what was seen deletes those items and their records only: an item trashed later,
// and a new file that took the name of a seen one, stay with their records.
TEST_F(FreedesktopTrashTest, EmptyingWhatWasSeenLeavesWhatCameLater) {
    namespace Trash = Platform::FreedesktopTrash;
    ASSERT_TRUE(Trash::moveToTrash(file(QStringLiteral("seen.txt"), QByteArray(9000, 's'))));
    ASSERT_TRUE(Trash::moveToTrash(
        file(QStringLiteral("Old folder/inside.bin"), QByteArray(9000, 'f')).section(u'/', 0, -2)));
    ASSERT_TRUE(Trash::moveToTrash(file(QStringLiteral("renamed.txt"))));
    const std::vector<Trash::Entry> seen = Trash::entries({trash()});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(Trash::measureEntries(seen).items, 3);
    EXPECT_EQ(Trash::measureEntries(seen).bytes, Trash::measure({trash()}).bytes);

    ASSERT_TRUE(Trash::moveToTrash(file(QStringLiteral("later.txt"))));
    // The seen "renamed.txt" goes and another file is trashed under its name (made first, so
    // that it cannot take the seen one's inode).
    const QString another = file(QStringLiteral("renamed.txt"), "another file");
    ASSERT_TRUE(QFile::remove(trash() + QStringLiteral("/files/renamed.txt")));
    ASSERT_TRUE(QFile::remove(trash() + QStringLiteral("/info/renamed.txt.trashinfo")));
    ASSERT_TRUE(Trash::moveToTrash(another));
    EXPECT_EQ(Trash::measureEntries(seen).items, 2) << "the new file is not the one seen";

    const Trash::Contents left = Trash::emptyEntries(seen);
    EXPECT_EQ(left.items, 0);
    for (const QString& gone : {QStringLiteral("seen.txt"), QStringLiteral("Old folder")}) {
        EXPECT_FALSE(QFileInfo::exists(trash() + QStringLiteral("/files/") + gone)) << gone.toStdString();
        EXPECT_FALSE(
            QFileInfo::exists(trash() + QStringLiteral("/info/") + gone + QStringLiteral(".trashinfo")));
    }
    for (const QString& kept : {QStringLiteral("later.txt"), QStringLiteral("renamed.txt")}) {
        EXPECT_TRUE(QFileInfo::exists(trash() + QStringLiteral("/files/") + kept)) << kept.toStdString();
        EXPECT_TRUE(
            QFileInfo::exists(trash() + QStringLiteral("/info/") + kept + QStringLiteral(".trashinfo")));
    }
    EXPECT_EQ(test::readText(trash() + QStringLiteral("/files/renamed.txt")), QStringLiteral("another file"));
}

// The panel's Empty Trash lists the Trash when it asks and deletes only that on the answer.
TEST_F(FreedesktopTrashTest, EmptyTrashDeletesWhatItListedWhenItAsked) {
    namespace Trash = Platform::FreedesktopTrash;
    ASSERT_TRUE(Trash::moveToTrash(file(QStringLiteral("asked.bin"), QByteArray(20000, 'a'))));
    Platform::HostHousekeeping housekeeping(trash());
    const auto snapshot = housekeeping.trashSnapshot();
    EXPECT_EQ(snapshot.items, 1);
    EXPECT_GE(snapshot.bytes, 20000);
    ASSERT_TRUE(Trash::moveToTrash(file(QStringLiteral("meanwhile.txt"))));

    const auto emptied = housekeeping.emptyTrash(snapshot);
    EXPECT_TRUE(emptied.ok());
    EXPECT_EQ(emptied.freed, snapshot.bytes);
    EXPECT_FALSE(QFileInfo::exists(trash() + QStringLiteral("/files/asked.bin")));
    EXPECT_TRUE(QFileInfo::exists(trash() + QStringLiteral("/files/meanwhile.txt")));
    EXPECT_TRUE(QFileInfo::exists(trash() + QStringLiteral("/info/meanwhile.txt.trashinfo")));
}

}  // namespace
}  // namespace quillmar
