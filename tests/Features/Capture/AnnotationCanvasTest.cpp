#include "Features/Capture/Annotate/AnnotationCanvas.h"
#include "Features/Capture/Annotate/AnnotationEditorModel.h"
#include "Features/Capture/Annotate/CanvasGeometry.h"
#include "support/QuillmarTest.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// A 2000 × 1000 pixel image at scale 2 in a 1056 × 556 canvas: half a point
/// per pixel, the image at (28, 28) in the view.
class AnnotationCanvasTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        QImage base(2000, 1000, QImage::Format_ARGB32_Premultiplied);
        base.fill(Qt::white);
        m_model = std::make_unique<AnnotationEditorModel>(
            base, 2, AnnotationEditorModel::Origin::fromFile(u"/a.png"_s), u"a"_s);
        m_canvas = std::make_unique<AnnotationCanvasView>(m_model.get());
        m_canvas->resize(1056, 556);
        m_canvas->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        m_canvas.reset();
        m_model.reset();
        AnnotationEditorModel::drain();
        QCoreApplication::processEvents();
        test::QuillmarTest::TearDown();
    }

    AnnotationEditorModel& model() { return *m_model; }
    AnnotationOverlayView* overlay() { return m_canvas->overlay(); }
    /// The view point of an image pixel.
    static QPointF v(double x, double y) { return QPointF(28 + x / 2, 28 + y / 2); }

    void mouse(QEvent::Type type, QPointF p, Qt::KeyboardModifiers mods = {}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, p, overlay()->mapToGlobal(p), Qt::LeftButton, held, mods);
        QCoreApplication::sendEvent(overlay(), &event);
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}, int steps = 4) {
        mouse(QEvent::MouseButtonPress, from, mods);
        for (int i = 1; i <= steps; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * (double(i) / steps), mods);
        mouse(QEvent::MouseButtonRelease, to, mods);
    }
    void click(QPointF p) { drag(p, p, {}, 0); }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QCoreApplication::sendEvent(overlay(), &press);
    }
    qsizetype marks() { return model().document().annotations.size(); }

    std::unique_ptr<AnnotationEditorModel> m_model;
    std::unique_ptr<AnnotationCanvasView> m_canvas;
};

}  // namespace

TEST(CanvasGeometryTest, SnapSquareAndHandles) {
    struct Snap {
        QPointF moving, expected;
    };
    for (const Snap& s :
         {Snap{{100, 40}, {107.7033, 0}}, Snap{{100, 60}, {82.4621, 82.4621}}, Snap{{0, 0}, {0, 0}}}) {
        const QPointF p = CanvasGeometry::snapAngle(s.moving, {0, 0});
        EXPECT_NEAR(p.x(), s.expected.x(), 1e-3);
        EXPECT_NEAR(p.y(), s.expected.y(), 1e-3);
    }
    EXPECT_EQ(CanvasGeometry::square({-3, 10}), QPointF(-10, 10));
    EXPECT_EQ(CanvasGeometry::square({0, -4}), QPointF(4, -4));
    EXPECT_EQ(CanvasGeometry::boxFrom({50, 50}, {10, -4}, true, true), QRectF(40, 40, 20, 20));
    const QRectF r(10, 10, 100, 50);
    EXPECT_EQ(ResizeHandles::drag(ResizeHandle::maxXmaxY, r, {0, 0}), QRectF(0, 0, 10, 10)) << "flips";
    EXPECT_EQ(ResizeHandles::drag(ResizeHandle::midXminY, r, {500, 20}), QRectF(10, 20, 100, 40));
}

