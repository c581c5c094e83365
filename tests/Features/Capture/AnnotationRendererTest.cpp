#include "Features/Capture/Annotate/AnnotationRenderer.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>

using namespace quillmar;

namespace {

QImage solidBase(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

/// A fixed picture like a screenshot: a light page with a title bar, lines of
/// "text" and a coloured picture, so marks, redaction and dimming all show.
QImage rendererFixture() {
    QImage image(320, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.fillRect(0, 0, 320, 24, QColor(52, 120, 246));
    for (int row = 0; row < 9; ++row)
        painter.fillRect(16, 38 + row * 17, 150 + (row * 37) % 110, 7, QColor(60, 60, 66));
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x)
            image.setPixel(214 + x, 110 + y, qRgb(80 + x * 2, 200 - y * 2, 120 + (x ^ y) % 100));
    return image;
}

Annotation drawn(AnnotationTool tool, MarkGeometry geometry, RGBA color = RGBA::palette()[0],
                 double width = 5) {
    Annotation a;
    a.tool = tool;
    a.geometry = std::move(geometry);
    a.color = color;
    a.width = width;
    a.fontSize = 24;
    return a;
}

QImage renderOf(const AnnotationDocument& document, const QImage& base,
                const AnnotationRenderer::Assets& assets = {}) {
    const std::optional<QImage> image = AnnotationRenderer::render(document, base, 1, assets);
    return image.value_or(QImage());
}

QColor pixelAt(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

}  // namespace

TEST(AnnotationRendererTest, CropsAndPaddingDecideTheSize) {
    const QImage base = solidBase(200, 100, Qt::white);
    struct Case {
        const char* what;
        std::optional<QRectF> crop;
        bool beautify;
        std::optional<QSize> size;
    };
    const Case cases[] = {
        {"whole image", std::nullopt, false, QSize(200, 100)},
        {"crop wholly outside gives nothing", QRectF(300, 0, 50, 50), false, std::nullopt},
        {"crop past the edge is trimmed", QRectF(150, 50, 100, 100), false, QSize(50, 50)},
        {"fractional crop is expanded to whole pixels", QRectF(10.5, 10.5, 20, 20), false, QSize(21, 21)},
        {"a 100 × 60 crop gets the minimum padding of 16", QRectF(0, 0, 100, 60), true, QSize(132, 92)},
    };
    for (const Case& c : cases) {
        AnnotationDocument document;
        document.crop = c.crop;
        document.beautify.enabled = c.beautify;
        const std::optional<QImage> image = AnnotationRenderer::render(document, base, 1, {});
        ASSERT_EQ(image.has_value(), c.size.has_value()) << c.what;
        if (c.size) {
            EXPECT_EQ(image->size(), *c.size) << c.what;
        }
    }
    Beautify looks;
    looks.enabled = true;
    EXPECT_EQ(AnnotationRenderer::margin(looks, QSizeF(2000, 1000)), 102);
    EXPECT_EQ(AnnotationRenderer::margin(looks, QSizeF(1000, 600)), 61);
    EXPECT_EQ(AnnotationRenderer::margin(looks, QSizeF(50, 50)), 16);
    looks.enabled = false;
    EXPECT_EQ(AnnotationRenderer::margin(looks, QSizeF(2000, 1000)), 0);
}

TEST(AnnotationRendererTest, NothingReachesThePaddingWithSquareCorners) {
    AnnotationDocument document;
    document.crop = QRectF(20, 20, 100, 60);
    document.beautify.enabled = true;
    document.beautify.cornerRadius = 0;
    document.beautify.shadow = 0;
    document.beautify.background = Beautify::Solid{RGBA{1, 1, 1, 1}};
    document.markShadows = false;
    // A mark that reaches far outside the crop.
    Annotation big = drawn(AnnotationTool::rectangle, MarkGeometry::box({0, 0, 200, 100}), RGBA{0, 0, 0, 1});
    big.filled = true;
    document.annotations = {big};
    const QImage image = renderOf(document, solidBase(200, 100, Qt::red));
    ASSERT_EQ(image.size(), QSize(132, 92));
    for (int x = 0; x < image.width(); ++x) {
        EXPECT_EQ(pixelAt(image, x, 5), QColor(Qt::white)) << x;   // top padding
        EXPECT_EQ(pixelAt(image, x, 86), QColor(Qt::white)) << x;  // bottom padding
    }
    EXPECT_EQ(pixelAt(image, 66, 46), QColor(Qt::black));
}

TEST(AnnotationRendererTest, SpotlightDimsWhatIsBelowItOnly) {
    const QImage base = solidBase(200, 100, Qt::white);
    Annotation spotlight = drawn(AnnotationTool::spotlight, MarkGeometry::box({10, 10, 60, 60}));
    Annotation other = drawn(AnnotationTool::spotlight, MarkGeometry::box({50, 10, 60, 60}));
    Annotation red = drawn(AnnotationTool::rectangle, MarkGeometry::box({150, 20, 30, 30}), RGBA{1, 0, 0, 1});
    red.filled = true;
    AnnotationDocument document;
    document.markShadows = false;

    document.annotations = {spotlight, red};
    QImage image = renderOf(document, base);
    EXPECT_EQ(pixelAt(image, 165, 35).red(), 255) << "a mark above the last spotlight is not dimmed";
    EXPECT_LT(pixelAt(image, 120, 90).red(), 140) << "the image outside the box is dimmed";
    EXPECT_EQ(pixelAt(image, 30, 40), QColor(Qt::white)) << "inside the box stays bright";

    document.annotations = {red, spotlight};
    image = renderOf(document, base);
    EXPECT_LT(pixelAt(image, 165, 35).red(), 140) << "a mark below it is dimmed with the image";

    document.annotations = {spotlight, other};
    image = renderOf(document, base);
    EXPECT_LT(pixelAt(image, 60, 40).red(), 140) << "two boxes overlapping are dimmed where they overlap";
    EXPECT_EQ(pixelAt(image, 30, 40), QColor(Qt::white));
    EXPECT_EQ(pixelAt(image, 90, 40), QColor(Qt::white));

    // A 32-bit RGB picture is opaque whatever its spare byte holds.
    QImage rgb(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(rgb.scanLine(y)), rgb.width(), QRgb(0x00ffffff));
    document.annotations = {spotlight};
    image = renderOf(document, rgb);
    EXPECT_EQ(pixelAt(image, 30, 40), QColor(Qt::white)) << "an RGB picture stays opaque";
    EXPECT_EQ(pixelAt(image, 120, 90).alpha(), 255);
    EXPECT_LT(pixelAt(image, 120, 90).red(), 140) << "and is dimmed outside the box";
}

// A tall picture is painted in bands of rows side by side; marks, shadows, halos, the spotlight
// and the watermark across the bands' edges come out as when it is painted whole (as it is
// when the render already runs on the shared pool). Only pixels that were there get dimmed:
// transparent rows stay transparent while opaque ones are darkened.
TEST(AnnotationRendererTest, BandsPaintWhatOnePaintingDoes) {
    QImage base = solidBase(300, 1100, QColor(240, 240, 240));
    {
        QPainter painter(&base);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 900, 300, 200, Qt::transparent);
    }
    AnnotationDocument document;
    document.annotations = {
        drawn(AnnotationTool::arrow, MarkGeometry::segment({20, 40}, {280, 1000}), RGBA::palette()[0], 8),
        drawn(AnnotationTool::rectangle, MarkGeometry::box({40, 250, 200, 60}), RGBA::palette()[4], 6),
        drawn(AnnotationTool::text, MarkGeometry::label({30, 540}, u"Across the edge"_s), RGBA::palette()[2]),
        drawn(AnnotationTool::pen, MarkGeometry::stroke({{10, 800}, {150, 850}, {290, 820}}),
              RGBA::palette()[5]),
        drawn(AnnotationTool::spotlight, MarkGeometry::box({100, 500, 120, 120})),
        drawn(AnnotationTool::step, MarkGeometry::badge({150, 276}), RGBA::palette()[1], 12),
    };
    document.watermark.enabled = true;
    document.watermark.text = u"Quillmar"_s;

    const QImage banded = renderOf(document, base);
    QImage whole;
    QSemaphore done;
    QThreadPool::globalInstance()->start([&] {
        whole = renderOf(document, base);
        done.release();
    });
    done.acquire();
    ASSERT_FALSE(banded.isNull());
    ASSERT_EQ(banded.size(), whole.size());
    // The painter outlines a stroke reaching past its device a little differently, so the edges
    // of strokes may differ by a few levels; a mark, shadow or dimming cut at a band's edge would
    // differ by far more.
    int worst = 0;
    QPoint where;
    for (int y = 0; y < banded.height(); ++y)
        for (int x = 0; x < banded.width(); ++x) {
            const QRgb a = banded.pixel(x, y), b = whole.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            if (d > worst) {
                worst = d;
                where = QPoint(x, y);
            }
        }
    EXPECT_LE(worst, 20) << "at " << where.x() << "," << where.y();

    EXPECT_LT(pixelAt(banded, 20, 100).red(), 140) << "opaque rows are dimmed";
    EXPECT_EQ(pixelAt(banded, 20, 1050).alpha(), 0) << "transparent rows stay transparent";
    EXPECT_EQ(pixelAt(banded, 205, 600), QColor(240, 240, 240)) << "inside the spotlight stays as it was";
}

// A shadow is blended straight into a premultiplied picture when nothing stands in the way, and
// laid by the painter otherwise: both look alike, and a clip keeps it out where it says.
TEST(AnnotationRendererTest, ShadowsLookAlikeHoweverTheyAreLaid) {
    const QColor background(200, 220, 240);
    Annotation box =
        drawn(AnnotationTool::rectangle, MarkGeometry::box({30, 30, 60, 40}), RGBA::palette()[4], 6);
    box.filled = true;
    const auto paint = [&](QImage::Format format, std::optional<QRectF> clip) {
        QImage image(140, 120, format);
        image.fill(background);
        QPainter painter(&image);
        if (clip) painter.setClipRect(*clip);
        AnnotationRenderer::drawMark(box, painter, {}, 2, true, QRectF(image.rect()));
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage direct = paint(QImage::Format_ARGB32_Premultiplied, std::nullopt);
    EXPECT_LT(pixelAt(direct, 60, 74).lightness(), background.lightness() - 10) << "the shadow falls below";
    EXPECT_EQ(pixelAt(direct, 60, 110), background) << "and fades out";

    struct Case {
        const char* what;
        QImage::Format format;
        std::optional<QRectF> clip;
    };
    const Case cases[] = {
        {"opaque picture", QImage::Format_RGB32, std::nullopt},
        {"clip around it all", QImage::Format_ARGB32_Premultiplied, QRectF(0, 0, 140, 120)},
        {"clip through the shadow", QImage::Format_ARGB32_Premultiplied, QRectF(0, 0, 140, 72)},
    };
    for (const Case& c : cases) {
        const QImage image = paint(c.format, c.clip);
        int worst = 0, leaked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor a = pixelAt(image, x, y), b = pixelAt(direct, x, y);
                if (c.clip && !c.clip->contains(QPointF(x + 0.5, y + 0.5)))
                    leaked += a != background;
                else
                    worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                      std::abs(a.blue() - b.blue())});
            }
        EXPECT_LE(worst, 1) << c.what;
        EXPECT_EQ(leaked, 0) << c.what;
    }
}

