#include "Core/DefaultsStore.h"
#include "Features/Capture/Annotate/AnnotationEditorModel.h"
#include "support/QuillmarTest.h"

#include <QDir>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

class AnnotationEditorModelTest : public test::QuillmarTest {
protected:
    void TearDown() override {
        AnnotationEditorModel::drain();
        QCoreApplication::processEvents();
        test::QuillmarTest::TearDown();
    }

    std::unique_ptr<AnnotationEditorModel> model(QSize pixels = {400, 300}, double scale = 1) {
        QImage base(pixels, QImage::Format_ARGB32_Premultiplied);
        base.fill(Qt::gray);
        return std::make_unique<AnnotationEditorModel>(
            base, scale, AnnotationEditorModel::Origin::fromFile(u"/x.png"_s), u"x"_s);
    }

    static Annotation box(AnnotationTool tool = AnnotationTool::rectangle, QRectF rect = {10, 10, 50, 50}) {
        Annotation a;
        a.tool = tool;
        a.geometry = MarkGeometry::box(rect);
        return a;
    }
    static Annotation step(int number) {
        Annotation a;
        a.tool = AnnotationTool::step;
        a.geometry = MarkGeometry::badge({20.0 * number, 20});
        a.number = number;
        return a;
    }
    static QList<int> numbers(const AnnotationEditorModel& m) {
        QList<int> out;
        for (const Annotation& a : m.document().annotations) out.append(a.number);
        return out;
    }
};

}  // namespace

TEST_F(AnnotationEditorModelTest, HistoryRecordsOnlyChangesAndKeepsSixty) {
    // A change that alters nothing records nothing and does not write the looks.
    auto m = model();
    m->commit([](AnnotationDocument&) {});
    m->nudgeSelection(3, 0);
    EXPECT_FALSE(m->isDirty());
    EXPECT_FALSE(m->canUndo());
    EXPECT_FALSE(defaults().contains(u"capture.editor.beautify"_s));
    // Choosing a colour without a selection still remembers it for the next window.
    m->setColor(RGBA::palette()[4]);
    EXPECT_FALSE(m->isDirty());
    EXPECT_EQ(defaults().array(u"capture.editor.color"_s)->size(), 3);
    m->add(box());
    EXPECT_TRUE(m->isDirty());
    EXPECT_TRUE(defaults().contains(u"capture.editor.beautify"_s));

    // 61 recorded changes: 60 undos reach the state after the first one.
    auto h = model();
    for (int i = 0; i < 61; ++i) h->add(box(AnnotationTool::rectangle, QRectF(i, i, 20, 20)));
    for (int i = 0; i < 60; ++i) h->undo();
    EXPECT_FALSE(h->canUndo());
    EXPECT_EQ(h->document().annotations.size(), 1);
    h->redo();
    EXPECT_TRUE(h->canRedo());
    h->add(box());
    EXPECT_FALSE(h->canRedo()) << "a new change empties the redo stack";
    h->setSelectedID(h->document().annotations.back().id);
    h->undo();
    EXPECT_FALSE(h->selectedID()) << "undo clears the selection";
}

TEST_F(AnnotationEditorModelTest, LiveChangesAreOneStep) {
    auto m = model();
    m->add(box());
    m->beginLiveChange();
    m->endLiveChange();
    m->undo();
    EXPECT_FALSE(m->canUndo()) << "a gesture without movement recorded nothing";
    m->redo();
    m->beginLiveChange();
    for (int i = 1; i <= 5; ++i) {
        AnnotationDocument d = m->document();
        d.annotations[0] = d.annotations[0].offsetBy(1, 0);
        m->setDocument(d);
    }
    m->endLiveChange();
    m->undo();
    EXPECT_EQ(m->document().annotations[0].bounds().x(), 10) << "five writes, one undo step";
}

TEST_F(AnnotationEditorModelTest, MarkOperations) {
    auto m = model({400, 300}, 2);
    for (int n : {1, 2}) m->add(step(n));
    m->setSelectedID(m->document().annotations[0].id);
    m->duplicateSelection();
    const Annotation copy = m->document().annotations.back();
    EXPECT_EQ(copy.number, 3);
    EXPECT_EQ(m->selectedID(), copy.id);
    EXPECT_EQ(copy.geometry, MarkGeometry::badge({20 + 32, 20 + 32}))
        << "16 points right and down at scale 2";

    // Deleting step 2 of 1, 2, 3 renumbers from the bottom.
    m->setSelectedID(m->document().annotations[1].id);
    m->deleteSelection();
    EXPECT_EQ(numbers(*m), (QList<int>{1, 2}));
    EXPECT_FALSE(m->selectedID());

    // Bringing the top mark to the front records nothing.
    m->setSelectedID(m->document().annotations.back().id);
    m->setDirty(false);
    m->bringToFront();
    EXPECT_FALSE(m->isDirty());
    m->setSelectedID(m->document().annotations.front().id);
    m->bringToFront();
    EXPECT_EQ(numbers(*m), (QList<int>{2, 1}));

    Annotation label;
    label.tool = AnnotationTool::text;
    label.geometry = MarkGeometry::label({5, 5}, u"old"_s);
    m->add(label);
    m->setText(u"  new \n"_s, label.id);
    EXPECT_EQ(m->document().annotations.back().geometry.as<MarkGeometry::Label>()->text, u"  new \n"_s);
    m->setText(u" \n "_s, label.id);
    EXPECT_EQ(m->document().indexOf(label.id), -1) << "a blank text removes the mark";
    m->setDirty(false);
    m->setText(u"x"_s, m->document().annotations.front().id);  // not a text mark
    EXPECT_FALSE(m->isDirty());
}

