#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/Pin/PinWindows.h"
#include "Features/Capture/Recents/RecentCaptures.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTimeZone>

using namespace quillmar;
using Entry = RecentCaptures::Entry;

namespace {

class RecentCapturesTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        folder = root() + QStringLiteral("/Recent Captures");
    }

    std::unique_ptr<RecentCaptures> makeStore() { return std::make_unique<RecentCaptures>(folder); }

    /// An image item of `size` pixels, filled with a colour that tells items apart.
    CaptureItem* imageItem(const QString& name, QSize size = {40, 30}, double scale = 2) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv(int(qHash(name) % 360), 200, 200));
        return new CaptureItem(CaptureItem::Content::fromImage(image, scale), CaptureMode::area, std::nullopt,
                               name, &owner);
    }

    /// Adds an item and waits until its entry is in the store.
    Entry addImage(RecentCaptures& store, const QString& name) {
        CaptureItem* item = imageItem(name);
        store.add(item);
        EXPECT_TRUE(test::waitUntil(
            [&] { return !store.entries().empty() && store.entries().front().name == name; }));
        return store.entries().front();
    }

    QString writeFile(const QString& path, const QByteArray& bytes = "x") {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString folder;
    QObject owner;
};

}  // namespace

TEST_F(RecentCapturesTest, KeepsTwelveNewestAndDeletesOnlyItsOwnFiles) {
    auto store = makeStore();
    const QString video = writeFile(root() + QStringLiteral("/Recordings/clip.mp4"));
    auto* recording = new CaptureItem(CaptureItem::Content::fromVideo(video), CaptureMode::record,
                                      std::nullopt, QStringLiteral("Clip"), &owner);
    store->add(recording);
    ASSERT_EQ(store->entries().size(), 1u);  // a recording goes in at once
    EXPECT_EQ(store->entries().front(), (Entry{store->entries().front().id, recording->createdAt(),
                                               QStringLiteral("Clip"), true, 1.0, video}));

    std::vector<Entry> images;
    for (int i = 0; i < 12; ++i) images.push_back(addImage(*store, QStringLiteral("Shot %1").arg(i)));
    ASSERT_EQ(store->entries().size(), 12u);
    // The thirteenth capture pushed the recording out; its file stays.
    EXPECT_TRUE(QFileInfo::exists(video));
    EXPECT_EQ(store->entries().back().name, QStringLiteral("Shot 0"));

    addImage(*store, QStringLiteral("Shot 12"));
    store->drain();
    EXPECT_EQ(store->entries().back().name, QStringLiteral("Shot 1"));
    EXPECT_FALSE(QFileInfo::exists(images[0].path));
    EXPECT_FALSE(store->poster(images[0].id));
    EXPECT_TRUE(QFileInfo::exists(images[1].path));

    // Each image is a PNG named by its id, at 72 × scale dots per inch.
    const Entry newest = store->entries().front();
    EXPECT_EQ(QFileInfo(newest.path).fileName(), newest.id.toString(QUuid::WithoutBraces).toUpper() + ".png");
    QImageReader reader(newest.path);
    EXPECT_EQ(reader.format(), "png");
    EXPECT_NEAR(reader.read().dotsPerMeterX() * 0.0254, 144, 1);

    // Clearing deletes the images and leaves no entries on disk either.
    store->clear();
    store->drain();
    EXPECT_TRUE(store->entries().empty());
    EXPECT_FALSE(QFileInfo::exists(newest.path));
    EXPECT_TRUE(makeStore()->entries().empty());
}