TEST(AnnotationRendererTest, ShapesThatDrawNothingAndFallbacks) {
    const QImage base = solidBase(120, 120, Qt::white);
    AnnotationDocument document;
    document.markShadows = false;
    const auto centre = [&](Annotation m) {
        document.annotations = {m};
        return pixelAt(renderOf(document, base), 30, 30);
    };
    Annotation thin =
        drawn(AnnotationTool::rectangle, MarkGeometry::box({27, 27, 6, 6}), RGBA{0, 0, 0, 1}, 8);
    EXPECT_EQ(centre(thin), QColor(Qt::white)) << "an outline narrower than its stroke draws nothing";
    thin.filled = true;
    EXPECT_EQ(centre(thin), QColor(Qt::black)) << "filled, it is drawn";
    EXPECT_EQ(centre(drawn(AnnotationTool::blur, MarkGeometry::box({10, 10, 40, 40}))), QColor(Qt::black))
        << "redaction without its source is opaque black";
    EXPECT_EQ(centre(drawn(AnnotationTool::arrow, MarkGeometry::segment({30, 30}, {30.3, 30}))),
              QColor(Qt::white))
        << "an arrow shorter than half a pixel draws nothing";
    EXPECT_EQ(centre(drawn(AnnotationTool::arrow, MarkGeometry::box({10, 10, 40, 40}))), QColor(Qt::white))
        << "a geometry that does not match its tool draws nothing";
    const QColor dot =
        centre(drawn(AnnotationTool::pen, MarkGeometry::stroke({{30, 30}}), RGBA{0, 0, 0, 1}, 10));
    EXPECT_EQ(dot, QColor(Qt::black)) << "a one-point pen stroke is a dot";

    // The highlighter multiplies: black stays black, white takes its tint.
    Annotation marker =
        drawn(AnnotationTool::highlighter, MarkGeometry::stroke({{0, 60}, {120, 60}}), RGBA{1, 1, 0, 1}, 4);
    QImage halves = solidBase(120, 120, Qt::white);
    QPainter(&halves).fillRect(0, 0, 60, 120, Qt::black);
    document.annotations = {marker};
    const QImage marked = renderOf(document, halves);
    EXPECT_EQ(pixelAt(marked, 30, 60), QColor(Qt::black));
    EXPECT_EQ(pixelAt(marked, 90, 60).red(), 255);
    EXPECT_LT(pixelAt(marked, 90, 60).blue(), 160);
}