TEST_F(AnnotationCanvasTest, LayoutAndCoordinates) {
    EXPECT_EQ(m_canvas->viewScale(), 0.5);
    EXPECT_EQ(m_canvas->imageRect(), QRectF(28, 28, 1000, 500));
    const QPointF p(123.25, 456.5);
    EXPECT_EQ(m_canvas->imagePoint(m_canvas->viewPoint(p)), p);
    m_canvas->resize(3000, 2000);
    EXPECT_EQ(m_canvas->viewScale(), 0.5) << "never larger than the image's point size";
    EXPECT_EQ(m_canvas->imageRect(), QRectF(1000, 750, 1000, 500));
    m_canvas->resize(60, 556);
    EXPECT_EQ(m_canvas->imageRect(), QRectF(1000, 750, 1000, 500)) << "too narrow: the layout stays";
    m_canvas->resize(3001, 2001);
    EXPECT_EQ(m_canvas->imageRect(), QRectF(1001, 751, 1000, 500)) << "on whole pixels, never stretched";

    // Looks add the margin; cropping shows the whole image without them.
    m_canvas->resize(1056, 556);
    model().commit([](AnnotationDocument& d) {
        d.crop = QRectF(0, 0, 1000, 600);
        d.beautify.enabled = true;
    });
    m_canvas->updateLayout();
    EXPECT_EQ(m_canvas->region(), QRectF(0, 0, 1000, 600));
    EXPECT_NEAR(m_canvas->outerRect().width() / m_canvas->viewScale(), 1122, 2);
    model().setTool(AnnotationTool::crop);
    m_canvas->updateLayout();
    EXPECT_EQ(m_canvas->region(), QRectF(0, 0, 2000, 1000));
    EXPECT_FALSE(m_canvas->effectsOn());
}

TEST_F(AnnotationCanvasTest, DrawingBoxesSegmentsAndStrokes) {
    model().setTool(AnnotationTool::rectangle);
    click(v(100, 100));
    drag(v(100, 100), v(100, 100) + QPointF(2, 2));
    EXPECT_EQ(marks(), 0) << "a click or a tiny drag adds nothing";
    drag(v(100, 100), v(100, 100) + QPointF(10, 10));
    ASSERT_EQ(marks(), 1);
    EXPECT_EQ(model().selectedID(), model().document().annotations[0].id);
    EXPECT_EQ(overlay()->handlePoints(model().document().annotations[0]).size(), 8u);

    // Shift and Alt: a square centred on the press point.
    drag(v(600, 500), v(600, 500) + QPointF(20, 10), Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(model().document().annotations.back().geometry, MarkGeometry::box(QRectF(560, 460, 80, 80)));

    model().setTool(AnnotationTool::arrow);
    drag(v(0, 0), v(200, 80), Qt::ShiftModifier);
    const auto* segment = model().document().annotations.back().geometry.as<MarkGeometry::Segment>();
    ASSERT_TRUE(segment);
    EXPECT_NEAR(segment->to.x(), 215.4, 0.1) << "Shift keeps the length and snaps to 0°";
    EXPECT_NEAR(segment->to.y(), 0, 1e-6);

    // Pen points closer than 1.5 view points are skipped; a stroke is not selected.
    model().setTool(AnnotationTool::pen);
    mouse(QEvent::MouseButtonPress, v(100, 800));
    for (double dx : {0.5, 1.0, 1.4, 3.0, 6.0}) mouse(QEvent::MouseMove, v(100, 800) + QPointF(dx, 0));
    mouse(QEvent::MouseButtonRelease, v(100, 800) + QPointF(6, 0));
    EXPECT_EQ(model().document().annotations.back().geometry.as<MarkGeometry::Stroke>()->points.size(), 3);
    EXPECT_FALSE(model().selectedID());
}

TEST_F(AnnotationCanvasTest, SelectedMarksMoveAndResizeWithAnyTool) {
    Annotation outline;
    outline.tool = AnnotationTool::rectangle;
    outline.geometry = MarkGeometry::box(QRectF(200, 200, 400, 200));
    outline.width = 10;
    model().add(outline);
    model().setTool(AnnotationTool::arrow);
    model().setSelectedID(outline.id);

    drag(v(600, 400), v(700, 500));  // the bottom-right handle
    EXPECT_EQ(model().document().annotations[0].geometry, MarkGeometry::box(QRectF(200, 200, 500, 300)));
    drag(v(202, 250), v(222, 250));  // the outline, away from its handles
    EXPECT_EQ(model().document().annotations[0].geometry, MarkGeometry::box(QRectF(220, 200, 500, 300)));
    EXPECT_EQ(marks(), 1);
    drag(v(450, 350), v(550, 350));  // the empty middle draws an arrow
    EXPECT_EQ(marks(), 2);
    EXPECT_EQ(model().document().annotations[1].tool, AnnotationTool::arrow);

    // Two gestures on the mark were two steps.
    model().undo();
    model().undo();
    EXPECT_EQ(model().document().annotations[0].geometry, MarkGeometry::box(QRectF(200, 200, 500, 300)));

    // The select tool on empty image clears the selection and does nothing else.
    model().setTool(AnnotationTool::select);
    model().setSelectedID(outline.id);
    drag(v(1500, 900), v(1700, 950));
    EXPECT_FALSE(model().selectedID());
    EXPECT_EQ(marks(), 1);
}

TEST_F(AnnotationCanvasTest, StepsNumberThemselves) {
    model().setTool(AnnotationTool::step);
    for (double x : {100.0, 300.0, 500.0}) click(v(x, 100));
    QList<int> numbers;
    for (const Annotation& a : model().document().annotations) numbers.append(a.number);
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3}));
    // A click on the step just placed moves it instead of adding one.
    drag(v(500, 100), v(560, 100));
    EXPECT_EQ(marks(), 3);
    EXPECT_EQ(model().document().annotations[2].geometry, MarkGeometry::badge({560, 100}));
}