TEST_F(AnnotationEditorModelTest, StyleIsRememberedAndRestyles) {
    auto m = model({400, 300}, 2);
    m->add(box());
    struct Case {
        int assigned;
        double stroke;
    };
    for (const Case c : {Case{5, 18}, Case{-3, 5}, Case{1, 10}}) {
        m->setWidthLevel(c.assigned);
        EXPECT_EQ(defaults().integer(u"capture.editor.width"_s), c.assigned) << "stored as assigned";
        EXPECT_EQ(m->selected()->width, c.stroke) << c.assigned;
    }
    m->setFilled(true);
    EXPECT_TRUE(m->selected()->filled);
    m->setTool(AnnotationTool::pen);
    EXPECT_FALSE(m->selectedID()) << "a drawing tool clears the selection";
    EXPECT_EQ(defaults().string(u"capture.editor.tool"_s), u"pen"_s);
    m->setColor(RGBA::palette()[3]);

    auto next = model();
    EXPECT_EQ(next->tool(), AnnotationTool::pen);
    EXPECT_EQ(next->color(), RGBA::palette()[3]);
    EXPECT_EQ(next->widthLevel(), 1);
    EXPECT_FALSE(next->filled());
    for (const QString& raw : {u"crop"_s, u"select"_s, u"nonsense"_s}) {
        defaults().set(u"capture.editor.tool"_s, raw);
        EXPECT_EQ(model()->tool(), AnnotationTool::arrow) << raw.toStdString();
    }
    defaults().set(u"capture.editor.color"_s, QVariantList{1, 0});
    defaults().set(u"capture.editor.width"_s, 1.5);
    auto odd = model({10, 10}, 0.5);
    EXPECT_EQ(odd->color(), RGBA::palette()[0]);
    EXPECT_EQ(odd->widthLevel(), 1);
    EXPECT_EQ(odd->scale(), 1);
}

TEST_F(AnnotationEditorModelTest, Crop) {
    auto m = model({400, 300});
    m->setTool(AnnotationTool::crop);
    EXPECT_EQ(*m->pendingCrop(), QRectF(0, 0, 400, 300));
    struct Case {
        QRectF pending;
        std::optional<QRectF> crop;
    };
    const Case cases[] = {
        {QRectF(10.4, 10.6, 100.2, 50), QRectF(10, 10, 101, 51)},
        {QRectF(10, 10, 7, 100), std::nullopt},
        {QRectF(0, 0, 400, 300), std::nullopt},
        {QRectF(-50, -50, 100, 100), QRectF(0, 0, 50, 50)},
    };
    for (const Case& c : cases) {
        m->setTool(AnnotationTool::crop);
        m->setPendingCrop(c.pending);
        m->setTool(AnnotationTool::select);
        EXPECT_EQ(m->document().crop.has_value(), c.crop.has_value());
        if (c.crop) {
            EXPECT_EQ(*m->document().crop, *c.crop);
        }
        EXPECT_FALSE(m->pendingCrop());
    }
    // Entering starts at the current crop; undo and redo while cropping follow the restored document.
    m->setTool(AnnotationTool::crop);
    EXPECT_EQ(*m->pendingCrop(), QRectF(0, 0, 50, 50));
    m->undo();
    EXPECT_EQ(*m->pendingCrop(), QRectF(0, 0, 400, 300));
    m->redo();
    EXPECT_EQ(*m->pendingCrop(), QRectF(0, 0, 50, 50));

    // Rendering while cropping applies the crop as one step and leaves the select tool.
    auto r = model({400, 300});
    r->setTool(AnnotationTool::crop);
    r->setPendingCrop(QRectF(0, 0, 100, 80));
    std::optional<QImage> rendered;
    r->renderImage([&](std::optional<QImage> image) { rendered = image; });
    EXPECT_EQ(r->tool(), AnnotationTool::select);
    EXPECT_EQ(*r->document().crop, QRectF(0, 0, 100, 80));
    ASSERT_TRUE(test::waitUntil([&] { return rendered.has_value(); }));
    EXPECT_EQ(rendered->size(), QSize(100, 80));
    r->undo();
    EXPECT_FALSE(r->canUndo());
}