TEST(AnnotationRendererTest, TextHalosAndWatermarks) {
    const QImage grey = solidBase(200, 100, QColor(128, 128, 128));
    AnnotationDocument document;
    // On mid grey, a dark pixel can only come from the halo of white text, a
    // light one only from the halo of dark text.
    const auto haloPixels = [&](RGBA color, bool darker) {
        document.annotations = {
            drawn(AnnotationTool::text, MarkGeometry::label({40, 30}, QStringLiteral("HHHH")), color)};
        const QImage image = renderOf(document, grey);
        int count = 0;
        for (int y = 20; y < 70; ++y)
            for (int x = 30; x < 160; ++x) {
                const int l = pixelAt(image, x, y).lightness();
                if (darker ? l < 110 : l > 146) ++count;
            }
        return count;
    };
    EXPECT_GT(haloPixels(RGBA{1, 1, 1, 1}, true), 20) << "white text gets a dark halo";
    EXPECT_GT(haloPixels(RGBA{0, 0, 0, 1}, false), 20) << "dark text gets a light halo";
    EXPECT_EQ(haloPixels(RGBA{1, 1, 1, 1}, false) > 0, true) << "and the white text itself shows";

    document.annotations.clear();
    document.watermark.enabled = true;
    document.watermark.useImage = true;  // no picture loaded: the text stands in
    document.watermark.opacity = 1;
    const auto changedPixels = [&] {
        const QImage image = renderOf(document, grey);
        int changed = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) changed += image.pixel(x, y) != grey.pixel(x, y);
        return changed;
    };
    EXPECT_GT(changedPixels(), 50);
    document.watermark.text.clear();
    EXPECT_EQ(changedPixels(), 0);
}