TEST_F(AnnotationCanvasTest, CropGestures) {
    model().setTool(AnnotationTool::crop);
    drag(v(-100, -100), v(400, 300));
    EXPECT_EQ(*model().pendingCrop(), QRectF(0, 0, 400, 300)) << "a new crop is clipped to the image";
    drag(v(200, 150), v(2200, 150));
    EXPECT_EQ(*model().pendingCrop(), QRectF(1600, 0, 400, 300)) << "moving never leaves the image";
    model().setPendingCrop(QRectF(500, 300, 400, 300));
    drag(v(500, 300), v(1000, 700));  // the top-left corner past the bottom-right one
    EXPECT_EQ(*model().pendingCrop(), QRectF(900, 600, 100, 100))
        << "dragging a handle past its opposite flips";
    drag(v(100, 600), v(103, 700));
    EXPECT_EQ(*model().pendingCrop(), QRectF(0, 0, 2000, 1000))
        << "a crop under 4 pixels becomes the whole image";

    model().setPendingCrop(QRectF(0, 0, 500, 500));
    key(Qt::Key_Escape);
    EXPECT_EQ(model().tool(), AnnotationTool::select);
    EXPECT_FALSE(model().document().crop) << "Escape applies nothing";
    model().setTool(AnnotationTool::crop);
    model().setPendingCrop(QRectF(0, 0, 500, 500));
    key(Qt::Key_Return);
    EXPECT_EQ(model().tool(), AnnotationTool::select);
    EXPECT_EQ(*model().document().crop, QRectF(0, 0, 500, 500));
}

