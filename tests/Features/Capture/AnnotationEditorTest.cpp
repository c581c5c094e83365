#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Capture/Annotate/AnnotationCanvas.h"
#include "Features/Capture/Annotate/AnnotationEditor.h"
#include "Features/Capture/Annotate/AnnotationEditorView.h"
#include "Features/Capture/Annotate/EditorBars.h"
#include "Features/Capture/Annotate/LooksInspector.h"
#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CaptureSettings.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"
#include "Platform/TextRecognition/SimTextRecognition.h"
#include "Settings/SettingsEnvironment.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

QImage editorPicture(int w = 320, int h = 200) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 120, 200));
    return image;
}

class AnnotationEditorTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        HUD::shared().isEnabled = [] { return true; };
        m_folder = std::make_unique<QTemporaryDir>();
        CaptureSettings::shared().saveFolderPath.set(m_folder->path() + u"/Shots"_s);
        m_prompts = AnnotationEditor::prompts();
        AnnotationEditor::prompts().askToSave =
            [this](QWidget*, const QString& name, std::function<void(AnnotationEditor::CloseAnswer)> done) {
                m_asked.append(name);
                done(m_answer);
            };
    }
    void TearDown() override {
        AnnotationEditor::closeAll();
        settle();
        AnnotationEditor::prompts() = m_prompts;
        HUD::shared().isEnabled = nullptr;
        test::QuillmarTest::TearDown();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            AnnotationEditorModel::drain();
            CaptureOutput::drain();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QString file(const QString& name, const char* format = "PNG") {
        const QString path = m_folder->path() + u'/' + name;
        editorPicture().save(path, format);
        return path;
    }
    AnnotationEditor* openFileNow(const QString& path) {
        const size_t before = AnnotationEditor::editors().size();
        AnnotationEditor::openFile(path);
        if (!test::waitUntil([&] { return AnnotationEditor::editors().size() > before; })) return nullptr;
        return AnnotationEditor::editors().back();
    }
    static void mark(AnnotationEditor* editor) {
        Annotation a;
        a.tool = AnnotationTool::rectangle;
        a.geometry = MarkGeometry::box(QRectF(10, 10, 50, 40));
        editor->model()->add(a);
    }
    static bool saveNow(AnnotationEditor* editor) {
        std::optional<bool> written;
        editor->save([&](bool ok) { written = ok; });
        EXPECT_TRUE(test::waitUntil([&] { return written.has_value(); }));
        return written.value_or(false);
    }
    Platform::SimPasteboard& pasteboard() {
        return static_cast<Platform::SimPasteboard&>(*Platform::services().pasteboard);
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    AnnotationEditor::Prompts m_prompts;
    QStringList m_asked;
    AnnotationEditor::CloseAnswer m_answer = AnnotationEditor::CloseAnswer::cancel;
};

}  // namespace

TEST(AnnotationEditorRulesTest, WindowSizeAndFileFormats) {
    struct Size {
        QSize pixels;
        double scale;
        QSizeF visible, content;
    };
    for (const Size& s :
         {Size{{100, 50}, 1, {1440, 875}, {900, 560}}, Size{{4000, 3000}, 2, {1440, 875}, {1224, 743.75}},
          Size{{100, 50}, 1, {1000, 600}, {850, 510}}})
        EXPECT_EQ(AnnotationEditor::contentSize(s.pixels, s.scale, s.visible), s.content);
    struct Format {
        const char* extension;
        ImageFormat save;
        const char* copy;
        ImageFormat saveAs;
    };
    for (const Format& f : {Format{"PNG", ImageFormat::png, "png", ImageFormat::png},
                            Format{"jpg", ImageFormat::jpeg, "jpg", ImageFormat::jpeg},
                            Format{"jpeg", ImageFormat::png, "png", ImageFormat::jpeg},
                            Format{"heic", ImageFormat::heic, "heic", ImageFormat::heic},
                            Format{"TIF", ImageFormat::png, "png", ImageFormat::png},
                            Format{"", ImageFormat::png, "png", ImageFormat::png}}) {
        const QString ext = QString::fromLatin1(f.extension);
        EXPECT_EQ(AnnotationEditor::saveFormat(ext), f.save) << f.extension;
        EXPECT_EQ(AnnotationEditor::copyExtension(ext), QString::fromLatin1(f.copy)) << f.extension;
        EXPECT_EQ(AnnotationEditor::saveAsFormat(ext), f.saveAs) << f.extension;
    }
}