// A recording's poster stays only for its tile and drag image: at the size of a poster read
// from its file, its size in points unchanged; a picture's poster, which its editor reopens
// with, stays whole.
TEST_F(RecentCapturesTest, ARecordingsPosterIsKeptAtTheSizeATileNeeds) {
    struct Case {
        bool video;
        QSize pixels;
        double ratio;
        QSize kept;
    };
    const Case cases[] = {
        {true, {720, 450}, 0.5, {480, 300}},    // a 1440 × 900 recording
        {true, {720, 405}, 0.375, {480, 270}},  // a 1920 × 1080 one
        {true, {300, 200}, 1, {300, 200}},      // an area smaller than a poster
        {false, {720, 450}, 0.5, {720, 450}},   // a picture
    };
    auto store = makeStore();
    const QString video = writeFile(root() + QStringLiteral("/Recordings/clip.mp4"));
    for (const Case& c : cases) {
        const QString name = QStringLiteral("%1 x %2 %3")
                                 .arg(c.pixels.width())
                                 .arg(c.pixels.height())
                                 .arg(c.video ? QStringLiteral("recording") : QStringLiteral("picture"));
        SCOPED_TRACE(name.toStdString());
        CaptureItem* item = c.video ? new CaptureItem(CaptureItem::Content::fromVideo(video),
                                                      CaptureMode::record, std::nullopt, name, &owner)
                                    : imageItem(name, c.pixels * 2);
        QPixmap poster(c.pixels);
        poster.fill(Qt::darkCyan);
        poster.setDevicePixelRatio(c.ratio);
        item->setPoster(poster);
        store->add(item);
        std::optional<QUuid> id;
        ASSERT_TRUE(test::waitUntil([&] {
            for (const Entry& e : store->entries())
                if (e.name == name) id = e.id;
            return id.has_value();
        }));
        const std::optional<QPixmap> kept = store->poster(*id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->size(), c.kept);
        const QSizeF points = QSizeF(kept->size()) / kept->devicePixelRatio();
        EXPECT_NEAR(points.width(), c.pixels.width() / c.ratio, 0.01);
        EXPECT_NEAR(points.height(), c.pixels.height() / c.ratio, 2);
        EXPECT_EQ(kept->toImage().pixelColor(kept->width() / 2, kept->height() / 2), QColor(Qt::darkCyan));
    }
}

TEST_F(RecentCapturesTest, IndexFormat) {
    const Entry entry{QUuid::fromString(QStringLiteral("{6f1c2a3b-0d4e-4f50-8a61-b72c83d94e05}")),
                      QDateTime::fromSecsSinceEpoch(978307200 + 100, QTimeZone::utc()).addMSecs(500),
                      QStringLiteral("Shot \"1\""),
                      false,
                      2,
                      QStringLiteral("/home/u/Recent Captures/A.png")};
    const QByteArray bytes = RecentCaptures::encodeIndex({entry});
    EXPECT_EQ(bytes,
              QByteArray(R"([{"id":"6F1C2A3B-0D4E-4F50-8A61-B72C83D94E05","date":100.5,"name":"Shot \"1\"",)"
                         R"("isVideo":false,"scale":2.0,"path":"\/home\/u\/Recent Captures\/A.png"}])"));
    EXPECT_EQ(RecentCaptures::decodeIndex(bytes), std::vector<Entry>{entry});
    EXPECT_EQ(RecentCaptures::decodeIndex("{}"), std::nullopt);
    EXPECT_EQ(RecentCaptures::decodeIndex("not json"), std::nullopt);
}

