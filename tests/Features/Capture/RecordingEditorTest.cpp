#include "Core/HUD.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/Record/RecordingEditor.h"
#include "Features/Capture/Record/RecordingEditorModel.h"
#include "MovieFixtures.h"
#include "support/QuillmarTest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include <cmath>

using namespace quillmar;

namespace {

class RecordingEditorTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        HUD::shared().isEnabled = [] { return true; };
        m_dir = std::make_unique<QTemporaryDir>();
    }
    void TearDown() override {
        RecordingEditor::closeAll();
        QCoreApplication::processEvents();
        HUD::shared().isEnabled = nullptr;
        test::QuillmarTest::TearDown();
    }
    QString demo(double seconds = 3.0) {
        const QString file = m_dir->path() + QStringLiteral("/Demo.mov");
        if (!QFileInfo::exists(file)) {
            EXPECT_TRUE(test::makeClip(file, seconds, {320, 240}));
        }
        return file;
    }
    /// A model whose movie has loaded.
    std::unique_ptr<RecordingEditorModel> loaded(double seconds = 3.0) {
        auto model = std::make_unique<RecordingEditorModel>(demo(seconds));
        EXPECT_TRUE(
            test::waitUntil([&] { return model->duration() > 0 && !model->filmstrip().empty(); }, 15000));
        return model;
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

}  // namespace

TEST_F(RecordingEditorTest, LoadsTheMoviesFacts) {
    auto model = loaded();
    EXPECT_NEAR(model->duration(), 3.0, 0.1);
    EXPECT_EQ(model->end(), model->duration());
    EXPECT_EQ(model->videoSize(), QSize(320, 240));
    EXPECT_EQ(model->audioTracks(), 1);
    EXPECT_EQ(model->filmstrip().size(), 12u);
    EXPECT_FALSE(model->isMissing());
    EXPECT_FALSE(model->isTrimmed());

    RecordingEditorModel gone(m_dir->path() + QStringLiteral("/gone.mov"));
    EXPECT_TRUE(gone.isMissing());
    EXPECT_EQ(gone.duration(), 0);
    const auto times = RecordingEditorModel::filmstripTimes(36);
    EXPECT_DOUBLE_EQ(times.front(), 1.5);
    EXPECT_DOUBLE_EQ(times[1], 4.5);
    EXPECT_DOUBLE_EQ(times.back(), 34.5);
}

TEST_F(RecordingEditorTest, TrimKeepsItsLimitsAndThePlayheadFollowsWhilePaused) {
    auto model = loaded();
    const double d = model->duration();
    model->setStart(d - 0.1);
    EXPECT_NEAR(model->start(), d - 0.3, 1e-9);
    EXPECT_NEAR(model->currentTime(), model->start(), 1e-9);  // paused: the playhead follows
    model->resetTrim();
    model->setStart(2);
    model->setEnd(0.1);
    EXPECT_NEAR(model->end(), 2.3, 1e-9);
    model->setStart(-5);
    EXPECT_EQ(model->start(), 0);
    model->setEnd(70);
    EXPECT_EQ(model->end(), d);
    model->setStart(std::nan(""));
    EXPECT_EQ(model->start(), 0);
    model->seek(-3);
    EXPECT_EQ(model->currentTime(), 0);
    model->seek(99);
    EXPECT_EQ(model->currentTime(), d);

    model->setStart(0.005);
    model->setEnd(d - 0.005);
    EXPECT_FALSE(model->isTrimmed());
    model->setStart(0.02);
    EXPECT_TRUE(model->isTrimmed());
}

TEST_F(RecordingEditorTest, PlaybackStaysInsideTheRange) {
    auto model = loaded();
    model->setStart(1);
    model->setEnd(2);
    model->seek(0.5);
    model->togglePlay();  // before the range: starts from its start
    EXPECT_TRUE(model->isPlaying());
    EXPECT_NEAR(model->currentTime(), 1, 1e-9);
    // The player reaching the end of the range stops and goes back to the start.
    model->tick(1.985, true);
    EXPECT_FALSE(model->isPlaying());
    EXPECT_NEAR(model->currentTime(), 1, 1e-9);
    model->seek(1.96);
    model->togglePlay();  // at the end: from the start again
    EXPECT_NEAR(model->currentTime(), 1, 1e-9);
    model->togglePlay();
    EXPECT_FALSE(model->isPlaying());
    model->tick(std::nan(""), false);  // ignored
    EXPECT_NEAR(model->currentTime(), 1, 0.2);
}