TEST(AnnotationRendererTest, PathsAndRedactionSources) {
    const QRectF head = AnnotationRenderer::arrowPath({0, 0}, {10, 0}, 4).boundingRect();
    EXPECT_NEAR(head.height(), 2 * 0.62 * 7, 1e-9);  // head length 0.7 × 10
    EXPECT_TRUE(AnnotationRenderer::arrowPath({0, 0}, {0.4, 0}, 4).isEmpty());
    EXPECT_TRUE(AnnotationRenderer::smoothPath({}).isEmpty());
    EXPECT_EQ(AnnotationRenderer::smoothPath({{0, 0}, {10, 0}, {10, 10}, {20, 10}}).elementCount(),
              1 + 2 * 3 + 1);

    EXPECT_EQ(RedactionSources::blockSize({300, 300}), 10);
    EXPECT_EQ(RedactionSources::blockSize({1100, 2000}), 20);
    const QImage base = rendererFixture();
    const std::optional<QImage> pixelated = RedactionSources::noisyDownsample(base, 1.0 / 10);
    ASSERT_TRUE(pixelated);
    EXPECT_EQ(pixelated->size(), QSize(32, 20));
    const std::optional<QImage> blurred = RedactionSources::blur(base);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->size(), QSize(128, 80));
    EXPECT_FALSE(RedactionSources::noisyDownsample(QImage(), 0.5));
}

