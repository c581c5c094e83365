#include "Features/Files/Shelf/ShelfStore.h"
#include "support/FullDisk.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

class ShelfStoreTest : public test::QuillmarTest {
protected:
    ShelfStore::Folders folders() {
        return {root() + u"/Shelf"_s, root() + u"/Shelf/Files"_s, root() + u"/Incoming"_s};
    }
    QString shelfFile() { return root() + u"/Shelf/shelf.json"_s; }
    std::unique_ptr<ShelfStore> open() {
        auto store = std::make_unique<ShelfStore>(folders());
        EXPECT_TRUE(test::waitUntil([&] { return store->isLoaded(); }));
        return store;
    }
    QString touch(const QString& path, const QByteArray& content = "x") {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        return path;
    }
    void writeShelf(const QByteArray& bytes) { touch(shelfFile(), bytes); }
    QStringList asideFiles() {
        return QDir(root() + u"/Shelf"_s).entryList({u"shelf-unreadable-*.json"_s}, QDir::Files);
    }
    test::StoreNotices notices;
};

// Damaged shelf files are kept aside, never saved over, and the user hears of it once.
TEST_F(ShelfStoreTest, DamagedFilesAreSetAside) {
    ShelfItem text;
    text.kind = ShelfItem::Kind::text;
    text.text = u"keep me"_s;
    const QByteArray oneGood = ShelfFile::encode({text});
    const QByteArray oneGoodOneBad = oneGood.chopped(1) + R"(,{"kind":"text"}])";
    struct Case {
        QByteArray bytes;
        int itemsKept;
    };
    const Case cases[] = {{"not json at all", 0}, {R"({"an":"object"})", 0}, {oneGoodOneBad, 1}};
    for (const Case& c : cases) {
        for (const QString& f : asideFiles()) QFile::remove(root() + u"/Shelf/"_s + f);
        writeShelf(c.bytes);
        auto store = open();
        EXPECT_EQ(int(store->items().size()), c.itemsKept) << c.bytes.toStdString();
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1) << c.bytes.toStdString();
        EXPECT_EQ(test::readText(root() + u"/Shelf/"_s + aside[0]).toUtf8(), c.bytes);
        const auto told = notices.setAside(ShelfStore::storeName);
        ASSERT_TRUE(told);
        EXPECT_TRUE(told->copy.endsWith(aside[0]));
        store->addText(u"new"_s);
        store->flush();
        // What is saved now holds what the shelf shows, the damaged copy stays aside.
        const auto saved = ShelfFile::decode(test::readText(shelfFile()).toUtf8());
        ASSERT_TRUE(saved);
        EXPECT_EQ(int(saved->items.size()), c.itemsKept + 1);
    }
}

// Something at the shelf file's place that cannot be read is moved aside, not replaced.
TEST_F(ShelfStoreTest, AnUnreadableFileIsNotOverwritten) {
    ASSERT_TRUE(QDir().mkpath(shelfFile()));
    touch(shelfFile() + u"/inside"_s, "kept");
    auto store = open();
    ASSERT_TRUE(notices.setAside(ShelfStore::storeName));
    const QString copy = notices.setAside(ShelfStore::storeName)->copy;
    EXPECT_EQ(test::readText(copy + u"/inside"_s), u"kept"_s);
    store->addText(u"new"_s);
    store->flush();
    EXPECT_TRUE(QFileInfo(shelfFile()).isFile());
}

TEST_F(ShelfStoreTest, LoadingRepairsAndDropsFileItems) {
    const QString kept = touch(root() + u"/docs/kept.txt"_s);
    const QString moved = touch(root() + u"/docs/before.txt"_s);
    const QString gone = touch(root() + u"/docs/gone.txt"_s);
    {
        auto store = open();
        EXPECT_EQ(store->addFiles({kept, moved, gone}), 3);
        store->addText(u"words"_s);
        store->addLink(u"https://example.com"_s, u"Example"_s);
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(store->items().begin(), store->items().begin() + 3,
                               [](const ShelfItem& i) { return i.bookmark.has_value(); });
        }));
        store->flush();
    }
    QDir().mkpath(root() + u"/docs/sub"_s);
    ASSERT_TRUE(QFile::rename(moved, root() + u"/docs/sub/after.txt"_s));
    ASSERT_TRUE(QFile::remove(gone));
    auto store = open();
    std::vector<QString> paths;
    for (const ShelfItem& i : store->items()) paths.push_back(i.path.value_or(i.text.value_or(QString())));
    EXPECT_EQ(paths, (std::vector<QString>{kept, root() + u"/docs/sub/after.txt"_s, u"words"_s,
                                           u"https://example.com"_s}));
    // The repaired list is saved again.
    store->drainForTesting();
    EXPECT_TRUE(test::waitUntil([&] { return test::readText(shelfFile()).contains(u"after.txt"_s); }, 4000));
}

