#include "Base/AtomicFile.h"
#include "support/FullDisk.h"
#include "support/QuillmarTest.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace quillmar;

namespace {

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class AtomicFileTest : public test::QuillmarTest {};

TEST_F(AtomicFileTest, AFullDiskLeavesTheOldFileByteForByteAndSaysWhy) {
    test::FullDisk disk(root() + QStringLiteral("/disk"));
    const QString path = disk.path() + QStringLiteral("/store.json");
    const QByteArray old = QByteArray(3000, 'o');
    ASSERT_TRUE(AtomicFile::write(path, old));
    disk.fill();
    // Small payloads too: a buffered writer loses its out-of-space error at the final flush.
    for (const QByteArray& next : {QByteArray("{}"), QByteArray(10000, 'n')}) {
        for (const bool verify : {false, true}) {
            QString error;
            EXPECT_FALSE(verify ? AtomicFile::writeVerified(path, next, &error)
                                : AtomicFile::write(path, next, &error));
            EXPECT_EQ(error, QStringLiteral("the disk is full"));
            EXPECT_EQ(contents(path), old);
        }
    }
    // Nothing half-written is left beside it.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("store")),
              QStringList{QStringLiteral("store.json")});
    disk.free();
    ASSERT_TRUE(AtomicFile::writeVerified(path, "{}"));
    EXPECT_EQ(contents(path), QByteArray("{}"));
}

TEST_F(AtomicFileTest, WritesPrivateFilesInPrivateFoldersAndFollowsALink) {
    const QString path = root() + QStringLiteral("/a/b/file");
    ASSERT_TRUE(AtomicFile::write(path, "one"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(root() + QStringLiteral("/a")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A settings file kept elsewhere through a link stays there, and the link stays a link.
    const QString link = root() + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_TRUE(AtomicFile::write(link, "two"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(path), QByteArray("two"));
}

TEST_F(AtomicFileTest, AFolderThatCannotExistIsReportedAndNothingIsWritten) {
    ASSERT_TRUE(AtomicFile::write(root() + QStringLiteral("/plain"), "x"));
    QString error;
    EXPECT_FALSE(AtomicFile::write(root() + QStringLiteral("/plain/inside/file"), "y", &error));
    EXPECT_EQ(error, QStringLiteral("something else is in the way of its folder"));
    // A folder where the file should be.
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/dir")));
    EXPECT_FALSE(AtomicFile::write(root() + QStringLiteral("/dir"), "z", &error));
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/dir")).isDir());
    EXPECT_FALSE(error.isEmpty());
}
