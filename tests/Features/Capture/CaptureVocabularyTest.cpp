#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/CaptureModels.h"
#include "Features/Capture/FilenamePattern.h"
#include "Platform/ScreenCapture/SimScreenCapture.h"
#include "support/QuillmarTest.h"

#include <QTimeZone>

using namespace quillmar;

namespace {

TEST(CaptureVocabulary, RawValuesAreExactAndRoundTrip) {
    for (CaptureMode mode : allCaptureModes) EXPECT_EQ(captureModeFromRaw(rawValue(mode)), mode);
    for (ImageFormat format : allImageFormats) EXPECT_EQ(imageFormatFromRaw(rawValue(format)), format);
    for (ScreenCorner corner : allScreenCorners) EXPECT_EQ(screenCornerFromRaw(rawValue(corner)), corner);
    EXPECT_EQ(captureModeFromRaw(QStringLiteral("Area")), std::nullopt);
    EXPECT_EQ(imageFormatFromRaw(QStringLiteral("jpg")), std::nullopt);
    EXPECT_EQ(screenCornerFromRaw(QStringLiteral("bottomright")), std::nullopt);
}

TEST(CaptureVocabulary, FormatAndCornerTables) {
    struct Row {
        ImageFormat format;
        const char* raw;
        const char* title;
        const char* ext;
        bool lossy;
    };
    for (const Row& r : {Row{ImageFormat::png, "png", "PNG", "png", false},
                         Row{ImageFormat::jpeg, "jpeg", "JPEG", "jpg", true},
                         Row{ImageFormat::heic, "heic", "HEIC", "heic", true},
                         Row{ImageFormat::tiff, "tiff", "TIFF", "tiff", false}}) {
        EXPECT_EQ(rawValue(r.format), QLatin1String(r.raw));
        EXPECT_EQ(title(r.format), QLatin1String(r.title));
        EXPECT_EQ(fileExtension(r.format), QLatin1String(r.ext));
        EXPECT_EQ(isLossy(r.format), r.lossy);
    }
    EXPECT_EQ(std::vector<ImageFormat>(screenshotFormats.begin(), screenshotFormats.end()),
              (std::vector<ImageFormat>{ImageFormat::png, ImageFormat::jpeg, ImageFormat::heic}));
    EXPECT_EQ(title(ScreenCorner::topLeft), QStringLiteral("Top left"));
    EXPECT_TRUE(isRight(ScreenCorner::topRight) && isTop(ScreenCorner::topRight));
    EXPECT_FALSE(isRight(ScreenCorner::bottomLeft) || isTop(ScreenCorner::bottomLeft));
    // dragsArea / highlightsWindows, in case order.
    const bool drags[] = {true, false, false, true, true, true, false};
    const bool highlights[] = {false, true, false, false, true, false, false};
    for (size_t i = 0; i < allCaptureModes.size(); ++i) {
        EXPECT_EQ(dragsArea(allCaptureModes[i]), drags[i]) << i;
        EXPECT_EQ(highlightsWindows(allCaptureModes[i]), highlights[i]) << i;
    }
}

TEST(CaptureVocabulary, ResizeHandleHitIsASquareTestInCaseOrder) {
    const QRectF r(10, 20, 100, 50);
    struct Row {
        QPointF point;
        std::optional<ResizeHandle> expected;
    };
    for (const Row& row : {Row{{17, 27}, ResizeHandle::minXminY},  // exactly the radius away on both axes
                           Row{{17.01, 27}, std::nullopt}, Row{{60, 20}, ResizeHandle::midXminY},
                           Row{{110, 45}, ResizeHandle::maxXmidY}, Row{{110, 70}, ResizeHandle::maxXmaxY},
                           Row{{60, 70}, ResizeHandle::midXmaxY}, Row{{10, 45}, ResizeHandle::minXmidY},
                           Row{{60, 45}, std::nullopt}})
        EXPECT_EQ(ResizeHandles::hit(row.point, r, 7), row.expected) << row.point.x() << "," << row.point.y();
    // A rectangle of zero size: every handle on one point, the first wins.
    EXPECT_EQ(ResizeHandles::hit({3, 3}, QRectF(0, 0, 0, 0), 7), ResizeHandle::minXminY);
}

TEST(CaptureVocabulary, Geometry) {
    EXPECT_EQ(ScreenGeometry::keep({-50, 10, 500, 20}, {0, 0, 300, 200}), QRectF(0, 10, 300, 20));
    EXPECT_EQ(ScreenGeometry::keep({10, 10, 50, 50}, {0, 0, 300, 200}), QRectF(10, 10, 50, 50));
    EXPECT_EQ(ScreenGeometry::keep({280, 190, 50, 50}, {0, 0, 300, 200}), QRectF(250, 150, 50, 50));
    const QRect p = ScreenGeometry::pixelRect({10.25, 0, 10.5, 5}, 100, 2);
    EXPECT_EQ(p.x(), 21);
    EXPECT_EQ(p.width(), 21);
    EXPECT_EQ(p.y(), 190);
}

TEST(CaptureVocabulary, DecorationsAreDroppedOnlyWhenEvenlyAround) {
    const ScreenWindow titled{1, QRectF(100, 100, 400, 300), 10, QStringLiteral("App"),
                              QStringLiteral("Doc")};
    auto around = [](double l, double t, double r, double b) {
        return ScreenWindow{2, QRectF(100 - l, 100 - t, 400 + l + r, 300 + t + b), 20, {}, {}};
    };
    struct Row {
        ScreenWindow frame;
        bool dropped;
    };
    for (const Row& row :
         {Row{around(8, 8, 8, 8), true}, Row{around(8, 8, 8, 9), true}, Row{around(8, 8, 8, 10), false},
          Row{around(0.5, 0.5, 0.5, 0.5), false}, Row{around(40, 40, 40, 40), false}}) {
        const auto kept = WindowFilter::removingDecorations({titled, row.frame});
        EXPECT_EQ(kept.size(), row.dropped ? 1u : 2u) << row.frame.frame.width();
    }
    ScreenWindow samePid = around(8, 8, 8, 8);
    samePid.pid = titled.pid;
    EXPECT_EQ(WindowFilter::removingDecorations({titled, samePid}).size(), 2u);
    // Behind the titled window (the next entry) counts too.
    EXPECT_EQ(WindowFilter::removingDecorations({around(8, 8, 8, 8), titled}),
              std::vector<ScreenWindow>{titled});
    EXPECT_TRUE(WindowFilter::removingDecorations({}).empty());
    EXPECT_EQ(WindowFilter::removingDecorations({around(8, 8, 8, 8)}).size(), 1u);
}

QDateTime at(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

TEST(FilenamePatternTest, RendersTokens) {
    const QDateTime date = at(2026, 11, 4, 10, 42, 13);
    struct Row {
        const char* pattern;
        std::optional<QString> app;
        qint64 counter;
        const char* expected;
    };
    for (const Row& r :
         {Row{"Screenshot {date} at {time}", std::nullopt, 1, "Screenshot 2026-11-04 at 10.42.13"},
          Row{"{DATE} {Date}", std::nullopt, 1, "2026-11-04 2026-11-04"},
          Row{"n{counter}", std::nullopt, 7, "n7"},
          Row{"{year}/{month}/{day} {hour}:{minute}:{second}", std::nullopt, 1, "2026-11-04 10.42.13"},
          Row{"{app} {kind}", std::nullopt, 1, "Screenshot"}, Row{"{app}", std::nullopt, 1, "Screenshot"},
          Row{"{app}", QStringLiteral("My {year}"), 1, "My 2026"},
          Row{"{unknown} {kind}", QStringLiteral("x"), 1, "{unknown} Screenshot"}})
        EXPECT_EQ(FilenamePattern::render(QString::fromUtf8(r.pattern), date, r.app,
                                          QStringLiteral("Screenshot"), r.counter),
                  QString::fromUtf8(r.expected))
            << r.pattern;
    EXPECT_EQ(FilenamePattern::render("{year}-{month}", at(987, 1, 2, 3, 4, 5), {}, "k", 1),
              QStringLiteral("987-01"));
}

TEST(FilenamePatternTest, Sanitizes) {
    struct Row {
        QString name;
        QString expected;
    };
    for (const Row& r :
         {Row{"a/b:c", "a-b.c"}, Row{".hidden", "hidden"}, Row{"...", "fb"}, Row{"a     b", "a b"},
          Row{"one\ntwo", "one two"}, Row{"  \n ", "fb"}, Row{"tab\there", "tab\there"}})
        EXPECT_EQ(FilenamePattern::sanitize(r.name, "fb"), r.expected) << r.name.toStdString();
    EXPECT_EQ(FilenamePattern::sanitize(QString(300, u'x'), "fb").size(), 200);
    // Characters, not code units: 300 emoji (two units each) keep 200 emoji.
    QString emoji;
    for (int i = 0; i < 300; ++i) emoji += QString::fromUtf8("😀");
    EXPECT_EQ(FilenamePattern::sanitize(emoji, "fb").size(), 400);
    EXPECT_EQ(FilenamePattern::tokens().front().first, QStringLiteral("{date}"));
    EXPECT_EQ(FilenamePattern::tokens().back().second, QStringLiteral("1, 2, 3…"));
}

class CaptureEngineTest : public test::QuillmarTest {};

TEST_F(CaptureEngineTest, WindowListFilters) {
    using Info = Platform::CaptureWindowInfo;
    auto info = [](quint32 id, QRectF frame, qint32 pid = 5, int layer = 0, double alpha = 1,
                   bool own = false) {
        return Info{id, frame, pid, QStringLiteral("App"), QStringLiteral("T%1").arg(id), layer, alpha, own};
    };
    const auto kept = CaptureEngine::ordinaryWindows({
        info(1, {0, 0, 100, 100}),
        info(2, {0, 0, 100, 100}, 5, 0, 0.04),
        info(3, {0, 0, 100, 100}, 5, 0, 0.05),
        info(4, {0, 0, 39, 300}),
        info(5, {0, 0, 40, 40}),
        info(6, {0, 0, 100, 100}, 5, 25),
        info(7, {0, 0, 100, 100}, 5, 0, 1, true),
        info(8, {0, 0, 100, 100}, 0),
    });
    std::vector<quint32> ids;
    for (const auto& w : kept) ids.push_back(w.id);
    EXPECT_EQ(ids, (std::vector<quint32>{1, 3, 5, 8}));  // 8 names no process, and is a window
}

TEST_F(CaptureEngineTest, DisplayContainingAndPixelSizes) {
    using D = Platform::CaptureDisplay;
    const std::vector<D> two{{1, "A", QRect(0, 0, 1000, 800), 1}, {2, "B", QRect(1000, 0, 1000, 800), 1}};
    EXPECT_EQ(CaptureEngine::displayID({900, 0, 200, 100}, two), 1u);  // half on each: the first
    EXPECT_EQ(CaptureEngine::displayID({950, 0, 200, 100}, two), 2u);  // most on the second
    EXPECT_EQ(CaptureEngine::displayID({5000, 0, 20, 20}, two), 1u);   // on none: the first
    EXPECT_EQ(CaptureEngine::displayID({0, 0, 20, 20}, {}), std::nullopt);
    EXPECT_EQ(CaptureEngine::pixelLength(1512, 2), 3024);
    EXPECT_EQ(CaptureEngine::pixelLength(0.2, 2), 1);
    EXPECT_EQ(CaptureEngine::pixelLength(10.25, 2), 21);
}

TEST_F(CaptureEngineTest, SnapshotCropsAtScaleAndExcludesChrome) {
    QImage still(3024, 1964, QImage::Format_RGB32);
    still.fill(Qt::white);
    still.setPixelColor(200, 100, Qt::red);
    machine().screenCapture().setDisplays({{{3, "Retina", QRect(0, 0, 1512, 982), 2}, still}});
    const auto whole = CaptureEngine::snapshot(3, {}, std::nullopt, false);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole.snapshot->image.size(), QSize(3024, 1964));
    EXPECT_EQ(whole.snapshot->scale, 2);
    const auto part = CaptureEngine::snapshot(3, {}, QRectF(100, 50, 10, 10), false);
    ASSERT_TRUE(part);
    EXPECT_EQ(part.snapshot->image.size(), QSize(20, 20));
    EXPECT_EQ(part.snapshot->image.pixelColor(0, 0), QColor(Qt::red));
    const auto tiny = CaptureEngine::snapshot(3, {}, QRectF(0, 0, 0.2, 0.2), false);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny.snapshot->image.size(), QSize(1, 1));
    const auto gone = CaptureEngine::snapshot(99, {}, std::nullopt, false);
    EXPECT_FALSE(gone);
    EXPECT_EQ(gone.error, Platform::CaptureErrorCode::targetGone);