TEST_F(RecordingEditorTest, ExportsGoNextToTheRecordingUnderFreeNames) {
    const QString movie = demo();
    EXPECT_EQ(QFileInfo(RecordingEditorModel::destination(movie, QStringLiteral("mp4"), false)).fileName(),
              QStringLiteral("Demo.mp4"));
    test::writeText(m_dir->path() + QStringLiteral("/Demo.mp4"), QStringLiteral("x"));
    EXPECT_EQ(QFileInfo(RecordingEditorModel::destination(movie, QStringLiteral("mp4"), false)).fileName(),
              QStringLiteral("Demo 2.mp4"));
    EXPECT_EQ(QFileInfo(RecordingEditorModel::destination(movie, QStringLiteral("mp4"), true)).fileName(),
              QStringLiteral("Demo (trimmed).mp4"));

    auto model = loaded();
    model->setStart(1);
    model->exportMP4(VideoQuality::p720);
    model->exportGIF(15, 320);  // ignored while the MP4 export runs
    EXPECT_EQ(model->exportTitle(), QStringLiteral("Exporting MP4"));
    ASSERT_TRUE(test::waitUntil([&] { return !model->isExporting(); }, 30000));
    ASSERT_TRUE(model->lastExport());
    EXPECT_EQ(QFileInfo(*model->lastExport()).fileName(), QStringLiteral("Demo (trimmed).mp4"));
    EXPECT_NEAR(test::movieFacts(*model->lastExport()).duration, model->end() - 1, 0.15);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Exported MP4"));

    model->exportGIF(10, 160);
    ASSERT_TRUE(test::waitUntil([&] { return !model->isExporting(); }, 30000));
    EXPECT_EQ(QFileInfo(*model->lastExport()).fileName(),
              QStringLiteral("Demo.gif"));  // no "(trimmed)" for a GIF
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Exported GIF"));

    model->resetTrim();
    model->exportGIF(15, 320);
    model->cancelExport();
    ASSERT_TRUE(test::waitUntil([&] { return !model->isExporting(); }, 30000));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Export cancelled"));
    EXPECT_EQ(QFileInfo(*model->lastExport()).fileName(), QStringLiteral("Demo.gif"));  // kept
}

TEST(RecordingEditorPieces, TimeSubtitleTrimBarAndGifOptions) {
    EXPECT_EQ(RecordingEditorView::time(5.31), QStringLiteral("0:05.3"));
    EXPECT_EQ(RecordingEditorView::time(62), QStringLiteral("1:02.0"));
    EXPECT_EQ(RecordingEditorView::time(3725), QStringLiteral("62:05.0"));
    EXPECT_EQ(RecordingEditorView::time(-4), QStringLiteral("0:00.0"));
    EXPECT_EQ(RecordingEditorView::time(59.2), QStringLiteral("0:59.2"));
    EXPECT_EQ(RecordingEditorView::time(600), QStringLiteral("10:00.0"));

    const auto g = TrimBar::geometry(600, 48, 60, 10, 40, 15);
    EXPECT_EQ(g.startHandle.left(), 94);
    EXPECT_EQ(g.startHandle.right(), 110);
    EXPECT_EQ(g.endHandle.left(), 390);
    EXPECT_EQ(g.endHandle.right(), 406);
    EXPECT_EQ(g.border, QRectF(100, 0, 300, 48));
    EXPECT_EQ(g.dimBefore.width(), 100);
    EXPECT_EQ(g.dimAfter, QRectF(400, 0, 200, 48));
    EXPECT_DOUBLE_EQ(TrimBar::timeAt(150, 600, 60), 15);
    EXPECT_DOUBLE_EQ(TrimBar::timeAt(700, 600, 60), 70);  // the model clamps
    EXPECT_EQ(TrimBar::geometry(600, 48, 100, 10, 10.3, 0).border.width(), 12);
    EXPECT_EQ(TrimBar::geometry(600, 48, 0, 0, 0, 0).border, QRectF(0, 0, 12, 48));

    EXPECT_EQ(GIFOptions::frames(24, 10), 240);
    EXPECT_EQ(GIFOptions::frames(15, 26.7), 400);
    EXPECT_EQ(GIFOptions::frames(15, 26.8), 402);
    std::optional<std::pair<int, int>> exported;
    GIFOptions options(26.8, [&](int fps, int width) { exported = {fps, width}; });
    EXPECT_FALSE(options.canExport());
    EXPECT_EQ(options.frameText(),
              QStringLiteral("Too long at this frame rate. Trim it or pick fewer frames."));
    options.setFps(12);
    options.setWidth(480);
    EXPECT_EQ(options.frameText(), QStringLiteral("321 frames"));
    options.triggerExport();
    EXPECT_EQ(exported, std::make_optional(std::make_pair(12, 480)));
    EXPECT_EQ(CaptureSettings::shared().gifFPS.get(), 12);
    EXPECT_EQ(CaptureSettings::shared().gifWidth.get(), 480);
    GIFOptions empty(0, {});
    EXPECT_EQ(empty.frameText(), QStringLiteral("0 frames"));
    EXPECT_FALSE(empty.canExport());

    // Return exports, as a dialog's default button would; the keys start at that button.
    exported.reset();
    options.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(options.focusWidget(), options.findChild<QWidget*>(QStringLiteral("exportGIF")));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(options.focusWidget() ? options.focusWidget() : &options, &enter);
    EXPECT_EQ(exported, std::make_optional(std::make_pair(12, 480)));
    options.hide();
}

