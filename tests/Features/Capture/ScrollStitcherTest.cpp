#include "Features/Capture/Scroll/ScrollStitcher.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFont>
#include <QPainter>
#include <QProcess>

using namespace quillmar;
using Status = ScrollStitcher::Status;
using Result = ScrollMatcher::Result;

namespace {

/// A long page whose every row differs from every other: short coloured runs
/// whose colours come from the row number, like lines of text.
QImage page(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        quint32 seed = quint32(y) * 2654435761u + 12345u;
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (x % 6 == 0) seed = seed * 1664525u + 1013904223u;
            row[x] = qRgb(int(seed >> 24), int((seed >> 16) & 0xff), int((seed >> 8) & 0xff));
        }
    }
    return image;
}

/// What an area `height` rows high shows with the page scrolled down `offset` rows.
QImage frameAt(const QImage& content, int offset, int height) {
    return content.copy(0, offset, content.width(), height);
}

/// Puts a fixed band over the bottom `rows` rows of a frame (a sticky toolbar).
QImage withFooter(QImage frame, int rows) {
    for (int y = frame.height() - rows; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) frame.setPixel(x, y, qRgb(20 + x % 40, 200, 30 + y % 7));
    return frame;
}

std::vector<RowSignature> sigsOf(const QImage& image) { return Bitmap::from(image)->signatures(); }