TEST_F(AnnotationCanvasTest, Keys) {
    key(Qt::Key_R, Qt::ShiftModifier, u"R"_s);
    EXPECT_EQ(model().tool(), AnnotationTool::rectangle);
    key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(model().tool(), AnnotationTool::rectangle) << "with Control it is no tool key";
    key(Qt::Key_3, {}, u"3"_s);
    EXPECT_EQ(model().color(), RGBA::palette()[2]);
    key(Qt::Key_0, {}, u"0"_s);
    EXPECT_EQ(model().color(), RGBA::palette()[2]);
    for (int i = 0; i < 3; ++i) key(Qt::Key_BracketRight, {}, u"]"_s);
    EXPECT_EQ(model().widthLevel(), 2);
    for (int i = 0; i < 3; ++i) key(Qt::Key_BracketLeft, {}, u"["_s);
    EXPECT_EQ(model().widthLevel(), 0);
    key(Qt::Key_F, {}, u"f"_s);
    EXPECT_TRUE(model().filled());

    drag(v(100, 100), v(300, 300));
    ASSERT_EQ(marks(), 1);
    key(Qt::Key_Right);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(model().selected()->bounds().topLeft(), QPointF(102, 120))
        << "1 point, then 10 with Shift, at scale 2";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(model().selected(), std::nullopt);
    EXPECT_EQ(model().document().annotations[0].bounds().topLeft(), QPointF(102, 100));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model().document().annotations[0].bounds().topLeft(), QPointF(102, 120));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(model().canUndo()) << "Control-Alt-Z is not undo";

    std::vector<EditorCommand> sent;
    model().perform = [&](EditorCommand c) { sent.push_back(c); };
    key(Qt::Key_S, Qt::ControlModifier);
    key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(sent, (std::vector<EditorCommand>{EditorCommand::save, EditorCommand::saveAs,
                                                EditorCommand::copy, EditorCommand::close}));
    model().setSelectedID(model().document().annotations[0].id);
    key(Qt::Key_Backspace);
    EXPECT_EQ(marks(), 0);
}