TEST_F(RecordingEditorTest, OneWindowPerFileAndKeysActOnTheirOwnWindow) {
    RecordingEditor* first = RecordingEditor::open(demo());
    EXPECT_EQ(RecordingEditor::open(demo()), first);
    EXPECT_EQ(RecordingEditor::editors().size(), 1u);
    RecordingEditorModel& model = first->model();
    ASSERT_TRUE(test::waitUntil([&] { return model.duration() > 0; }, 15000));
    auto* view = first->findChild<RecordingEditorView*>();
    ASSERT_TRUE(view);
    model.seek(1);
    QKeyEvent i(QEvent::KeyPress, Qt::Key_I, Qt::ShiftModifier, QStringLiteral("I"));
    EXPECT_TRUE(view->handleKey(&i));  // Shift-I sets the start as I does
    EXPECT_NEAR(model.start(), 1, 1e-9);
    QKeyEvent altO(QEvent::KeyPress, Qt::Key_O, Qt::AltModifier, QStringLiteral("o"));
    EXPECT_FALSE(view->handleKey(&altO));
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    EXPECT_TRUE(view->handleKey(&right));
    EXPECT_NEAR(model.currentTime(), 1 + 1.0 / 30, 1e-9);
    auto* field = new QLineEdit(first);
    first->show();
    field->setFocus();
    QApplication::setActiveWindow(first);
    if (QApplication::focusWidget() == field) {
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        EXPECT_FALSE(view->handleKey(&space));  // the field keeps its keys
    }
    EXPECT_TRUE(test::renderToFile(*first, QStringLiteral("recording-editor"), true));
    RecordingEditor::closeAll();
    EXPECT_TRUE(RecordingEditor::editors().empty());
    RecordingEditor::closeAll();  // nothing open: nothing happens
}

// Tab goes through the toolbar's buttons as through the rest of the window. Before, a toolbar's
// buttons took no focus and Tab never reached Copy, Share or GIF.
TEST_F(RecordingEditorTest, TabReachesTheToolbarsButtons) {
    RecordingEditor* editor = RecordingEditor::open(demo());
    editor->show();
    QStringList reached;
    for (QWidget* w = editor->nextInFocusChain(); w && w != editor; w = w->nextInFocusChain()) {
        auto* button = qobject_cast<QToolButton*>(w);
        if (button && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(editor) && w->isEnabled())
            reached << button->text();
    }
    for (const QString& name : {QStringLiteral("Copy"), QStringLiteral("Share"), QStringLiteral("GIF")})
        EXPECT_TRUE(reached.contains(name))
            << name.toStdString() << " is not on Tab's way: " << reached.join(u", ").toStdString();

    // Space and Return on the button Tab reached press it, and do not play the movie. Before,
    // Space played and Return did nothing.
    QToolButton* copy = nullptr;
    for (QToolButton* b : editor->findChildren<QToolButton*>())
        if (b->text() == QStringLiteral("Copy")) copy = b;
    ASSERT_TRUE(copy && copy->defaultAction());
    int pressed = 0;
    QObject::connect(copy->defaultAction(), &QAction::triggered, [&] { ++pressed; });
    editor->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] {
        copy->setFocus(Qt::TabFocusReason);
        return QApplication::focusWidget() == copy;
    })) << "the editor took no focus";
    auto* view = editor->findChild<RecordingEditorView*>();
    ASSERT_TRUE(view);
    const bool playing = editor->model().isPlaying();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                        key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        EXPECT_TRUE(view->handleKey(&press));
    }
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(editor->model().isPlaying(), playing);
}

// The trim bar shows the movie's frames once they are read: the first second's red at its
// start, the last second's blue at its end.
TEST_F(RecordingEditorTest, TheTrimBarShowsTheMoviesFrames) {
    auto model = loaded();
    TrimBar bar(*model);
    bar.resize(600, 58);
    const QImage image = bar.grab().toImage();
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <
               90;
    };
    const int y = 5 + 24;  // the strip's middle, below the bar's top margin
    EXPECT_TRUE(near(image.pixelColor(40, y), QColor(200, 40, 40)))
        << image.pixelColor(40, y).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(560, y), QColor(40, 60, 200)))
        << image.pixelColor(560, y).name().toStdString();
}