bool sameImage(const QImage& a, const QImage& b) {
    return a.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
           b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

TEST(ScrollStitcherTest, FollowsScrollingAndKeepsOnlyNewRows) {
    const QImage content = page(90, 1200);
    const int h = 200;
    struct Case {
        const char* what;
        std::vector<int> offsets;
        std::vector<Status> statuses;
        int resultRows;  ///< the page from row 0, this many rows
    };
    const Case cases[] = {
        {"one frame composes to itself", {0}, {Status::started}, h},
        {"steady scrolling",
         {0, 40, 90, 150, 260},
         {Status::started, Status::appended, Status::appended, Status::appended, Status::appended},
         460},
        {"an unmoved frame adds nothing",
         {0, 50, 50, 120},
         {Status::started, Status::appended, Status::unchanged, Status::appended},
         320},
        {"scrolling back up never appends",
         {0, 100, 60, 160},
         {Status::started, Status::appended, Status::tooFast, Status::appended},
         360},
        {"a jump past the overlap is lost until a frame overlaps again",
         {0, 190, 50, 150},
         {Status::started, Status::tooFast, Status::appended, Status::appended},
         350},
        {"one row of movement", {0, 1, 2}, {Status::started, Status::appended, Status::appended}, h + 2},
    };
    for (const Case& c : cases) {
        ScrollStitcher stitcher;
        for (size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(stitcher.process(frameAt(content, c.offsets[i], h)), c.statuses[i])
                << c.what << " frame " << i;
        ASSERT_TRUE(stitcher.plan()) << c.what;
        EXPECT_EQ(stitcher.plan()->totalRows(), c.resultRows) << c.what;
        const std::optional<QImage> result = stitcher.compose();
        ASSERT_TRUE(result) << c.what;
        EXPECT_TRUE(sameImage(*result, frameAt(content, 0, c.resultRows))) << c.what;
    }
}

TEST(ScrollStitcherTest, FixedBottomBandAppearsOnceAtTheVeryBottom) {
    const QImage content = page(90, 1200);
    const int h = 200, band = 30;
    ScrollStitcher stitcher;
    for (int offset : {0, 60, 130, 210}) {
        const Status status = stitcher.process(withFooter(frameAt(content, offset, h), band));
        EXPECT_NE(status, Status::tooFast) << offset;
    }
    ASSERT_EQ(stitcher.plan()->footer, band);
    const QImage result = *stitcher.compose();
    // Page rows 0 … 210 + (200 − 30) above the band, then the band once.
    const int pageRows = 210 + h - band;
    ASSERT_EQ(result.height(), pageRows + band);
    EXPECT_TRUE(sameImage(result.copy(0, 0, 90, pageRows), frameAt(content, 0, pageRows)));
    EXPECT_TRUE(sameImage(result.copy(0, pageRows, 90, band),
                          withFooter(frameAt(content, 0, h), band).copy(0, h - band, 90, band)));
}

TEST(ScrollStitcherTest, StickyHeaderIsKeptOnceFromTheFirstFrame) {
    const QImage content = page(90, 1200);
    const QImage header = page(90, 400).copy(0, 370, 90, 24).mirrored(true, false);
    auto framed = [&](int offset) {
        QImage frame = frameAt(content, offset, 200);
        QPainter(&frame).drawImage(0, 0, header);
        return frame;
    };
    ScrollStitcher stitcher;
    EXPECT_EQ(stitcher.process(framed(0)), Status::started);
    EXPECT_EQ(stitcher.process(framed(45)), Status::appended);
    EXPECT_EQ(stitcher.process(framed(100)), Status::appended);
    const QImage result = *stitcher.compose();
    ASSERT_EQ(result.height(), 300);
    EXPECT_TRUE(sameImage(result.copy(0, 0, 90, 24), header));
    EXPECT_TRUE(sameImage(result.copy(0, 200, 90, 100), frameAt(content, 200, 100)));
}

TEST(ScrollStitcherTest, RefusesWhatCannotBeTrusted) {
    // Identical list rows every 8 rows: shifts 8 apart match nearly equally well.
    QImage repeating = page(90, 8);
    QImage list(90, 600, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 600; y += 8) QPainter(&list).drawImage(0, y, repeating);
    // A blank page with a few marks: too few informative rows.
    QImage blank(90, 600, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    for (int y : {50, 51, 52, 53, 54}) blank.setPixel(y, y, qRgb(0, 0, 0));

    struct Case {
        const char* what;
        QImage content;
        int frameHeight;
        int secondOffset;
        Status second;
    };
    const Case cases[] = {
        {"repeating rows", list, 200, 12, Status::tooFast},
        {"nearly blank overlap", blank, 200, 20, Status::tooFast},
        {"frames of 12 rows", page(90, 300), 12, 2, Status::tooFast},
    };
    for (const Case& c : cases) {
        ScrollStitcher stitcher;
        EXPECT_EQ(stitcher.process(frameAt(c.content, 0, c.frameHeight)), Status::started) << c.what;
        EXPECT_EQ(stitcher.process(frameAt(c.content, c.secondOffset, c.frameHeight)), c.second) << c.what;
        EXPECT_EQ(stitcher.plan()->segments.size(), 1u) << c.what;
    }
}

TEST(ScrollStitcherTest, AnotherSizeRestartsAndTheLimitStopsGrowth) {
    const QImage content = page(90, 3000);
    ScrollStitcher stitcher;
    stitcher.process(frameAt(content, 0, 200));
    stitcher.process(frameAt(content, 100, 200));
    EXPECT_EQ(stitcher.process(frameAt(content, 0, 150)), Status::started);
    EXPECT_EQ(stitcher.plan()->totalRows(), 150);

    // Frames 400 rows high moving 300 each time reach 40,000 rows after 133 frames.
    const QImage tall = page(40, 41000);
    ScrollStitcher limited;
    Status last = limited.process(frameAt(tall, 0, 400));
    int offset = 0;
    while (last != Status::full && offset + 300 + 400 <= tall.height()) {
        offset += 300;
        last = limited.process(frameAt(tall, offset, 400));
        ASSERT_TRUE(last == Status::appended || last == Status::full) << offset;
    }
    EXPECT_EQ(last, Status::full);
    EXPECT_GE(limited.plan()->totalRows(), ScrollStitcher::heightLimit);
    EXPECT_LT(limited.plan()->totalRows(), ScrollStitcher::heightLimit + 300);
}

TEST(ScrollStitcherTest, UnreadableFramesChangeNothing) {
    ScrollStitcher stitcher;
    EXPECT_EQ(stitcher.process(QImage()), Status::unchanged);
    EXPECT_FALSE(stitcher.plan());
    EXPECT_FALSE(stitcher.compose());
}

TEST(ScrollMatcherTest, SearchesNearTheHintAndRefusesRivals) {
    const QImage content = page(60, 800);
    const auto previous = sigsOf(frameAt(content, 0, 200));
    const auto moved = sigsOf(frameAt(content, 37, 200));
    struct Case {
        const char* what;
        std::optional<int> hint;
        Result expected;
    };
    const Case cases[] = {
        {"no hint", std::nullopt, Result::shifted(37)},
        {"hint on the spot", 37, Result::shifted(37)},
        {"hint 3 rows off", 40, Result::shifted(37)},
        {"misleading hint falls back to the full search", 120, Result::shifted(37)},
        {"hint beyond maxShift + 3 is ignored", 500, Result::shifted(37)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollMatcher::match(previous, moved, c.hint), c.expected) << c.what;

    EXPECT_EQ(ScrollMatcher::match(previous, previous, 5), Result::stationary());
    EXPECT_EQ(ScrollMatcher::match({}, previous, std::nullopt), Result::noMatch());

    // Small shifts: a hint of 1 to 4 searches from shift 1.
    const auto byTwo = sigsOf(frameAt(content, 2, 200));
    EXPECT_EQ(ScrollMatcher::match(previous, byTwo, 1), Result::shifted(2));
}

TEST(ScrollMatcherTest, ScoresAndBottomBands) {
    const QImage content = page(60, 400);
    const auto a = sigsOf(frameAt(content, 0, 100));
    const auto b = sigsOf(frameAt(content, 10, 100));
    EXPECT_EQ(ScrollMatcher::score(a, b, 10), (ScrollMatcher::Score{90, 90}));
    EXPECT_EQ(ScrollMatcher::score(a, b, -1), ScrollMatcher::Score{});
    EXPECT_EQ(ScrollMatcher::score(a, b, 100), ScrollMatcher::Score{});

    // Uniform rows count for the bottom band, up to a third of the frame.
    QImage blankBottom = frameAt(content, 0, 90);
    QPainter(&blankBottom).fillRect(0, 50, 60, 40, Qt::white);
    QImage blankBottomMoved = frameAt(content, 7, 90);
    QPainter(&blankBottomMoved).fillRect(0, 70, 60, 20, Qt::white);
    EXPECT_EQ(ScrollMatcher::staticBottomRows(sigsOf(blankBottom), sigsOf(blankBottomMoved)), 20);
    EXPECT_EQ(ScrollMatcher::staticBottomRows(sigsOf(blankBottom), sigsOf(blankBottom)), 30);
    EXPECT_EQ(ScrollMatcher::staticBottomRows(sigsOf(frameAt(content, 0, 2)), sigsOf(frameAt(content, 0, 2))),
              0);

    // A one-pixel-wide row is uniform; a row with one odd pixel is not.
    QImage narrow(1, 3, QImage::Format_ARGB32_Premultiplied);
    narrow.fill(Qt::red);
    EXPECT_TRUE(sigsOf(narrow)[1].uniform);
    QImage wide(5, 2, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::red);
    wide.setPixel(4, 1, qRgb(0, 0, 255));
    EXPECT_TRUE(sigsOf(wide)[0].uniform);
    EXPECT_FALSE(sigsOf(wide)[1].uniform);
}

TEST(ScrollMatcherTest, RegistrationFindsTheVerticalMove) {
    const QImage content = page(120, 600);
    EXPECT_EQ(ScrollMatcher::visionShift(frameAt(content, 0, 200), frameAt(content, 33, 200)), 33);
    QImage flat(120, 200, QImage::Format_ARGB32_Premultiplied);
    flat.fill(Qt::gray);
    EXPECT_EQ(ScrollMatcher::visionShift(flat, flat), std::nullopt);
}

TEST(StitchPlanTest, AppendTakesTheRowsAboveTheFooter) {
    struct Case {
        const char* what;
        int frameHeight, shift, staticBottom;
        std::optional<int> footer;
        std::vector<StitchPlan::Segment> segments;
    };
    const Case cases[] = {
        {"no band", 200, 50, 0, 0, {{0, 0, 200}, {1, 150, 200}}},
        {"band lowers frame 0", 200, 50, 30, 30, {{0, 0, 170}, {1, 120, 170}}},
        // The band is limited to H − shift − margin: 100 − 80 − 12 = 8.
        {"band limited by the overlap", 100, 80, 30, 8, {{0, 0, 92}, {1, 12, 92}}},
        {"shift larger than what is left starts at row 0", 100, 95, 0, 0, {{0, 0, 100}, {1, 5, 100}}},
    };
    for (const Case& c : cases) {
        StitchPlan plan{c.frameHeight, {{0, 0, c.frameHeight}}, std::nullopt, 0};
        plan.append(1, c.shift, c.staticBottom);
        EXPECT_EQ(plan.footer, c.footer) << c.what;
        EXPECT_EQ(plan.segments, c.segments) << c.what;
    }
    // The footer is decided once; later bands do not change it.
    StitchPlan plan{200, {{0, 0, 200}}, std::nullopt, 0};
    plan.append(1, 40, 10);
    plan.append(2, 40, 50);
    EXPECT_EQ(plan.footer, 10);
    EXPECT_EQ(plan.segments.back(), (StitchPlan::Segment{2, 150, 190}));
    EXPECT_EQ(plan.lastFrame, 2);
}

TEST(ScrollStitcherTest, ResultMatchesTheGoldenImage) {
    // A page drawn like a document: text lines, a picture and a footer bar.
    QImage content(320, 1400, QImage::Format_ARGB32_Premultiplied);
    content.fill(Qt::white);
    {
        QPainter p(&content);
        QFont font;
        font.setPixelSize(14);
        p.setFont(font);
        for (int line = 0; line < 60; ++line)
            p.drawText(12, 30 + line * 22,
                       QStringLiteral("Line %1 of the long page %2").arg(line).arg(line * 7919 % 1000));
        p.fillRect(200, 400, 90, 90, QColor(40, 120, 220));
        // A ruler down the left edge, so blank stretches between lines still differ.
        for (int y = 0; y < content.height(); ++y)
            p.fillRect(0, y, 6, 1, QColor(y % 256, (y / 256) * 40, 128));
    }
    const int h = 240, band = 28;
    ScrollStitcher stitcher;
    for (int offset : {0, 70, 150, 220, 330, 400})
        stitcher.process(withFooter(frameAt(content, offset, h), band));
    const QImage result = *stitcher.compose();
    const int pageRows = 400 + h - band;
    QImage golden(320, pageRows + band, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&golden);
        p.drawImage(0, 0, frameAt(content, 0, pageRows));
        p.drawImage(0, pageRows, withFooter(frameAt(content, 0, h), band).copy(0, h - band, 320, band));
    }
    const QString dir = test::outputDirectory();
    QDir().mkpath(dir);
    const QString resultPath = dir + QStringLiteral("/scroll-stitch-result.png");
    const QString goldenPath = dir + QStringLiteral("/scroll-stitch-golden.png");
    ASSERT_TRUE(result.save(resultPath));
    ASSERT_TRUE(golden.save(goldenPath));
    // ImageMagick counts the differing pixels; it writes the count to stderr.
    QProcess compare;
    compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("AE"), resultPath,
                                              goldenPath, QStringLiteral("null:")});
    ASSERT_TRUE(compare.waitForFinished(test::scaled(30000)));
    EXPECT_EQ(compare.exitCode(), 0) << compare.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(compare.readAllStandardError()).trimmed(), QStringLiteral("0"));
}
