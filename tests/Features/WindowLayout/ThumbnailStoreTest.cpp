#include "Features/WindowLayout/ThumbnailStore.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>

namespace quillmar {
namespace {

using namespace Qt::StringLiterals;

QImage opaque(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::gray);
    return image;
}

/// A store whose captures run on the calling thread with a manual clock; each
/// capture records what it was asked and answers with a fixed image (or slowness).
class ThumbnailStoreTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        store.setSynchronous(true);
        store.setAllowed([] { return true; });
        store.setClock([this] { return now; });
        store.setCapturer([this](const std::vector<uint32_t>& ids, const std::map<uint32_t, QSizeF>& sizes,
                                 double edge, const ThumbnailCapture::Deliver& deliver) {
            runs.push_back(ids);
            lastSizes = sizes;
            lastEdge = edge;
            if (slow) return true;
            for (uint32_t id : ids) deliver(id, opaque(64, 40));
            return false;
        });
    }
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        store.flushNow();
    }

    ThumbnailStore store;
    double now = 1000;
    bool slow = false;
    std::vector<std::vector<uint32_t>> runs;
    std::map<uint32_t, QSizeF> lastSizes;
    double lastEdge = 0;
};

TEST_F(ThumbnailStoreTest, QueuesOnlyRealUnqueuedNumbersAndSkipsShrunkEntries) {
    store.request(std::vector<uint32_t>{0xF0000000u, 0xF0000001u}, {}, 640);
    EXPECT_TRUE(runs.empty());

    WindowEntry shrunk;
    shrunk.id = 5;
    shrunk.isShrunk = true;
    WindowEntry normal;
    normal.id = 6;
    normal.frame = QRectF(0, 0, 300, 200);
    normal.element = std::make_shared<Platform::SimUIElement>();
    store.request({shrunk, normal}, 420);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], std::vector<uint32_t>{6});
    EXPECT_EQ(lastSizes.at(6), QSizeF(300, 200));
    EXPECT_EQ(lastEdge, 420);
    // While busy, a second request for the same number is queued once.
    store.request(std::vector<uint32_t>{7, 7, 6}, {}, 640);
    settle();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], (std::vector<uint32_t>{7, 6}));
    EXPECT_EQ(store.images().size(), 2u);
    EXPECT_EQ(store.images().at(6).deviceIndependentSize(), QSizeF(32, 20));
    EXPECT_DOUBLE_EQ(store.age(6), 0);
    now += 3;
    EXPECT_DOUBLE_EQ(store.age(6), 3);
    EXPECT_TRUE(std::isinf(store.age(99)));
}

TEST_F(ThumbnailStoreTest, SlowRunsBackOffAndANormalRunResetsThePause) {
    slow = true;
    store.request(std::vector<uint32_t>{1}, {}, 640);
    settle();
    EXPECT_DOUBLE_EQ(store.pausedUntil(), now + 30);
    EXPECT_DOUBLE_EQ(store.backoff(), 60);
    store.request(std::vector<uint32_t>{2}, {}, 640);
    EXPECT_EQ(runs.size(), 1u);  // ignored while paused
    for (double expected : {120.0, 240.0, 480.0, 600.0, 600.0}) {
        now = store.pausedUntil();
        store.request(std::vector<uint32_t>{1}, {}, 640);
        settle();
        EXPECT_DOUBLE_EQ(store.backoff(), expected);
    }
    slow = false;
    now = store.pausedUntil();
    store.request(std::vector<uint32_t>{1}, {}, 640);
    settle();
    EXPECT_DOUBLE_EQ(store.backoff(), 30);
    EXPECT_EQ(store.images().count(1), 1u);
}

TEST_F(ThumbnailStoreTest, KeepsTheNewest48AndPrunesAndPurges) {
    for (uint32_t id = 1; id <= 49; ++id) {
        store.request(std::vector<uint32_t>{id}, {}, 640);
        settle();
    }
    EXPECT_EQ(store.images().size(), 48u);
    EXPECT_EQ(store.images().count(1), 0u);
    EXPECT_TRUE(std::isinf(store.age(1)));
    store.prune({2, 3});
    EXPECT_EQ(store.images().size(), 2u);
    store.purge();
    EXPECT_TRUE(store.images().empty());
    store.request(std::vector<uint32_t>{9}, {}, 640);
    settle();
    EXPECT_EQ(store.images().size(), 1u);
}

TEST(ThumbnailCapture, RedrawScalesAndRejectsBlankImages) {
    EXPECT_EQ(ThumbnailCapture::redraw(opaque(4000, 1000), 640)->size(), QSize(640, 160));
    EXPECT_FALSE(ThumbnailCapture::redraw(opaque(3, 100), 640));
    QImage holes = opaque(100, 100);
    for (int x = 0; x < 100; ++x) {
        holes.setPixel(x, 0, 0), holes.setPixel(x, 1, 0);
        holes.setPixel(x, 98, 0), holes.setPixel(x, 99, 0);
    }
    EXPECT_FALSE(ThumbnailCapture::redraw(holes, 640));
    QImage oneHole = opaque(100, 100);
    for (int x = 0; x < 100; ++x) oneHole.setPixel(x, 0, 0), oneHole.setPixel(x, 1, 0);
    EXPECT_TRUE(ThumbnailCapture::redraw(oneHole, 640));
}

TEST(ThumbnailCapture, ReadsFullMemoryPressure) {
    const std::vector<std::pair<QByteArray, std::optional<double>>> cases{
        {"some avg10=1.00 avg60=0.50 avg300=0.10 total=10\nfull avg10=12.50 avg60=0.0 avg300=0.0 total=5\n",
         12.5},
        {"some avg10=1.00 avg60=0.50 avg300=0.10 total=10\n", std::nullopt},
        {"full avg10=nan avg60=0 avg300=0 total=0\n", std::nullopt},
        {"full avg10=250 avg60=0\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(memoryPressureFull(text), expected) << text.constData();
}

}  // namespace
}  // namespace quillmar