TEST_F(ShelfStoreTest, AddingKeepsLimitsAndDuplicatesOut) {
    auto store = open();
    for (int i = 0; i < 199; ++i) store->addText(u"note %1"_s.arg(i));
    ASSERT_EQ(store->items().size(), 199u);
    const QString a = touch(root() + u"/a.txt"_s), b = touch(root() + u"/b.txt"_s),
                  c = touch(root() + u"/c.txt"_s);
    EXPECT_EQ(store->addFiles({a, b, c}), 1);
    EXPECT_EQ(store->items().back().path, a);
    store->addText(u"more"_s);
    store->addLink(u"https://x.org"_s, std::nullopt);
    store->addImageData("png", u"png"_s, std::nullopt);
    store->drainForTesting();
    EXPECT_EQ(store->items().size(), 200u);
    EXPECT_TRUE(QDir(folders().payload).isEmpty());

    store->remove({store->items().front().id});
    EXPECT_EQ(store->addFiles({root() + u"/x/../a.txt"_s}), 0) << "already there through ..";
    store->addText(u"  https://example.com/page  "_s);
    EXPECT_EQ(store->items().back().kind, ShelfItem::Kind::link);
    EXPECT_EQ(store->items().back().text, u"https://example.com/page"_s);
}

TEST_F(ShelfStoreTest, TextIsKeptAsGivenAndCut) {
    auto store = open();
    store->addText(u"  padded  "_s);
    store->addText(u"padded"_s);
    store->addText(u" \n\t "_s);
    ASSERT_EQ(store->items().size(), 2u);
    EXPECT_EQ(store->items()[0].text, u"  padded  "_s);
    store->addText(QString(500000, u'y'));
    EXPECT_EQ(store->items().back().text->size(), ShelfStore::kMaxTextLength);
}

TEST_F(ShelfStoreTest, ImagesGetFreeNamesInThePayload) {
    auto store = open();
    store->addImageData("one", u"png"_s, u"shot.jpeg"_s);
    store->addImageData("two", u"png"_s, u"shot.jpeg"_s);
    ASSERT_TRUE(test::waitUntil([&] { return store->items().size() == 2; }));
    EXPECT_EQ(QFileInfo(*store->items()[0].path).fileName(), u"shot.png"_s);
    EXPECT_EQ(QFileInfo(*store->items()[1].path).fileName(), u"shot 2.png"_s);
    EXPECT_TRUE(store->items()[0].isGenerated);
    EXPECT_EQ(test::readText(*store->items()[1].path), u"two"_s);
}

// Removing items deletes only the shelf's own copies, and never the user's files,
// even when a saved item claims to own a file elsewhere.
TEST_F(ShelfStoreTest, OnlyOwnCopiesAreEverDeleted) {
    const QString users = touch(root() + u"/mine/precious.txt"_s);
    ShelfItem forged;
    forged.kind = ShelfItem::Kind::file;
    forged.path = users;
    forged.isGenerated = true;
    writeShelf(ShelfFile::encode({forged}));
    auto store = open();
    ASSERT_EQ(store->items().size(), 1u);
    EXPECT_FALSE(store->ownsFile(users));
    EXPECT_FALSE(store->ownsFile(folders().payload + u"/../mine/precious.txt"_s));
    EXPECT_TRUE(store->ownsFile(folders().payload + u"/Image.png"_s));
    store->remove({store->items()[0].id});
    EXPECT_TRUE(QFileInfo::exists(users));
}

TEST_F(ShelfStoreTest, OrphansOlderThanAnHourAreSwept) {
    const QString old = touch(folders().payload + u"/old.png"_s);
    const QString young = touch(folders().payload + u"/young.png"_s);
    struct utimbuf times {};
    times.actime = times.modtime = time(nullptr) - 2 * 3600;
    ASSERT_EQ(::utime(QFile::encodeName(old).constData(), &times), 0);
    auto store = open();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(young));
}

TEST_F(ShelfStoreTest, SavesAreCoalescedAndPrivate) {
    auto store = open();
    for (int i = 0; i < 10; ++i) store->addText(u"t%1"_s.arg(i));
    EXPECT_FALSE(QFileInfo::exists(shelfFile()));
    store->flush();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(shelfFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folders().folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const QByteArray before = test::readText(shelfFile()).toUtf8();
    store->flush();
    EXPECT_EQ(test::readText(shelfFile()).toUtf8(), before);
}

TEST_F(ShelfStoreTest, AFullDiskKeepsTheOldFileAndTellsTheUser) {
    test::FullDisk disk(root() + u"/Shelf"_s);
    auto store = open();
    store->addText(u"first"_s);
    store->flush();
    const QByteArray saved = test::readText(shelfFile()).toUtf8();
    disk.fill();
    store->addText(u"second"_s);
    store->flush();
    EXPECT_TRUE(test::waitUntil([&] { return notices.unwritable(ShelfStore::storeName).has_value(); }));
    EXPECT_EQ(test::readText(shelfFile()).toUtf8(), saved);
    EXPECT_EQ(store->items().size(), 2u);
}

}  // namespace
}  // namespace quillmar