    // A registered overlay is listed for exclusion; others of ours are not.
    CaptureChrome::windowNumbers() = {42, 50};
    machine().screenCapture().setWindows({{{42, {0, 0, 50, 50}, 1, "us", "", 0, 1, true}, {}},
                                          {{43, {0, 0, 50, 50}, 1, "us", "", 0, 1, true}, {}},
                                          {{44, {0, 0, 50, 50}, 2, "them", "", 0, 1, false}, {}}});
    const auto chrome = CaptureEngine::chromeWindows(CaptureEngine::content());
    // Unlisted overlays (the window manager does not list override-redirect ones) count too.
    ASSERT_EQ(chrome.size(), 2u);
    EXPECT_EQ(chrome[0].windowID, 42u);
    EXPECT_EQ(chrome[1].windowID, 50u);
    CaptureChrome::windowNumbers().clear();
}

TEST_F(CaptureEngineTest, WindowCaptureAnswersGoneWindows) {
    QImage pixels(60, 40, QImage::Format_ARGB32);
    pixels.fill(Qt::blue);
    machine().screenCapture().setWindows({{{9, {10, 10, 30, 20}, 4, "App", "W", 0, 1, false}, pixels}});
    const auto shot = CaptureEngine::capture(9);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot.snapshot->scale, 2);
    EXPECT_EQ(CaptureEngine::capture(10).error, Platform::CaptureErrorCode::targetGone);
}

}  // namespace