TEST_F(RecentCapturesTest, LoadingSkipsBadElementsAndMissingFiles) {
    const QString kept = writeFile(folder + QStringLiteral("/6F1C2A3B-0D4E-4F50-8A61-B72C83D94E05.png"));
    const QString gone = folder + QStringLiteral("/11111111-2222-3333-4444-555555555555.png");
    const QByteArray good =
        R"({"id":"6F1C2A3B-0D4E-4F50-8A61-B72C83D94E05","date":1,"name":"Kept","isVideo":false,"scale":1,"path":")" +
        kept.toUtf8() + R"("})";
    const QByteArray missingFile =
        R"({"id":"11111111-2222-3333-4444-555555555555","date":2,"name":"Gone","isVideo":false,"scale":1,"path":")" +
        gone.toUtf8() + R"("})";
    struct Case {
        const char* what;
        QByteArray bad;
    };
    const Case cases[] = {
        {"missing scale",
         R"({"id":"A1111111-2222-3333-4444-555555555555","date":1,"name":"x","isVideo":false,"path":"/p"})"},
        {"mistyped flag",
         R"({"id":"A1111111-2222-3333-4444-555555555555","date":1,"name":"x","isVideo":"no","scale":1,"path":"/p"})"},
        {"not an id", R"({"id":"nope","date":1,"name":"x","isVideo":false,"scale":1,"path":"/p"})"},
        {"not an object", "42"},
    };
    for (const Case& c : cases) {
        writeFile(folder + QStringLiteral("/index.json"), "[" + c.bad + "," + missingFile + "," + good + "]");
        auto store = makeStore();
        ASSERT_EQ(store->entries().size(), 1u) << c.what;
        EXPECT_EQ(store->entries().front().name, QStringLiteral("Kept")) << c.what;
    }
    // The index keeps the missing entry until the next change is saved.
    QFile index(folder + QStringLiteral("/index.json"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_TRUE(index.readAll().contains("Gone"));
}

TEST_F(RecentCapturesTest, AnUnreadableIndexIsMovedAsideAndTold) {
    for (const QByteArray& damaged : {QByteArray("{not json"), QByteArray(R"({"id":1})")}) {
        test::StoreNotices notices;
        QDir(folder).removeRecursively();
        const QString index = writeFile(folder + QStringLiteral("/index.json"), damaged);
        auto store = makeStore();
        EXPECT_TRUE(store->entries().empty());
        EXPECT_FALSE(QFileInfo::exists(index));
        QFile aside(index + QStringLiteral(".unreadable"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), damaged);
        const auto told = notices.setAside(RecentCaptures::storeName);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->copy, index + QStringLiteral(".unreadable"));
    }
}

TEST_F(RecentCapturesTest, AnIndexCannotMakeTheStoreDeleteOtherFiles) {
    const QString outside =
        writeFile(root() + QStringLiteral("/Documents/6F1C2A3B-0D4E-4F50-8A61-B72C83D94E05.png"));
    const QString index = folder + QStringLiteral("/index.json");
    const QString own = folder + QStringLiteral("/11111111-2222-3333-4444-555555555555.png");
    struct Case {
        QString path;
        bool owned;
    };
    const Case cases[] = {
        {own, true},
        {outside, false},
        {folder + QStringLiteral("/../Documents/6F1C2A3B-0D4E-4F50-8A61-B72C83D94E05.png"), false},
        {index, false},
        {folder + QStringLiteral("/notes.png"), false},
        {QStringLiteral("11111111-2222-3333-4444-555555555555.png"), false},
    };
    auto store = makeStore();
    for (const Case& c : cases) EXPECT_EQ(store->ownsFile(c.path), c.owned) << c.path.toStdString();

    // A tampered index points an image entry at a file elsewhere and at the index.
    writeFile(
        index,
        "[{\"id\":\"6F1C2A3B-0D4E-4F50-8A61-B72C83D94E05\",\"date\":1,\"name\":\"a\",\"isVideo\":false,"
        "\"scale\":1,\"path\":\"" +
            outside.toUtf8() +
            "\"},"
            "{\"id\":\"7F1C2A3B-0D4E-4F50-8A61-B72C83D94E05\",\"date\":1,\"name\":\"b\",\"isVideo\":false,"
            "\"scale\":1,\"path\":\"" +
            index.toUtf8() + "\"}]");
    store = makeStore();
    ASSERT_EQ(store->entries().size(), 2u);
    store->remove(store->entries().front().id);
    store->clear();
    store->drain();
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(store->entries().empty());
}