// Each tool's look, compared with its reference picture by ImageMagick.
TEST(AnnotationRendererTest, EachToolMatchesItsReferencePicture) {
    const QImage base = rendererFixture();
    AnnotationRenderer::Assets assets;
    auto sources = std::make_shared<RedactionSources>();
    sources->pixelated =
        *RedactionSources::noisyDownsample(base, 1.0 / RedactionSources::blockSize(base.size()));
    sources->blurred = *RedactionSources::blur(base);
    assets.redaction = sources;

    const RGBA blue = RGBA::palette()[5], yellow = RGBA::palette()[2], white = RGBA::palette()[7];
    Annotation filledRect = drawn(AnnotationTool::rectangle, MarkGeometry::box({170, 40, 110, 70}), blue);
    filledRect.filled = true;
    Annotation plate =
        drawn(AnnotationTool::text, MarkGeometry::label({30, 120}, QStringLiteral("Filled\nplate")), yellow);
    plate.filled = true;
    Annotation step = drawn(AnnotationTool::step, MarkGeometry::badge({80, 80}));
    step.number = 7;
    Annotation step12 = drawn(AnnotationTool::step, MarkGeometry::badge({200, 120}), blue, 9);
    step12.number = 12;
    struct Case {
        const char* name;
        QList<Annotation> marks;
        bool beautify = false;
        bool watermark = false;
    };
    const std::vector<Case> cases = {
        {"arrow", {drawn(AnnotationTool::arrow, MarkGeometry::segment({40, 160}, {250, 50}))}},
        {"line", {drawn(AnnotationTool::line, MarkGeometry::segment({30, 30}, {290, 170}), white, 9)}},
        {"rectangle", {drawn(AnnotationTool::rectangle, MarkGeometry::box({40, 40, 110, 90})), filledRect}},
        {"ellipse", {drawn(AnnotationTool::ellipse, MarkGeometry::box({60, 30, 200, 140}), yellow)}},
        {"pen",
         {drawn(AnnotationTool::pen,
                MarkGeometry::stroke({{30, 150}, {80, 60}, {140, 140}, {220, 40}, {290, 120}}))}},
        {"highlighter",
         {drawn(AnnotationTool::highlighter, MarkGeometry::stroke({{20, 100}, {160, 96}, {300, 104}}), yellow,
                6)}},
        {"text",
         {drawn(AnnotationTool::text, MarkGeometry::label({30, 30}, QStringLiteral("Look here")), white),
          plate}},
        {"step", {step, step12}},
        {"spotlight",
         {drawn(AnnotationTool::spotlight, MarkGeometry::box({60, 40, 120, 90})),
          drawn(AnnotationTool::arrow, MarkGeometry::segment({300, 180}, {190, 100}))}},
        {"blur", {drawn(AnnotationTool::blur, MarkGeometry::box({40, 40, 140, 90}))}},
        {"pixelate", {drawn(AnnotationTool::pixelate, MarkGeometry::box({120, 60, 160, 100}))}},
        {"looks", {drawn(AnnotationTool::arrow, MarkGeometry::segment({60, 150}, {200, 60}))}, true, true},
    };
    const QString goldens = QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/Features/Capture/golden");
    const bool update = qEnvironmentVariableIsSet("QUILLMAR_UPDATE_GOLDENS");
    for (const Case& c : cases) {
        AnnotationDocument document;
        document.annotations = c.marks;
        document.beautify.enabled = c.beautify;
        document.beautify.background = Beautify::Gradient{1};
        document.watermark.enabled = c.watermark;
        const std::optional<QImage> image = AnnotationRenderer::render(document, base, 1, assets);
        ASSERT_TRUE(image) << c.name;
        const QString name = QStringLiteral("annotate-%1.png").arg(QString::fromLatin1(c.name));
        const QString actual = test::outputDirectory() + u'/' + name;
        ASSERT_TRUE(image->save(actual)) << c.name;
        const QString golden = goldens + u'/' + name;
        if (update) {
            QDir().mkpath(goldens);
            QFile::remove(golden);
            ASSERT_TRUE(QFile::copy(actual, golden));
            continue;
        }
        ASSERT_TRUE(QFileInfo::exists(golden)) << "no reference picture " << golden.toStdString();
        // Redaction carries fresh noise: two draws of ±9 levels may differ by 18, about 7 %.
        const bool noisy =
            c.marks.front().tool == AnnotationTool::blur || c.marks.front().tool == AnnotationTool::pixelate;
        QProcess compare;
        compare.start(
            QStringLiteral("compare"),
            {QStringLiteral("-metric"), QStringLiteral("AE"), QStringLiteral("-fuzz"),
             noisy ? QStringLiteral("8%") : QStringLiteral("2%"), golden, actual, QStringLiteral("null:")});
        ASSERT_TRUE(compare.waitForFinished(test::scaled(30000))) << c.name;
        const double differing = QString::fromUtf8(compare.readAllStandardError()).trimmed().toDouble();
        EXPECT_LE(differing, 0.002 * image->width() * image->height())
            << c.name << ": " << differing << " pixels differ from " << golden.toStdString();
    }
}