TEST_F(AnnotationEditorModelTest, OutputSize) {
    auto m = model({1000, 600});
    EXPECT_EQ(m->outputSize(), QSizeF(1000, 600));
    m->updateBeautify([](Beautify& b) { b.enabled = true; });
    EXPECT_EQ(m->outputSize(), QSizeF(1122, 722));
    m->commit([](AnnotationDocument& d) { d.crop = QRectF(0, 0, 50, 50); });
    EXPECT_EQ(m->outputSize(), QSizeF(82, 82));
}

TEST_F(AnnotationEditorModelTest, LooksAreRemembered) {
    auto m = model();
    const AnnotationDocument& d = m->document();
    EXPECT_EQ(d.beautify, Beautify{});
    EXPECT_EQ(d.watermark, Watermark{});
    EXPECT_EQ(d.watermark.text, u"© Your name"_s);

    m->updateBeautify([](Beautify& b) { b.background = Beautify::Solid{RGBA{0.2, 0.4, 0.6, 0.5}}; });
    m->updateWatermark([](Watermark& w) {
        w.color = RGBA::palette()[0];
        w.anchor = WatermarkAnchor::top;
    });
    const Beautify beautify = AnnotationEditorModel::savedBeautify(defaults());
    EXPECT_EQ(beautify.background, Beautify::Background(Beautify::Solid{RGBA{0.2, 0.4, 0.6, 1}}));
    const Watermark watermark = AnnotationEditorModel::savedWatermark(defaults());
    EXPECT_EQ(watermark.color, (RGBA{0, 0, 0, 1})) << "a colour other than white comes back black";
    EXPECT_EQ(watermark.anchor, WatermarkAnchor::top);

    // Stored dictionaries fall back key by key.
    defaults().set(u"capture.editor.watermark"_s,
                   QVariantMap{{u"anchor"_s, 12}, {u"imagePath"_s, QString()}, {u"opacity"_s, u"high"_s}});
    const Watermark odd = AnnotationEditorModel::savedWatermark(defaults());
    EXPECT_EQ(odd.anchor, WatermarkAnchor::bottomRight);
    EXPECT_FALSE(odd.imagePath);
    EXPECT_EQ(odd.opacity, 0.6);
    defaults().set(
        u"capture.editor.beautify"_s,
        QVariantMap{{u"gradient"_s, 3}, {u"wallpaper"_s, u"/w.png"_s}, {u"solid"_s, QVariantList{1, 2}}});
    EXPECT_EQ(AnnotationEditorModel::savedBeautify(defaults()).background,
              Beautify::Background(Beautify::Gradient{3}));
    defaults().set(u"capture.editor.beautify"_s,
                   QVariantMap{{u"wallpaper"_s, u"/w.png"_s}, {u"solid"_s, QVariantList{1, 2}}});
    EXPECT_EQ(AnnotationEditorModel::savedBeautify(defaults()).background,
              Beautify::Background(Beautify::Wallpaper{u"/w.png"_s}));
}

TEST_F(AnnotationEditorModelTest, AssetsArriveInTheBackground) {
    auto m = model({1100, 2000});
    ASSERT_TRUE(test::waitUntil([&] { return m->assetsVersion() == 2; }));
    ASSERT_TRUE(m->assets().redaction);
    EXPECT_EQ(m->assets().redaction->pixelated.size(), QSize(55, 100)) << "blocks of 20 pixels";
    EXPECT_EQ(m->assets().redaction->blurred.size(), QSize(220, 400));

    // Wallpapers are capped at 3000 pixels; a watermark picture loads once per path.
    const QString wide = root() + u"/wide.png"_s;
    QImage(3200, 1000, QImage::Format_RGB32).save(wide);
    m->updateBeautify([&](Beautify& b) { b.background = Beautify::Wallpaper{wide}; });
    ASSERT_TRUE(test::waitUntil([&] { return m->assetsVersion() == 3; }));
    EXPECT_EQ(m->assets().wallpaper.size(), QSize(3000, 938));
    const QString logo = root() + u"/logo.png"_s;
    QImage(30, 20, QImage::Format_RGB32).save(logo);
    m->updateWatermark([&](Watermark& w) { w.imagePath = logo; });
    m->updateWatermark([&](Watermark& w) { w.useImage = true; });
    ASSERT_TRUE(test::waitUntil([&] { return m->assetsVersion() == 4; }));
    EXPECT_EQ(m->assets().watermarkImage.size(), QSize(30, 20));
    m->updateWatermark([](Watermark& w) { w.imagePath.reset(); });
    EXPECT_EQ(m->assetsVersion(), 5);
    EXPECT_TRUE(m->assets().watermarkImage.isNull());
    AnnotationEditorModel::drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(m->assetsVersion(), 5);
}