TEST_F(AnnotationCanvasTest, TextIsEditedInPlace) {
    model().setTool(AnnotationTool::text);
    click(v(400, 400));
    QPlainTextEdit* field = overlay()->textField();
    ASSERT_TRUE(field);
    EXPECT_EQ(marks(), 0) << "a new text joins the document once confirmed";
    const int oneLine = field->height();
    QTest::keyClicks(field, u"Hi"_s);
    QTest::keyClick(field, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(field, u"there"_s);
    EXPECT_GT(field->height(), oneLine) << "a second line grows the field";
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(marks(), 1);
    const Annotation text = model().document().annotations[0];
    EXPECT_EQ(text.geometry.as<MarkGeometry::Label>()->text, u"Hi\nthere"_s);
    EXPECT_FALSE(overlay()->textField());

    // A double click with the select tool opens it again; emptying it removes it.
    model().setTool(AnnotationTool::select);
    const QPointF inside = m_canvas->viewPoint(text.bounds().center());
    mouse(QEvent::MouseButtonPress, inside);
    mouse(QEvent::MouseButtonRelease, inside);
    QMouseEvent twice(QEvent::MouseButtonDblClick, inside, overlay()->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, {});
    QCoreApplication::sendEvent(overlay(), &twice);
    mouse(QEvent::MouseButtonRelease, inside);
    field = overlay()->textField();
    ASSERT_TRUE(field);
    EXPECT_EQ(model().editingTextID(), text.id);
    EXPECT_EQ(field->toPlainText(), u"Hi\nthere"_s);
    field->clear();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(marks(), 0);

    // A new text of spaces only is dropped.
    model().setTool(AnnotationTool::text);
    click(v(400, 400));
    QTest::keyClicks(overlay()->textField(), u"   "_s);
    QTest::keyClick(overlay()->textField(), Qt::Key_Return);
    EXPECT_EQ(marks(), 0);
}

TEST_F(AnnotationCanvasTest, ContextMenuOffersWhatTheMarkAllows) {
    Annotation text;
    text.tool = AnnotationTool::text;
    text.geometry = MarkGeometry::label({100, 100}, u"Note"_s);
    text.fontSize = 60;
    Annotation arrow;
    arrow.tool = AnnotationTool::arrow;
    arrow.geometry = MarkGeometry::segment({1000, 500}, {1400, 500});
    model().add(text);
    model().add(arrow);
    const auto titles = [&](QPointF p) {
        std::unique_ptr<QMenu> menu(overlay()->contextMenu(p));
        QStringList out;
        if (!menu) return out;
        for (QAction* a : menu->actions()) out.append(a->isSeparator() ? u"-"_s : a->text());
        return out;
    };
    EXPECT_EQ(titles(v(110, 110)),
              (QStringList{u"Edit text"_s, u"Duplicate"_s, u"Bring to front"_s, u"-"_s, u"Delete"_s}));
    EXPECT_EQ(model().selectedID(), text.id);
    EXPECT_EQ(titles(v(1200, 500)), (QStringList{u"Duplicate"_s, u"Bring to front"_s, u"-"_s, u"Delete"_s}));
    EXPECT_TRUE(titles(v(1800, 900)).isEmpty());
}

TEST_F(AnnotationCanvasTest, KeptPicturesShowWhatAFreshCanvasPaints) {
    // A striped picture, so where a redaction samples it shows; the marks are
    // not drawn until after the first paint below, while the redaction
    // pictures are still being made.
    QImage striped(2000, 1000, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < striped.height(); ++y)
        for (int x = 0; x < striped.width(); ++x)
            striped.setPixel(x, y, qRgb((x / 9) % 2 ? 240 : 30, (y / 13) % 2 ? 200 : 60, (x + y) % 256));
    m_canvas.reset();
    m_model = std::make_unique<AnnotationEditorModel>(
        striped, 2, AnnotationEditorModel::Origin::fromFile(u"/s.png"_s), u"s"_s);
    const auto mark = [](AnnotationTool tool, MarkGeometry geometry) {
        Annotation a;
        a.tool = tool;
        a.geometry = std::move(geometry);
        a.width = 8;
        return a;
    };
    const Annotation blur = mark(AnnotationTool::blur, MarkGeometry::box({300, 200, 600, 400}));
    model().commit([&](AnnotationDocument& d) {
        d.annotations = {
            blur, mark(AnnotationTool::pixelate, MarkGeometry::box({1000, 200, 400, 300})),
            mark(AnnotationTool::highlighter, MarkGeometry::stroke({{200, 400}, {600, 430}, {1000, 420}})),
            mark(AnnotationTool::arrow, MarkGeometry::segment({400, 700}, {900, 300})),
            mark(AnnotationTool::spotlight, MarkGeometry::box({700, 100, 800, 700}))};
    });
    m_canvas = std::make_unique<AnnotationCanvasView>(m_model.get());
    m_canvas->resize(1056, 556);
    const auto shown = [](AnnotationCanvasView& canvas) { return canvas.grab().toImage(); };
    const auto differing = [&](const QImage& kept) {
        AnnotationCanvasView fresh(m_model.get());
        fresh.resize(1056, 556);
        const QImage painted = shown(fresh);
        qsizetype count = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x) count += kept.pixel(x, y) != painted.pixel(x, y);
        return count;
    };

    const QImage covered = shown(*m_canvas);
    EXPECT_EQ(differing(covered), 0);
    AnnotationEditorModel::drain();
    QCoreApplication::processEvents();
    const QImage redacted = shown(*m_canvas);
    EXPECT_NE(redacted, covered) << "the redaction pictures replace the cover once made";
    EXPECT_EQ(differing(redacted), 0);

    model().commit([](AnnotationDocument& d) {
        d.annotations[0].geometry = MarkGeometry::box({250, 150, 500, 400});
    });
    EXPECT_EQ(differing(shown(*m_canvas)), 0) << "a redaction kept its old place";

    // A mark moving under a highlighter, an arrow and a spotlight's dimming.
    model().setTool(AnnotationTool::select);
    mouse(QEvent::MouseButtonPress, v(300, 200));
    for (int i = 1; i <= 4; ++i) mouse(QEvent::MouseMove, v(300 + 50 * i, 200 + 25 * i));
    ASSERT_EQ(model().document().annotations[0].geometry, MarkGeometry::box({450, 250, 500, 400}));
    EXPECT_EQ(differing(shown(*m_canvas)), 0) << "while moving";
    mouse(QEvent::MouseButtonRelease, v(500, 300));
    EXPECT_EQ(differing(shown(*m_canvas)), 0) << "once dropped";
}