TEST_F(AnnotationEditorTest, SavingAFileWritesACopyBesideIt) {
    const QString source = file(u"shot.PNG"_s);
    const QByteArray original = [&] {
        QFile f(source);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    for (const char* taken : {"shot (annotated).png", "shot (annotated) 2.png"})
        editorPicture().save(m_folder->path() + u'/' + QString::fromLatin1(taken));
    AnnotationEditor* editor = openFileNow(source);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->window()->windowTitle(), u"shot"_s);
    mark(editor);
    ASSERT_TRUE(saveNow(editor));
    const QString copy = m_folder->path() + u"/shot (annotated) 3.png"_s;
    EXPECT_EQ(editor->savedCopyURL(), copy);
    EXPECT_FALSE(editor->model()->isDirty());
    EXPECT_EQ(HUD::shared().message(), u"Saved"_s);
    EXPECT_EQ(QImageReader(copy).format(), "png");
    // The same copy on later saves, even after it was deleted in between.
    QFile::remove(copy);
    ASSERT_TRUE(saveNow(editor));
    EXPECT_TRUE(QFileInfo::exists(copy));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), original) << "the source is never written";
    EXPECT_EQ(editor->revealableURL(), copy);

    // A JPEG opened as ".jpeg" is saved as PNG; Save As to ".jpeg" writes JPEG.
    AnnotationEditor* photo = openFileNow(file(u"photo.jpeg"_s, "JPEG"));
    ASSERT_TRUE(photo);
    mark(photo);
    ASSERT_TRUE(saveNow(photo));
    EXPECT_EQ(QImageReader(m_folder->path() + u"/photo (annotated).png"_s).format(), "png");
    std::optional<bool> written;
    photo->saveAs(m_folder->path() + u"/out.jpeg"_s, [&](bool ok) { written = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return written.has_value(); }));
    EXPECT_EQ(QImageReader(m_folder->path() + u"/out.jpeg"_s).format(), "jpeg");
}

// With the focus on a control of the looks inspector, the editing keys still undo, redo and
// save; before, they reached only the canvas.
TEST_F(AnnotationEditorTest, EditingKeysWorkFromTheLooksInspector) {
    AnnotationEditor* editor = openFileNow(file(u"keys.png"_s));
    ASSERT_TRUE(editor);
    AnnotationEditorModel& model = *editor->model();
    model.setShowInspector(true);
    mark(editor);
    QWidget* window = editor->window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* slider = editor->view()->inspector()->findChild<QSlider*>();
    ASSERT_TRUE(slider);
    slider->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return slider->hasFocus(); }));
    QTest::keyClick(slider, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(model.document().annotations.empty()) << "Ctrl+Z did not undo";
    QTest::keyClick(slider, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model.document().annotations.size(), 1u) << "Shift+Ctrl+Z did not redo";
    QTest::keyClick(slider, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return !model.isDirty(); })) << "Ctrl+S did not save";
    EXPECT_TRUE(QFileInfo::exists(m_folder->path() + u"/keys (annotated).png"_s));
}

TEST_F(AnnotationEditorTest, AFailedSaveKeepsTheWindowAndItsMarks) {
    AnnotationEditor* editor = openFileNow(file(u"shot.png"_s));
    ASSERT_TRUE(editor);
    mark(editor);
    // A file stands where the folder would have to be: no one can write there.
    const QString blocked = file(u"blocked"_s) + u"/deeper/out.png"_s;
    std::optional<bool> written;
    editor->saveAs(blocked, [&](bool ok) { written = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return written.has_value(); }));
    EXPECT_FALSE(*written);
    EXPECT_TRUE(editor->model()->isDirty());
    EXPECT_EQ(HUD::shared().message(), u"Couldn't save"_s);
    EXPECT_TRUE(HUD::shared().detail().value_or(QString()).contains(u"cannot be created"_s));

    // Answering "Save" to the close question while saving fails: the window stays.
    // The opened file's folder is replaced by a file, so the copy cannot be written.
    const QString folder = m_folder->path() + u"/gone"_s;
    QDir().mkpath(folder);
    editorPicture().save(folder + u"/shot.png"_s);
    AnnotationEditor* stranded = openFileNow(folder + u"/shot.png"_s);
    ASSERT_TRUE(stranded);
    QDir(folder).removeRecursively();
    test::writeText(folder, u"not a folder"_s);
    mark(stranded);
    m_answer = AnnotationEditor::CloseAnswer::save;
    QPointer<QWidget> window = stranded->window();
    window->close();
    ASSERT_TRUE(test::waitUntil([] { return HUD::shared().message() == u"Couldn't save"_s; }));
    settle();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(m_asked, QStringList{u"shot"_s});
    EXPECT_TRUE(stranded->model()->isDirty());
}

