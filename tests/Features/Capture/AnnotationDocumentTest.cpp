#include "Features/Capture/Annotate/AnnotationDocument.h"

#include <gtest/gtest.h>

using namespace quillmar;

namespace {

Annotation docMark(AnnotationTool tool, MarkGeometry geometry, double width = 4, bool filled = false) {
    Annotation a;
    a.tool = tool;
    a.geometry = std::move(geometry);
    a.width = width;
    a.filled = filled;
    a.fontSize = 20;
    return a;
}

}  // namespace

TEST(AnnotationDocumentTest, BoundsByGeometry) {
    struct Case {
        const char* what;
        Annotation mark;
        QRectF bounds;
    };
    const Case cases[] = {
        {"segment grows by twice the width",
         docMark(AnnotationTool::arrow, MarkGeometry::segment({50, 40}, {10, 20})), QRectF(2, 12, 56, 36)},
        {"box as stored", docMark(AnnotationTool::rectangle, MarkGeometry::box({5, 6, 7, 8})),
         QRectF(5, 6, 7, 8)},
        {"empty stroke is the zero rectangle", docMark(AnnotationTool::pen, MarkGeometry::stroke({})),
         QRectF(0, 0, 0, 0)},
        {"pen stroke grows by half the width",
         docMark(AnnotationTool::pen, MarkGeometry::stroke({{10, 10}, {30, 20}})), QRectF(8, 8, 24, 14)},
        {"highlighter grows by 2.5 widths",
         docMark(AnnotationTool::highlighter, MarkGeometry::stroke({{10, 10}, {30, 20}})),
         QRectF(0, 0, 40, 30)},
        {"thin badge has the minimum radius 13",
         docMark(AnnotationTool::step, MarkGeometry::badge({100, 100}), 1), QRectF(87, 87, 26, 26)},
        {"width 10 badge has radius 34", docMark(AnnotationTool::step, MarkGeometry::badge({100, 100}), 10),
         QRectF(66, 66, 68, 68)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.mark.bounds(), c.bounds) << c.what;
}

TEST(AnnotationDocumentTest, LabelsMeasureTheirTextAndGrowByThePlate) {
    const Annotation plain =
        docMark(AnnotationTool::text, MarkGeometry::label({10, 10}, QStringLiteral("Hello\nWorld!")));
    Annotation plate = plain;
    plate.filled = true;
    const QSizeF size = TextMetrics::size(QStringLiteral("Hello\nWorld!"), 20);
    EXPECT_EQ(plain.bounds(), QRectF(QPointF(10, 10), size));
    EXPECT_EQ(plate.bounds(), QRectF(QPointF(10, 10), size).adjusted(-7, -7, 7, 7));
    // Two lines of round(20 × 1.22) = 24; the width is a whole number.
    EXPECT_EQ(size.height(), 48);
    EXPECT_EQ(size.width(), std::ceil(size.width()));
    // An empty text is one line as wide as a space.
    EXPECT_EQ(TextMetrics::size(QString(), 20), TextMetrics::size(QStringLiteral(" "), 20));
    EXPECT_GT(TextMetrics::size(QStringLiteral("Hello"), 40).width(),
              TextMetrics::size(QStringLiteral("Hello"), 20).width());
}

TEST(AnnotationDocumentTest, HitTesting) {
    const Annotation outline = docMark(AnnotationTool::rectangle, MarkGeometry::box({100, 100, 200, 100}), 4);
    Annotation filled = outline;
    filled.filled = true;
    const Annotation ellipse = docMark(AnnotationTool::ellipse, MarkGeometry::box({100, 100, 200, 100}), 4);
    const Annotation tiny = docMark(AnnotationTool::rectangle, MarkGeometry::box({0, 0, 10, 10}), 6);
    const Annotation arrow = docMark(AnnotationTool::arrow, MarkGeometry::segment({0, 0}, {100, 0}), 4);
    const Annotation dot = docMark(AnnotationTool::pen, MarkGeometry::stroke({{50, 50}}), 4);
    const Annotation empty = docMark(AnnotationTool::pen, MarkGeometry::stroke({}), 4);
    const Annotation line =
        docMark(AnnotationTool::pen, MarkGeometry::stroke({{0, 0}, {100, 0}, {100, 100}}), 4);
    const Annotation badge = docMark(AnnotationTool::step, MarkGeometry::badge({50, 50}), 1);
    struct Case {
        const char* what;
        const Annotation& mark;
        QPointF point;
        bool hit;
    };
    const Case cases[] = {
        {"outline near its edge", outline, {101, 150}, true},
        {"outline in its empty middle", outline, {200, 150}, false},
        {"outline just outside within tolerance", outline, {97, 150}, true},
        {"outline beyond tolerance", outline, {90, 150}, false},
        {"filled rectangle in its middle", filled, {200, 150}, true},
        {"ellipse ring is rectangular: a corner outside the curve", ellipse, {102, 102}, true},
        {"ellipse middle", ellipse, {200, 150}, false},
        {"small thick outline anywhere inside", tiny, {5, 5}, true},
        {"segment within max(t, (t + w) / 2)", arrow, {50, 5}, true},
        {"segment beyond it", arrow, {50, 6}, false},
        {"one-point stroke within t + pad", dot, {56, 50}, true},
        {"one-point stroke beyond", dot, {58, 50}, false},
        {"empty stroke never", empty, {0, 0}, false},
        {"stroke second segment", line, {103, 50}, true},
        {"badge inside its square", badge, {38, 38}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.mark.hitTest(c.point, 5), c.hit) << c.what;
}

TEST(AnnotationDocumentTest, DistanceToASegment) {
    EXPECT_DOUBLE_EQ(Annotation::distance({3, 4}, {0, 0}, {0, 0}), 5);    // zero length: its point
    EXPECT_DOUBLE_EQ(Annotation::distance({5, 3}, {0, 0}, {10, 0}), 3);   // over the middle
    EXPECT_DOUBLE_EQ(Annotation::distance({13, 4}, {0, 0}, {10, 0}), 5);  // past the end
}

TEST(AnnotationDocumentTest, MovingKeepsTheIdAndMovesEveryPoint) {
    struct Case {
        Annotation before;
        Annotation after;
    };
    const Case cases[] = {
        {docMark(AnnotationTool::line, MarkGeometry::segment({1, 2}, {3, 4})),
         docMark(AnnotationTool::line, MarkGeometry::segment({11, -3}, {13, -1}))},
        {docMark(AnnotationTool::blur, MarkGeometry::box({1, 2, 3, 4})),
         docMark(AnnotationTool::blur, MarkGeometry::box({11, -3, 3, 4}))},
        {docMark(AnnotationTool::pen, MarkGeometry::stroke({{0, 0}, {1, 1}})),
         docMark(AnnotationTool::pen, MarkGeometry::stroke({{10, -5}, {11, -4}}))},
        {docMark(AnnotationTool::text, MarkGeometry::label({0, 0}, QStringLiteral("a"))),
         docMark(AnnotationTool::text, MarkGeometry::label({10, -5}, QStringLiteral("a")))},
        {docMark(AnnotationTool::step, MarkGeometry::badge({0, 0})),
         docMark(AnnotationTool::step, MarkGeometry::badge({10, -5}))},
    };
    for (const Case& c : cases) {
        const Annotation moved = c.before.offsetBy(10, -5);
        EXPECT_EQ(moved.id, c.before.id);
        EXPECT_EQ(moved.geometry, c.after.geometry);
    }
}

TEST(AnnotationDocumentTest, TopmostMarkAndStepNumbers) {
    AnnotationDocument document;
    EXPECT_EQ(document.nextStepNumber(), 1);
    Annotation lower = docMark(AnnotationTool::rectangle, MarkGeometry::box({0, 0, 100, 100}), 4, true);
    Annotation upper = docMark(AnnotationTool::ellipse, MarkGeometry::box({50, 50, 100, 100}), 4, true);
    upper.number = 40;  // not a step: ignored
    document.annotations = {lower, upper};
    EXPECT_EQ(document.annotation({75, 75}, 2)->id, upper.id);
    EXPECT_EQ(document.annotation({10, 10}, 2)->id, lower.id);
    EXPECT_FALSE(document.annotation({300, 300}, 2));
    EXPECT_EQ(document.nextStepNumber(), 1);
    for (int n : {1, 5, 3}) {
        Annotation step = docMark(AnnotationTool::step, MarkGeometry::badge({0, 0}));
        step.number = n;
        document.annotations.append(step);
    }
    EXPECT_EQ(document.nextStepNumber(), 6);
}

TEST(AnnotationDocumentTest, RawValuesAndAnchors) {
    EXPECT_EQ(annotationToolFromRaw(QStringLiteral("pixelate")), AnnotationTool::pixelate);
    EXPECT_FALSE(annotationToolFromRaw(QStringLiteral("Select")));
    EXPECT_FALSE(annotationToolFromRaw(QString()));
    for (AnnotationTool tool : allAnnotationTools) EXPECT_EQ(annotationToolFromRaw(rawValue(tool)), tool);
    EXPECT_EQ(watermarkAnchorFromRaw(4), WatermarkAnchor::center);
    EXPECT_FALSE(watermarkAnchorFromRaw(9));
    EXPECT_FALSE(watermarkAnchorFromRaw(-1));
    EXPECT_EQ(std::count_if(allAnnotationTools.begin(), allAnnotationTools.end(), canFill), 3);

    const QRectF r(100, 200, 400, 300);
    const QSizeF box(40, 20);
    struct Case {
        WatermarkAnchor anchor;
        QPointF origin;
    };
    const Case cases[] = {{WatermarkAnchor::topLeft, {110, 210}},
                          {WatermarkAnchor::center, {280, 340}},
                          {WatermarkAnchor::bottomRight, {450, 470}},
                          {WatermarkAnchor::top, {280, 210}},
                          {WatermarkAnchor::left, {110, 340}}};
    for (const Case& c : cases)
        EXPECT_EQ(anchorRect(c.anchor, box, r, 10), QRectF(c.origin, box)) << rawValue(c.anchor);
}