TEST_F(RecentCapturesTest, UpdateRewritesOnlyALinkedLiveEntry) {
    auto store = makeStore();
    CaptureItem* item = imageItem(QStringLiteral("Edited"), {40, 30});
    store->add(item);
    // Still being written: the update finds no entry and does nothing.
    QImage edit(60, 20, QImage::Format_ARGB32);
    edit.fill(Qt::red);
    item->update(edit, 2);
    store->update(item);
    ASSERT_TRUE(test::waitUntil([&] { return store->entries().size() == 1; }));
    store->drain();
    const Entry entry = store->entries().front();
    EXPECT_EQ(QImageReader(entry.path).size(), QSize(40, 30));

    store->update(item);
    store->drain();
    EXPECT_EQ(QImageReader(entry.path).size(), QSize(60, 20));
    EXPECT_EQ(store->entries().front(), entry);  // date, name and scale unchanged

    CaptureItem* stranger = imageItem(QStringLiteral("Stranger"));
    store->update(stranger);
    store->remove(entry.id);
    store->update(item);
    store->drain();
    EXPECT_FALSE(QFileInfo::exists(entry.path));
}

TEST_F(RecentCapturesTest, RemovingAnUnknownIdWritesNothing) {
    auto store = makeStore();
    store->remove(QUuid::createUuid());
    store->drain();
    EXPECT_FALSE(QFileInfo::exists(store->indexPath()));
}

TEST_F(RecentCapturesTest, PostersFromFiles) {
    struct Case {
        QSize file;
        QSize pixels;
        QSizeF points;
    };
    const Case cases[] = {{{2000, 1000}, {480, 240}, {240, 120}}, {{301, 201}, {301, 201}, {150, 100}}};
    auto store = makeStore();
    for (const Case& c : cases) {
        QImage image(c.file, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = folder + QStringLiteral("/%1.png").arg(c.file.width());
        QDir().mkpath(folder);
        ASSERT_TRUE(image.save(path));
        const Entry entry{
            QUuid::createUuid(), QDateTime::currentDateTime(), QStringLiteral("p"), false, 1, path};
        std::optional<QPixmap> poster;
        bool done = false;
        store->loadPoster(entry, &owner, [&](std::optional<QPixmap> p) {
            poster = p;
            done = true;
        });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
        ASSERT_TRUE(poster);
        EXPECT_EQ(poster->size(), c.pixels);
        // One pixel ratio for both sides: the width is exact, the height within a point.
        const QSizeF points = QSizeF(poster->size()) / poster->devicePixelRatio();
        EXPECT_DOUBLE_EQ(points.width(), c.points.width());
        EXPECT_NEAR(points.height(), c.points.height(), 1);
        EXPECT_TRUE(store->poster(entry.id));  // cached
    }
    // An unreadable file gives nothing and caches nothing.
    const Entry broken{QUuid::createUuid(),
                       QDateTime::currentDateTime(),
                       QStringLiteral("b"),
                       false,
                       1,
                       writeFile(folder + QStringLiteral("/broken.png"), "not a png")};
    bool answered = false;
    store->loadPoster(broken, &owner, [&](std::optional<QPixmap> p) {
        EXPECT_FALSE(p);
        answered = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_FALSE(store->poster(broken.id));
}

TEST_F(RecentCapturesTest, PinningTakesImagesOnly) {
    auto store = makeStore();
    const Entry image = addImage(*store, QStringLiteral("Pinned"));
    const QString video = writeFile(root() + QStringLiteral("/v.mp4"));
    const Entry recording{
        QUuid::createUuid(), QDateTime::currentDateTime(), QStringLiteral("v"), true, 1, video};
    const size_t before = PinWindows::shared().pins().size();
    store->pin(recording);
    store->pin(image);
    ASSERT_TRUE(test::waitUntil([&] { return PinWindows::shared().pins().size() == before + 1; }));
    PinPanel* pin = PinWindows::shared().pins().back();
    EXPECT_EQ(pin->name(), QStringLiteral("Pinned"));
    EXPECT_EQ(pin->scale(), 2);
    PinWindows::shared().closeAll();
}