TEST_F(AnnotationEditorTest, ClosingAsksOnlyWithUnsavedMarks) {
    auto* item = new CaptureItem(CaptureItem::Content::fromImage(editorPicture(), 2), CaptureMode::area,
                                 std::nullopt, u"Capture"_s);
    AnnotationEditor::open(item);
    ASSERT_EQ(AnnotationEditor::editors().size(), 1u);
    AnnotationEditor::open(item);
    EXPECT_EQ(AnnotationEditor::editors().size(), 1u) << "a capture already open comes forward";
    CaptureItem video(CaptureItem::Content::fromVideo(u"/v.mov"_s), CaptureMode::record, std::nullopt,
                      u"v"_s);
    AnnotationEditor::open(&video);
    EXPECT_EQ(AnnotationEditor::editors().size(), 1u) << "recordings are not annotated";

    AnnotationEditor* editor = AnnotationEditor::editors().back();
    mark(editor);
    QPointer<QWidget> window = editor->window();
    m_answer = AnnotationEditor::CloseAnswer::cancel;
    editor->run(EditorCommand::close);
    settle();
    EXPECT_TRUE(window && window->isVisible());
    m_answer = AnnotationEditor::CloseAnswer::discard;
    editor->run(EditorCommand::close);
    settle();
    EXPECT_FALSE(window);
    EXPECT_EQ(m_asked.size(), 2);
    EXPECT_TRUE(AnnotationEditor::editors().empty());

    // Saving a capture: first into the save folder, then over that file.
    QPointer<CaptureItem> again = new CaptureItem(CaptureItem::Content::fromImage(editorPicture(), 2),
                                                  CaptureMode::area, std::nullopt, u"Capture"_s);
    AnnotationEditor::open(again);
    AnnotationEditor* second = AnnotationEditor::editors().back();
    mark(second);
    EXPECT_FALSE(second->revealableURL());
    ASSERT_TRUE(saveNow(second));
    ASSERT_TRUE(again->savedURL());
    EXPECT_EQ(second->revealableURL(), again->savedURL());
    EXPECT_TRUE(HUD::shared().message().startsWith(u"Saved to "_s));
    mark(second);
    ASSERT_TRUE(saveNow(second));
    EXPECT_EQ(HUD::shared().message(), u"Saved"_s);
    EXPECT_EQ(HUD::shared().detail(), QFileInfo(*again->savedURL()).fileName());

    // Closing everything never asks, even with unsaved marks.
    mark(second);
    m_asked.clear();
    AnnotationEditor::closeAll();
    settle();
    EXPECT_TRUE(m_asked.isEmpty());
    EXPECT_TRUE(again) << "the capture goes back to the capture features";
}

TEST_F(AnnotationEditorTest, ClipboardImages) {
    pasteboard().copy({});
    AnnotationEditor::openClipboardImage();
    EXPECT_EQ(HUD::shared().message(), u"No image on the clipboard"_s);
    EXPECT_TRUE(AnnotationEditor::editors().empty());

    // Pixels at 144 dots per inch are a scale-2 image.
    QImage retina = editorPicture(288, 180);
    retina.setDotsPerMeterX(5669);
    retina.setDotsPerMeterY(5669);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    retina.save(&buffer, "PNG");
    pasteboard().copy({{{Platform::Pasteboard::pngType, png}}});
    AnnotationEditor::openClipboardImage();
    ASSERT_EQ(AnnotationEditor::editors().size(), 1u);
    EXPECT_EQ(AnnotationEditor::editors().back()->model()->scale(), 2);
    EXPECT_FALSE(AnnotationEditor::editors().back()->model()->origin().isFile());

    // A file and data together: the file wins.
    const QString path = file(u"copied.png"_s);
    pasteboard().copy({{{Platform::Pasteboard::fileURLType, QUrl::fromLocalFile(path).toEncoded()},
                        {Platform::Pasteboard::pngType, png}}});
    AnnotationEditor::openClipboardImage();
    ASSERT_TRUE(test::waitUntil([] { return AnnotationEditor::editors().size() == 2; }));
    EXPECT_EQ(AnnotationEditor::editors().back()->model()->origin().file, path);
    EXPECT_EQ(AnnotationEditor::editors().back()->model()->name(), u"copied"_s);

    AnnotationEditor::openFile(m_folder->path() + u"/missing.png"_s);
    ASSERT_TRUE(test::waitUntil([] { return HUD::shared().message() == u"Couldn't open that image"_s; }));
    EXPECT_EQ(HUD::shared().detail(), u"missing.png"_s);
}

TEST_F(AnnotationEditorTest, CopyingTheTextCountsItsWords) {
    AnnotationEditor* editor = openFileNow(file(u"words.png"_s));
    ASSERT_TRUE(editor);
    auto& recognition = machine().textRecognition();
    struct Case {
        std::vector<QString> lines;
        QString message;
    };
    const Case cases[] = {{{u"Hello"_s}, u"Copied 1 word"_s},
                          {{u"two words"_s, u"and more"_s}, u"Copied 4 words"_s},
                          {{}, u"No text found"_s}};
    for (const Case& c : cases) {
        std::vector<Platform::TextObservation> lines;
        for (const QString& line : c.lines) lines.push_back({line, QPointF(0, 0.5)});
        recognition.setText(Platform::RecognitionLevel::accurate, lines);
        recognition.setText(Platform::RecognitionLevel::fast, lines);
        bool done = false;
        editor->copyText([&] { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
        EXPECT_EQ(HUD::shared().message(), c.message);
    }
}

// At the window's first size on a common screen every tool's hint reads whole beside the
// controls, on two lines where one is too short.
TEST_F(AnnotationEditorTest, EveryToolsHintReadsWholeAtTheFirstAndTheSmallestSize) {
    // A capture of a large display: its size, the longest the bar shows beside the hint.
    const QString path = m_folder->path() + u"/hints.png"_s;
    QImage large(3840, 2160, QImage::Format_RGB32);
    large.fill(Qt::white);
    ASSERT_TRUE(large.save(path));
    AnnotationEditor* editor = openFileNow(path);
    ASSERT_TRUE(editor);
    // The bar spans the window, whose first width on a 1440 × 900 screen is this (the test's own
    // screen may be smaller); the window can be narrowed down to 820, and on a screen 800 wide
    // its smallest width is what that screen leaves.
    const int first = int(AnnotationEditor::contentSize(editor->model()->base().size(),
                                                        editor->model()->scale(), QSizeF(1440, 875))
                              .width());
    for (const int width : {first, 820, 792}) {
        // Inside a window of its own, which the test's small screen may not hold whole.
        QWidget window;
        StyleBar bar(editor->model(), editor, &window);
        window.show();
        bar.resize(width, bar.height());
        for (AnnotationTool tool :
             {AnnotationTool::select, AnnotationTool::arrow, AnnotationTool::rectangle, AnnotationTool::text,
              AnnotationTool::step, AnnotationTool::spotlight, AnnotationTool::blur}) {
            editor->model()->setTool(tool);
            QCoreApplication::processEvents();
            TextLabel* hint = bar.hintLabel();
            bar.grab();  // painted, so a cut is seen
            EXPECT_FALSE(hint->isCut() || hint->wasElided())
                << hint->text().toStdString() << " in " << hint->width() << " px of a " << width << " px bar";
            EXPECT_LE(hint->geometry().bottom(), bar.height());
            if (tool == AnnotationTool::select)
                bar.grab().save(test::outputDirectory() + u"/annotation-style-bar-%1.png"_s.arg(width));
        }
    }
}

TEST_F(AnnotationEditorTest, BarsFollowTheModel) {
    AnnotationEditor* editor = openFileNow(file(u"bars.png"_s));
    ASSERT_TRUE(editor);
    AnnotationEditorModel& model = *editor->model();
    AnnotationEditorView& view = *editor->view();
    StyleBar& bar = *view.styleBar();
    EXPECT_FALSE(view.undoButton()->isEnabled());
    mark(editor);
    EXPECT_TRUE(view.undoButton()->isEnabled());
    model.undo();
    EXPECT_TRUE(view.redoButton()->isEnabled());

    model.setTool(AnnotationTool::crop);
    EXPECT_FALSE(bar.styleControls()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.cropControls()->isVisibleTo(&bar));
    model.setTool(AnnotationTool::select);
    EXPECT_TRUE(bar.styleControls()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.fillToggle()->isEnabled()) << "select with no selection";
    model.redo();
    model.setSelectedID(model.document().annotations[0].id);
    EXPECT_TRUE(bar.fillToggle()->isEnabled()) << "select with a rectangle selected";
    model.setTool(AnnotationTool::pen);
    EXPECT_TRUE(bar.hintLabel()->text().isEmpty());
    EXPECT_EQ(bar.sizeLabel()->text(), u"320 × 200"_s);
    EXPECT_EQ(StyleBar::sizeText(QSizeF(1000.9, 500.2)), u"1000 × 500"_s);
    EXPECT_EQ(StyleBar::dragPreview(editorPicture(1, 3)).deviceIndependentSize(), QSizeF(140, 420));

    QStringList items;
    for (QAction* a : view.moreMenu()->actions()) items.append(a->isSeparator() ? u"-"_s : a->text());
    EXPECT_EQ(items, (QStringList{u"Copy text in image"_s, u"Pin to screen"_s, u"-"_s, u"Save as…"_s,
                                  u"Show in Files"_s}));
    const std::optional<QString> dragged = editor->dragFile();
    ASSERT_TRUE(dragged);
    EXPECT_EQ(QImage(*dragged).size(), QSize(320, 200));

    // Picking a tool (the current one too), a tool key and a colour answer with a tap; a width does not.
    Preferences preferences(defaults());
    SettingsEnvironment env;
    env.preferences = &preferences;
    std::vector<HapticPattern> taps;
    env.haptic = [&](HapticPattern pattern) { taps.push_back(pattern); };
    const SettingsEnvironment::Scope scope(env);
    for (int i = 0; i < 2; ++i) {
        ToolButton* arrow = view.toolStrip()->buttons()[1];
        QTest::mouseClick(arrow, Qt::LeftButton, {}, arrow->rect().center());
    }
    EXPECT_EQ(model.tool(), AnnotationTool::arrow);
    QTest::keyClick(view.canvas()->overlay(), Qt::Key_R);
    EXPECT_EQ(model.tool(), AnnotationTool::rectangle);
    for (const QString& name : {u"swatch.2"_s, u"width.2"_s}) {
        auto* button = bar.findChild<PressableButton*>(name);
        ASSERT_TRUE(button) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    EXPECT_EQ(model.color(), RGBA::palette()[1]);
    EXPECT_EQ(model.widthLevel(), 2);
    EXPECT_EQ(taps, (std::vector{HapticPattern::levelChange, HapticPattern::levelChange,
                                 HapticPattern::levelChange, HapticPattern::generic}));
}

// The editor with each tool chosen, light and dark, rendered for a person to
// look at; every text of the bars stays whole.
TEST_F(AnnotationEditorTest, EveryToolLooksRightInBothAppearances) {
    AnnotationEditor* editor = openFileNow(file(u"looks.png"_s));
    ASSERT_TRUE(editor);
    AnnotationEditorModel& model = *editor->model();
    model.commit([](AnnotationDocument& d) {
        Annotation arrow;
        arrow.tool = AnnotationTool::arrow;
        arrow.geometry = MarkGeometry::segment({40, 160}, {240, 60});
        arrow.color = RGBA::palette()[0];
        arrow.width = 5;
        Annotation step;
        step.tool = AnnotationTool::step;
        step.geometry = MarkGeometry::badge({270, 40});
        step.width = 5;
        d.annotations = {arrow, step};
    });
    AnnotationEditorView& view = *editor->view();
    view.resize(1100, 640);
    for (bool dark : {false, true}) {
        for (AnnotationTool tool : allAnnotationTools) {
            model.setTool(tool);
            if (tool == AnnotationTool::select) model.setSelectedID(model.document().annotations[0].id);
            model.setShowInspector(tool == AnnotationTool::select);
            QCoreApplication::processEvents();
            EXPECT_EQ(test::clippedTexts(&view).join(u", "_s).toStdString(), "")
                << rawValue(tool).toStdString();
            const auto buttons = view.toolStrip()->buttons();
            EXPECT_EQ(
                std::count_if(buttons.begin(), buttons.end(), [](ToolButton* b) { return b->isSelected(); }),
                1);
            EXPECT_TRUE(test::renderToFile(view, u"annotate-editor-"_s + rawValue(tool), dark));
        }
    }
    Theme::setDarkOverride(std::nullopt);
}
