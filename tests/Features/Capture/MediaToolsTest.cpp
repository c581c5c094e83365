#include "Core/FeatureID.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Design/AppStyle.h"
#include "Design/ColumnWindow.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/Media/AV.h"
#include "Features/Capture/Media/Detached.h"
#include "Features/Capture/Media/GifPalette.h"
#include "Features/Capture/Media/MediaBackend.h"
#include "Features/Capture/Media/MediaFiles.h"
#include "Features/Capture/Media/MediaJobs.h"
#include "Features/Capture/Media/MediaToolsWindow.h"
#include "Features/Capture/Media/VideoExport.h"
#include "Features/Capture/Media/WatermarkViews.h"
#include "MovieFixtures.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/Platform.h"
#include "Settings/SettingsInspector.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gif_lib.h>

#include <numeric>
#include <thread>

using namespace quillmar;

namespace {

class MediaToolsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        HUD::shared().isEnabled = [] { return true; };
        CaptureSettings::shared().mediaOutputPath.set(QString());
        m_dir = std::make_unique<QTemporaryDir>();
    }
    void TearDown() override {
        MediaTools::close();
        HUD::shared().isEnabled = nullptr;
        test::QuillmarTest::TearDown();
    }
    QString path(const QString& name) const { return m_dir->path() + u'/' + name; }
    QString clip(const QString& name, double seconds, QSize size = {320, 240}) {
        const QString file = path(name);
        EXPECT_TRUE(test::makeClip(file, seconds, size));
        return file;
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

/// The frames of a GIF file and the delays (hundredths) giflib reads back.
struct GifFacts {
    int frames = 0;
    QSize size;
    std::vector<int> delays;
    int localPalettes = 0;
};

GifFacts gifFacts(const QString& file) {
    GifFacts facts;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(QFile::encodeName(file).constData(), &error);
    if (!gif) return facts;
    if (DGifSlurp(gif) == GIF_OK) {
        facts.frames = gif->ImageCount;
        facts.size = QSize(gif->SWidth, gif->SHeight);
        for (int i = 0; i < gif->ImageCount; ++i) {
            GraphicsControlBlock control;
            if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK)
                facts.delays.push_back(control.DelayTime);
            if (gif->SavedImages[i].ImageDesc.ColorMap) ++facts.localPalettes;
        }
    }
    DGifCloseFile(gif, &error);
    return facts;
}

}  // namespace

TEST(GifTiming, SampleTimesAndDelaysFollowTheFrameRate) {
    EXPECT_EQ(GIFEncoder::delays(0, 15), std::vector<int>{});
    EXPECT_EQ(GIFEncoder::delays(5, 0), std::vector<int>{});
    EXPECT_EQ(GIFEncoder::delays(1, 15), std::vector<int>{7});
    EXPECT_EQ(GIFEncoder::delays(6, 15), (std::vector<int>{7, 6, 7, 7, 6, 7}));
    EXPECT_EQ(GIFEncoder::delays(3, 24), (std::vector<int>{4, 4, 5}));
    EXPECT_EQ(GIFEncoder::delays(6, 30), (std::vector<int>{3, 4, 3, 3, 4, 3}));
    EXPECT_EQ(GIFEncoder::delays(3, 120), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(GIFEncoder::sampleTimes(2, 1, 4), (std::vector<double>{2.125, 2.375, 2.625, 2.875}));
    EXPECT_EQ(GIFEncoder::sampleTimes(0, 0.1, 5), std::vector<double>{0.1});
    EXPECT_EQ(GIFEncoder::sampleTimes(0, 26.7, 15).size(), 400u);
    EXPECT_EQ(MediaError::tooLong(26).description(),
              QStringLiteral("Too long for a GIF. Trim it to under 26 seconds."));
    EXPECT_EQ(MediaError::unsupported(QStringLiteral("video")).description(),
              QStringLiteral("This video can't be converted."));
    EXPECT_EQ(MediaError::failed().description(), QStringLiteral("The conversion didn't finish."));
}

TEST_F(MediaToolsTest, GifHasAPalettePerSceneItsTimingAndItsWidth) {
    const QString source = clip(QStringLiteral("scenes.mov"), 3.0, {640, 360});
    std::vector<double> reported;
    const auto result =
        GIFEncoder::make(source, TimeRange{0.5, 2.0}, 10, 320, path(QStringLiteral("out.gif")),
                         [&](double p) { reported.push_back(p); });
    ASSERT_TRUE(result) << result.error.description().toStdString();
    const GifFacts facts = gifFacts(*result.value);
    EXPECT_EQ(facts.frames, 20);
    EXPECT_EQ(facts.size, QSize(320, 180));
    EXPECT_EQ(facts.delays, std::vector<int>(20, 10));
    // The clip changes colour every second: a new scene, a new palette.
    EXPECT_GE(facts.localPalettes, 1);
    ASSERT_FALSE(reported.empty());
    EXPECT_DOUBLE_EQ(reported.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
}

// Each source frame carries its index as the place of its white bar (4 px a frame). A GIF
// frame shows the source frame a rate change picks: the last one that starts before the middle
// of its interval (one starting right at the middle belongs to the next GIF frame).
TEST_F(MediaToolsTest, GifFramesAreTheSourceFramesNearestTheirTimes) {
    struct Case {
        int sourceFps, gifFps;
        double start;
        std::vector<int> picked;
        qint64 earlyNs = 0;
    };
    const Case cases[] = {
        {30, 15, 0, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28}},
        {30, 15, 0.5, {15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 43}},
        {24, 10, 0, {1, 3, 5, 8, 10, 13, 15, 17, 20, 22}},
        // Frames a clock tick before the middles are still at the middles.
        {30, 15, 0, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28}, 15000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 fps to %2 fps from %3 s, frames %4 ns early")
                         .arg(c.sourceFps)
                         .arg(c.gifFps)
                         .arg(c.start)
                         .arg(c.earlyNs)
                         .toStdString());
        const QString source = path(QStringLiteral("index-%1-%2.mov").arg(c.sourceFps).arg(c.earlyNs));
        if (!QFile::exists(source))
            ASSERT_TRUE(test::makeClip(source, 2.0, {320, 240}, c.sourceFps, false, false, c.earlyNs));
        const auto made = GIFEncoder::make(source, TimeRange{c.start, 1.0}, c.gifFps, 0,
                                           path(QStringLiteral("index.gif")), {});
        ASSERT_TRUE(made) << made.error.description().toStdString();
        QImageReader reader(*made.value);
        std::vector<int> shown;
        for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
            int bar = -1;
            for (int x = 0; x < frame.width() && bar < 0; ++x) {
                const QColor colour = frame.pixelColor(x, 120);
                if (colour.red() > 200 && colour.green() > 200 && colour.blue() > 200) bar = x;
            }
            shown.push_back(bar < 0 ? -1 : bar / 4);
        }
        EXPECT_EQ(shown, c.picked);
    }
}

// Pictures that cannot be decoded (the middle of the file overwritten) show the picture before
// them for their time: the GIF keeps every frame and its full length.
TEST_F(MediaToolsTest, GifRepeatsPicturesThatCannotBeDecoded) {
    const QString source = clip(QStringLiteral("damaged.mov"), 3.0);
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    ASSERT_TRUE(file.seek(size / 3));
    file.write(QByteArray(int(size / 3), '\x5a'));
    file.close();
    const auto result =
        GIFEncoder::make(source, TimeRange{0, 3.0}, 10, 320, path(QStringLiteral("d.gif")), {});
    ASSERT_TRUE(result) << result.error.description().toStdString();
    const GifFacts facts = gifFacts(*result.value);
    EXPECT_EQ(facts.frames, 30);
    EXPECT_EQ(std::accumulate(facts.delays.begin(), facts.delays.end(), 0), 300);
}

TEST_F(MediaToolsTest, GifRefusesWhatItCannotMake) {
    const QString source = clip(QStringLiteral("long.mov"), 1.0);
    const auto tooLong =
        GIFEncoder::make(source, TimeRange{0, 26.8}, 15, 320, path(QStringLiteral("a.gif")), {});
    EXPECT_EQ(tooLong.error, MediaError::tooLong(26));
    test::writeText(path(QStringLiteral("sound.txt")), QStringLiteral("not a movie"));
    const auto notMovie = GIFEncoder::make(path(QStringLiteral("sound.txt")), std::nullopt, 15, 320,
                                           path(QStringLiteral("b.gif")), {});
    EXPECT_FALSE(notMovie);
    std::atomic<bool> cancelled{true};
    const auto stopped =
        GIFEncoder::make(source, std::nullopt, 10, 320, path(QStringLiteral("c.gif")), {}, &cancelled);
    EXPECT_EQ(stopped.error.kind, MediaError::Kind::cancelled);
    // Nothing is left at the names that failed.
    for (const char* name : {"a.gif", "b.gif", "c.gif"})
        EXPECT_FALSE(QFileInfo::exists(path(QString::fromLatin1(name)))) << name;
}

TEST_F(MediaToolsTest, ExportTrimsScalesAndNeverReplaces) {
    const QString source = clip(QStringLiteral("demo.mov"), 2.0, {1280, 720});
    test::writeText(path(QStringLiteral("demo.mp4")), QStringLiteral("already here"));
    double last = 0;
    const auto result =
        VideoExporter::exportMovie(source, TimeRange{0.5, 1.0}, VideoQuality::p540,
                                   path(QStringLiteral("demo.mp4")), [&](double p) { last = p; });
    ASSERT_TRUE(result) << result.error.description().toStdString();
    EXPECT_EQ(QFileInfo(*result.value).fileName(), QStringLiteral("demo 2.mp4"));
    EXPECT_EQ(test::readText(path(QStringLiteral("demo.mp4"))), QStringLiteral("already here"));
    const test::MovieFacts facts = test::movieFacts(*result.value);
    EXPECT_EQ(facts.videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(facts.size, QSize(960, 540));
    EXPECT_NEAR(facts.duration, 1.0, 0.1);
    EXPECT_EQ(facts.audioStreams, 1);
    EXPECT_DOUBLE_EQ(last, 1.0);
    // Staging is private and empty afterwards.
    const QFileInfo staging(VideoExporter::stagingFolder());
    EXPECT_EQ(staging.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    EXPECT_TRUE(QDir(staging.absoluteFilePath()).entryList(QDir::Files).isEmpty());
}

// A movie cut off part way (a download that stopped, a copy that failed) still names its whole
// length: converting the part that can be read is no conversion of it.
TEST_F(MediaToolsTest, ACutOffMovieIsNotConvertedAsIfWhole) {
    // Its index first, as a saved recording has it: the part kept still says how long the whole is.
    const QString recorded = clip(QStringLiteral("recorded.mov"), 6.0);
    QProcess remux;
    remux.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
         recorded, QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-movflags"),
         QStringLiteral("+faststart"), path(QStringLiteral("whole.mov"))});
    ASSERT_TRUE(remux.waitForFinished(test::scaled(30000)) && remux.exitCode() == 0)
        << remux.readAllStandardError().toStdString();
    QFile whole(path(QStringLiteral("whole.mov")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(path(QStringLiteral("cut.mov")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 4));
    cut.close();
    const auto result = VideoExporter::exportMovie(cut.fileName(), std::nullopt, VideoQuality::p540,
                                                   path(QStringLiteral("cut.mp4")), {});
    EXPECT_FALSE(result) << "a quarter of the movie was called its conversion";
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("cut.mp4"))));
}

TEST_F(MediaToolsTest, PlacingTakesTheNextFreeNameAndLeavesNoPartialFile) {
    QDir().mkpath(path(QStringLiteral("out")));
    test::writeText(path(QStringLiteral("out/a.gif")), QStringLiteral("old"));
    test::writeText(path(QStringLiteral("staged")), QStringLiteral("new"));
    const auto placed =
        VideoExporter::place(path(QStringLiteral("staged")), path(QStringLiteral("out/a.gif")));
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed.value, path(QStringLiteral("out/a 2.gif")));
    EXPECT_EQ(test::readText(path(QStringLiteral("out/a.gif"))), QStringLiteral("old"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("staged"))));
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(MediaToolsTest, ModelTakesOnlyWhatItsToolCanOpenAndNamesResults) {
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    ASSERT_TRUE(image.save(path(QStringLiteral("a.png"))));
    ASSERT_TRUE(image.save(path(QStringLiteral("b.png"))));
    const QString movie = clip(QStringLiteral("c.mov"), 0.3);
    test::writeText(path(QStringLiteral("d.pdf")), QStringLiteral("%PDF-1.4\n"));
    MediaToolsModel model;
    model.setTool(MediaTool::convert);
    EXPECT_EQ(model.add({path(QStringLiteral("a.png")), path(QStringLiteral("b.png")), movie,
                         path(QStringLiteral("d.pdf"))}),
              2);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Skipped 2 files"));
    EXPECT_EQ(HUD::shared().detail(), std::optional<QString>(QStringLiteral("This tool takes images")));
    EXPECT_EQ(model.add({path(QStringLiteral("a.png"))}), 0);  // already there: not added, not skipped
    EXPECT_EQ(model.current().size(), 2u);
    model.setTool(MediaTool::compress);
    EXPECT_EQ(model.add({movie, path(QStringLiteral("a.png"))}), 1);
    EXPECT_EQ(HUD::shared().detail(), std::optional<QString>(QStringLiteral("This tool takes videos")));
    EXPECT_EQ(model.jobs(MediaTool::convert).size(), 2u);  // the other list is kept

    EXPECT_EQ(QFileInfo(model.outputURL(path(QStringLiteral("photo.heic")), QString(), QStringLiteral("jpg")))
                  .fileName(),
              QStringLiteral("photo.jpg"));
    test::writeText(path(QStringLiteral("photo.jpg")), QStringLiteral("x"));
    EXPECT_EQ(QFileInfo(model.outputURL(path(QStringLiteral("photo.heic")), QString(), QStringLiteral("jpg")))
                  .fileName(),
              QStringLiteral("photo 2.jpg"));
    EXPECT_EQ(MediaTools::actionTitle(MediaTool::text, 0), QStringLiteral("Read text"));
    EXPECT_EQ(MediaTools::actionTitle(MediaTool::text, 1), QStringLiteral("Read 1 image"));
    EXPECT_EQ(MediaTools::actionTitle(MediaTool::gif, 1), QStringLiteral("Make GIF"));
    EXPECT_EQ(MediaTools::actionTitle(MediaTool::gif, 2), QStringLiteral("Make 2 GIFs"));
    EXPECT_EQ(MediaTools::actionTitle(MediaTool::compress, 3), QStringLiteral("Compress 3 videos"));
    EXPECT_EQ(MediaTools::gifHint(15), QStringLiteral("Up to 26 seconds at this frame rate."));
    EXPECT_EQ(MediaTools::gifHint(8), QStringLiteral("Up to 50 seconds at this frame rate."));
}

TEST(MediaSizes, SizeComparisonTexts) {
    using MediaTools::sizeComparison;
    EXPECT_EQ(sizeComparison(10000000, std::nullopt), QStringLiteral("Done"));
    EXPECT_EQ(sizeComparison(std::nullopt, 2000000), QStringLiteral("2 MB"));
    EXPECT_EQ(sizeComparison(10000000, 4000000), QStringLiteral("10 MB → 4 MB · 60% smaller"));
    EXPECT_EQ(sizeComparison(10000000, 9960000),
              Format::bytes(9960000, Format::ByteStyle::file) + QStringLiteral(" · about the same size"));
    EXPECT_TRUE(sizeComparison(10000000, 9940000).endsWith(QStringLiteral("· 1% smaller")));
    EXPECT_TRUE(sizeComparison(10000000, 10060000).endsWith(QStringLiteral(" · larger than the original")));
}

TEST_F(MediaToolsTest, BatchesConvertCompressAndMakeGifs) {
    QImage photo(600, 400, QImage::Format_ARGB32);
    photo.fill(Qt::transparent);
    ASSERT_TRUE(photo.save(path(QStringLiteral("photo.png"))));
    const QString movie = clip(QStringLiteral("clip.mov"), 1.0);
    MediaToolsModel model;
    model.setTool(MediaTool::convert);
    model.imageMaxPixels = 300;
    model.add({path(QStringLiteral("photo.png"))});
    model.run();
    ASSERT_TRUE(test::waitUntil([&] { return !model.runningTool(); }, 20000));
    const auto* done = std::get_if<MediaJob::Done>(&model.current()[0]->status());
    ASSERT_TRUE(done);
    ASSERT_TRUE(done->output);
    EXPECT_EQ(QFileInfo(*done->output).fileName(), QStringLiteral("photo.jpg"));
    const QImage written(*done->output);
    EXPECT_EQ(written.size(), QSize(300, 200));
    EXPECT_EQ(written.pixelColor(10, 10), QColor(Qt::white));  // clear became white in a JPEG
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Finished 1 of 1"));

    model.setTool(MediaTool::gif);
    model.gifFPS = 10;
    model.add({movie});
    model.run();
    ASSERT_TRUE(test::waitUntil([&] { return !model.runningTool(); }, 30000));
    const auto* gif = std::get_if<MediaJob::Done>(&model.current()[0]->status());
    ASSERT_TRUE(gif) << JobRow(*model.current()[0], MediaTool::gif, false, {}).statusText().toStdString();
    EXPECT_EQ(gifFacts(*gif->output).frames, 10);

    // A stop while the first of three runs: it finishes, the others are cancelled.
    model.setTool(MediaTool::compress);
    model.videoQuality = VideoQuality::p540;
    const QString second = clip(QStringLiteral("two.mov"), 0.5),
                  third = clip(QStringLiteral("three.mov"), 0.5);
    model.add({movie, second, third});
    model.run();
    model.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return !model.runningTool(); }, 30000));
    const auto jobs = model.current();
    EXPECT_TRUE(std::holds_alternative<MediaJob::Done>(jobs[0]->status()));
    EXPECT_TRUE(std::holds_alternative<MediaJob::Cancelled>(jobs[1]->status()));
    EXPECT_TRUE(std::holds_alternative<MediaJob::Cancelled>(jobs[2]->status()));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Finished 1 of 3"));
    EXPECT_EQ(model.pending().size(), 2u);  // cancelled jobs run again next time
}

// A row's thumbnail is drawn smaller than the picture read: scaled smoothly, so a dithered
// palette picture shows its tones, not a speckle of its palette's colours.
TEST_F(MediaToolsTest, ARowsThumbnailOfADitheredPictureShowsItsTones) {
    QImage dithered(176, 176, QImage::Format_Indexed8);
    dithered.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < dithered.height(); ++y)
        for (int x = 0; x < dithered.width(); ++x) dithered.setPixel(x, y, (x + y) % 2);
    ASSERT_TRUE(dithered.save(path(QStringLiteral("dithered.png"))));
    MediaToolsModel model;
    model.setTool(MediaTool::convert);
    model.add({path(QStringLiteral("dithered.png"))});
    ASSERT_EQ(model.current().size(), 1u);
    MediaJob& job = *model.current()[0];
    ASSERT_TRUE(test::waitUntil([&] { return !job.thumbnail().isNull(); }, 10000));
    JobRow row(job, MediaTool::convert, true, {});
    QImage shown;
    for (const QLabel* label : row.findChildren<QLabel*>())
        if (!label->pixmap().isNull() && label->pixmap().width() == 104) shown = label->pixmap().toImage();
    ASSERT_FALSE(shown.isNull()) << "no thumbnail in the row";
    int extremes = 0, inside = 0;
    for (int y = 40; y < 64; ++y)
        for (int x = 40; x < 64; ++x, ++inside)
            if (const int g = qGray(shown.pixel(x, y)); g < 40 || g > 215) ++extremes;
    EXPECT_LT(extremes, inside / 10) << extremes << " of " << inside << " pixels are black or white";
}

TEST_F(MediaToolsTest, TheWindowOpensOnceAndSwitchesTools) {
    MediaTools::open();
    QWidget* window = MediaTools::window();
    ASSERT_TRUE(window);
    EXPECT_EQ(MediaTools::model()->tool(), MediaTool::compress);
    MediaTools::open(MediaTool::gif);
    EXPECT_EQ(MediaTools::window(), window);
    EXPECT_EQ(MediaTools::model()->tool(), MediaTool::gif);
    auto* run = window->findChild<QPushButton*>(QStringLiteral("run"));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->text(), QStringLiteral("Make GIF"));
    EXPECT_FALSE(run->isEnabled());
    MediaTools::model()->add({clip(QStringLiteral("x.mov"), 0.3)});
    EXPECT_EQ(MediaTools::countBadge(*MediaTools::model(), MediaTool::gif),
              std::optional<QString>(QStringLiteral("1 file")));
    run = window->findChild<QPushButton*>(QStringLiteral("run"));
    EXPECT_TRUE(run->isEnabled());
    EXPECT_TRUE(test::renderToFile(*window, QStringLiteral("media-tools"), false));

    // Every option of converting images shows whole at the window's first size. Before, the one
    // row of them ran past the window's edge and cut "Keep metadata".
    MediaTools::open(MediaTool::convert);
    window->show();
    QCoreApplication::processEvents();
    QCheckBox* metadata = nullptr;
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Keep metadata") && box->isVisibleTo(window)) metadata = box;
    ASSERT_TRUE(metadata);
    EXPECT_LE(metadata->mapTo(window, QPoint(metadata->sizeHint().width(), 0)).x(), window->width() - 20)
        << "at a window " << window->width() << " wide";
    EXPECT_TRUE(test::renderToFile(*window, QStringLiteral("media-tools-convert"), false));

    // The sidebar's rows are the design's list rows: tall enough for a title and its second
    // line, the selection a tile inset from the column's sides on the column's own tone.
    auto* tools = window->findChild<QListWidget*>(QStringLiteral("tools"));
    ASSERT_TRUE(tools);
    window->show();
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Theme::setDarkOverride(dark);
        // The application's own look, whose scroll bars and frames change the list's room.
        qApp->setStyleSheet(AppStyle::styleSheet(dark));
        QCoreApplication::processEvents();
        const QRect selected =
            tools->visualItemRect(tools->currentItem()).translated(tools->viewport()->geometry().topLeft());
        EXPECT_GE(selected.height(), 36);
        const QImage image = tools->grab().toImage().scaled(tools->size());
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                       std::abs(a.blue() - b.blue()) <
                   12;
        };
        const int y = selected.center().y();
        EXPECT_TRUE(near(image.pixelColor(3, y), WindowTone::column(dark)))
            << "the selection runs to the edge";
        EXPECT_TRUE(
            near(image.pixelColor(selected.left() + 12, selected.top() + 4), WindowTone::selection(dark)))
            << "no raised tile under the selected tool";
        EXPECT_FALSE(near(image.pixelColor(3, y), WindowTone::selection(dark)));
        // The rows fit the column's width: nothing to scroll sideways.
        EXPECT_FALSE(tools->horizontalScrollBar()->isVisible());
        EXPECT_EQ(tools->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(selected.right(), tools->viewport()->geometry().right());
        image.save(test::outputDirectory() + (dark ? QStringLiteral("/media-tools-sidebar-dark.png")
                                                   : QStringLiteral("/media-tools-sidebar-light.png")));
    }
    Theme::setDarkOverride(std::nullopt);
    qApp->setStyleSheet(QString());
    MediaTools::close();
    EXPECT_TRUE(test::waitUntil([] { return MediaTools::window() == nullptr; }));
}

// Each tool in the sidebar draws a glyph of its own, unlike its neighbours and unlike the
// features it sits beside in menus and the panel: the media tools themselves and copying
// text from the screen.
TEST(MediaToolSymbols, EachToolDrawsAGlyphOfItsOwn) {
    QMap<char32_t, QString> seen;
    for (FeatureID f : {FeatureID::mediaTools, FeatureID::textGrab}) {
        const auto cp = Symbols::codepoint(symbol(f));
        ASSERT_TRUE(cp) << symbol(f).toStdString();
        seen.insert(*cp, title(f));
    }
    for (MediaTool tool : allMediaTools) {
        const QString name = MediaTools::title(tool);
        const auto cp = Symbols::codepoint(MediaTools::symbol(tool));
        ASSERT_TRUE(cp) << name.toStdString();
        EXPECT_FALSE(seen.contains(*cp))
            << name.toStdString() << " draws the glyph of \"" << seen.value(*cp).toStdString() << "\"";
        seen.insert(*cp, name);
    }
}

namespace {

/// How many pixels differ between two images of one size inside `area`.
int changedPixels(const QImage& a, const QImage& b, const QRect& area) {
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

QImage blackImage(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

}  // namespace

TEST(WatermarkFiles, TheOutputKeepsPngJpegHeicTiffAndMakesTheRestPng) {
    const std::pair<const char*, ImageFormat> cases[] = {
        {"scan.bmp", ImageFormat::png}, {"a.PNG", ImageFormat::png},   {"b.jpg", ImageFormat::jpeg},
        {"c.JPEG", ImageFormat::jpeg},  {"d.heic", ImageFormat::heic}, {"e.tiff", ImageFormat::tiff},
        {"f.tif", ImageFormat::png},    {"g.webp", ImageFormat::png},  {"noextension", ImageFormat::png},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(ImageTools::watermarkFormat(QString::fromLatin1(name)), format) << name;
}

// The stamp is drawn at its anchor even when switched off, a logo replaces the text only
// when there is one, and the rest of the picture is untouched.
TEST(WatermarkFiles, RenderDrawsAtTheAnchorWithTextOrLogo) {
    const QImage base = blackImage({400, 300});
    Watermark stamp;
    stamp.enabled = false;
    stamp.text = QStringLiteral("Quill");
    stamp.anchor = WatermarkAnchor::bottomRight;
    stamp.opacity = 1;
    const auto text = ImageTools::render(base, stamp, QImage());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), base.size());
    EXPECT_GT(changedPixels(base, *text, QRect(200, 150, 200, 150)), 100);
    EXPECT_EQ(changedPixels(base, *text, QRect(0, 0, 200, 150)), 0);

    // Logo mode without a logo still writes the text; with one, the red logo and no text.
    stamp.useImage = true;
    stamp.anchor = WatermarkAnchor::topLeft;
    const auto noLogo = ImageTools::render(base, stamp, QImage());
    ASSERT_TRUE(noLogo);
    EXPECT_GT(changedPixels(base, *noLogo, QRect(0, 0, 200, 150)), 100);
    QImage logo(100, 50, QImage::Format_RGB32);
    logo.fill(Qt::red);
    const auto withLogo = ImageTools::render(base, stamp, logo);
    ASSERT_TRUE(withLogo);
    // (0.3 × 0.4 + 0.05) × 400 = 68 wide, 34 high, 12 in from the corner.
    EXPECT_EQ(QColor(withLogo->pixel(40, 25)).red(), 255);
    EXPECT_EQ(QColor(withLogo->pixel(40, 25)).green(), 0);
    EXPECT_EQ(withLogo->pixel(95, 25), base.pixel(95, 25));
}

TEST_F(MediaToolsTest, WatermarkReadinessAndTheLogo) {
    MediaToolsModel model;
    EXPECT_EQ(model.watermark().text, QStringLiteral("\u00A9 Your name"));
    EXPECT_TRUE(model.watermark().enabled);
    EXPECT_TRUE(model.watermarkReady());
    model.updateWatermark([](Watermark& w) { w.text = QStringLiteral(" \t "); });
    EXPECT_FALSE(model.watermarkReady());
    model.updateWatermark([](Watermark& w) {
        w.text = QStringLiteral("Me");
        w.useImage = true;
    });
    EXPECT_FALSE(model.watermarkReady()) << "logo mode without a logo";

    auto choose = [&](const QString& file) {
        model.chooseLogoDialog = [file] { return std::optional<QString>(file); };
        model.chooseLogo();
    };
    QFile broken(path(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(60000, '\x5a'));
    broken.close();

    // A file that cannot be read before any logo: nothing is taken, logo mode stays, and why is said.
    choose(broken.fileName());
    ASSERT_TRUE(test::waitUntil([&] { return !model.logoProblem().isEmpty(); }));
    EXPECT_TRUE(model.logoProblem().contains(QStringLiteral("broken.jpg")))
        << model.logoProblem().toStdString();
    EXPECT_TRUE(model.watermark().useImage);
    EXPECT_TRUE(model.logo().isNull());
    EXPECT_FALSE(model.watermarkReady());

    // A good logo clears the problem as it is chosen.
    ASSERT_TRUE(blackImage({64, 32}).save(path(QStringLiteral("logo.png"))));
    choose(path(QStringLiteral("logo.png")));
    EXPECT_TRUE(model.logoProblem().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return model.logoName() == QStringLiteral("logo.png"); }));
    EXPECT_TRUE(model.watermark().useImage);
    EXPECT_EQ(model.logo().size(), QSize(64, 32));
    EXPECT_TRUE(model.watermarkReady());

    // Then a broken one: the good logo and its name stay, in logo mode.
    choose(broken.fileName());
    ASSERT_TRUE(test::waitUntil([&] { return !model.logoProblem().isEmpty(); }));
    EXPECT_EQ(model.logoName(), QStringLiteral("logo.png"));
    EXPECT_EQ(model.logo().size(), QSize(64, 32));
    EXPECT_TRUE(model.watermark().useImage);

    EXPECT_TRUE(model.watermarkReady());
}

// A batch writes stamped copies beside the sources under " (watermarked)" names, keeps the
// resolution, names the new size, and fails only the file it cannot read.
TEST_F(MediaToolsTest, WatermarkBatchWritesStampedCopies) {
    QImage scan = blackImage({300, 200});
    scan.setDotsPerMeterX(int(std::lround(144 / 0.0254)));
    scan.setDotsPerMeterY(int(std::lround(144 / 0.0254)));
    ASSERT_TRUE(scan.save(path(QStringLiteral("scan.bmp"))));
    ASSERT_TRUE(blackImage({300, 200}).save(path(QStringLiteral("photo.jpg"))));
    ASSERT_TRUE(blackImage({10, 10}).save(path(QStringLiteral("photo (watermarked).jpg"))));
    QFile broken(path(QStringLiteral("broken.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();

    MediaToolsModel model;
    model.setTool(MediaTool::watermark);
    model.updateWatermark([](Watermark& w) { w.opacity = 1; });
    EXPECT_EQ(
        model.add({path(QStringLiteral("scan.bmp")), path(QStringLiteral("photo.jpg")), broken.fileName()}),
        0);
    model.run();
    ASSERT_TRUE(test::waitUntil([&] { return !model.runningTool(); }, 20000));
    const auto jobs = model.current();
    ASSERT_EQ(jobs.size(), 3u);
    const auto* png = std::get_if<MediaJob::Done>(&jobs[0]->status());
    ASSERT_TRUE(png && png->output);
    EXPECT_EQ(QFileInfo(*png->output).fileName(), QStringLiteral("scan (watermarked).png"));
    EXPECT_EQ(png->result, Format::bytes(uint64_t(QFileInfo(*png->output).size()), Format::ByteStyle::file));
    const QImage written(*png->output);
    EXPECT_EQ(written.size(), QSize(300, 200));
    EXPECT_NEAR(written.dotsPerMeterX() * 0.0254, 144, 1);
    const QImage source = blackImage({300, 200});
    EXPECT_GT(changedPixels(source, written.convertToFormat(QImage::Format_RGB32), QRect(150, 100, 150, 100)),
              100);
    EXPECT_EQ(changedPixels(source, written.convertToFormat(QImage::Format_RGB32), QRect(0, 0, 150, 100)), 0);

    const auto* jpeg = std::get_if<MediaJob::Done>(&jobs[1]->status());
    ASSERT_TRUE(jpeg && jpeg->output);
    EXPECT_EQ(QFileInfo(*jpeg->output).fileName(), QStringLiteral("photo (watermarked) 2.jpg"));
    EXPECT_EQ(QImageReader(*jpeg->output).format(), QByteArray("jpeg"));

    const auto* failed = std::get_if<MediaJob::Failed>(&jobs[2]->status());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, QStringLiteral("This image can't be converted."));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Finished 2 of 3"));
}

// At the window's first size the GIF page's hint beside the pickers shows whole.
TEST_F(MediaToolsTest, TheGifHintShowsWholeAtTheFirstSize) {
    MediaTools::open(MediaTool::gif);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget* window = MediaTools::window();
    ASSERT_TRUE(window);
    auto* hint = window->findChild<TextLabel*>(QStringLiteral("gifHint"));
    ASSERT_TRUE(hint);
    window->grab();
    EXPECT_FALSE(hint->wasElided()) << hint->width() << " px for " << hint->text().toStdString();
    EXPECT_EQ(test::clippedTexts(hint->parentWidget()), QStringList());
}

// At the window's first size, in the application's own look, the watermark page's pickers
// show every choice whole, with the text's options and with the logo's.
TEST_F(MediaToolsTest, TheWatermarkPickersShowWholeAtTheFirstSize) {
    qApp->setStyleSheet(AppStyle::styleSheet(false));
    // An earlier case's window, closed, goes first: a new one opens at the first size.
    MediaTools::close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(test::waitUntil([] { return MediaTools::window() == nullptr; }));
    MediaTools::open(MediaTool::watermark);
    QWidget* window = MediaTools::window();
    ASSERT_TRUE(window);
    auto* shade = window->findChild<QComboBox*>(QStringLiteral("watermarkShade"));
    ASSERT_TRUE(shade);
    QWidget* options = shade->parentWidget();
    for (bool logo : {false, true}) {
        SCOPED_TRACE(logo ? "logo" : "text");
        MediaTools::model()->updateWatermark([logo](Watermark& w) { w.useImage = logo; });
        QCoreApplication::processEvents();
        window->grab();
        EXPECT_EQ(shade->isVisibleTo(window), !logo);
        // The test's screen may be narrower than the window's first size: the options get
        // the room they have at 860 points.
        options->resize(options->width() + 860 - window->width(), options->height());
        options->layout()->activate();
        options->grab();
        EXPECT_EQ(test::clippedTexts(options).join(QStringLiteral(", ")).toStdString(), "");
        EXPECT_EQ(test::unreachable(options), QStringList());
    }
    qApp->setStyleSheet(QString());
}

// A file chosen while an earlier one still loads is the one the preview keeps: the earlier,
// larger file's load ends later and is not drawn over it.
TEST_F(MediaToolsTest, WatermarkPreviewKeepsTheFileChosenLast) {
    ASSERT_TRUE(blackImage({6000, 4000}).save(path(QStringLiteral("slow.png"))));
    ASSERT_TRUE(blackImage({320, 200}).save(path(QStringLiteral("quick.png"))));
    MediaToolsModel model;
    model.updateWatermark([](Watermark& w) { w.text = QStringLiteral("Quill"); });
    WatermarkPreview preview(model);
    preview.setUrl(path(QStringLiteral("slow.png")));
    preview.setUrl(path(QStringLiteral("quick.png")));
    ASSERT_TRUE(test::waitUntil([] { return detachedRunning().load() == 0; }, 30000));
    EXPECT_EQ(preview.url(), path(QStringLiteral("quick.png")));
    EXPECT_EQ(preview.source().size(), QSize(320, 200)) << "the earlier file's picture replaced it";
}

// The options edit the model and follow it; the preview draws the first file from a small
// copy and draws again when the stamp changes.
TEST_F(MediaToolsTest, WatermarkOptionsAndPreviewFollowTheModel) {
    QImage large = blackImage({4000, 3000});
    ASSERT_TRUE(large.save(path(QStringLiteral("large.png"))));
    ASSERT_TRUE(blackImage({320, 200}).save(path(QStringLiteral("small.png"))));
    MediaTools::open(MediaTool::watermark);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the first tool's page
    MediaToolsModel& model = *MediaTools::model();
    QWidget* window = MediaTools::window();
    auto* run = window->findChild<QPushButton*>(QStringLiteral("run"));
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("watermarkTextField"));
    auto* shade = window->findChild<QComboBox*>(QStringLiteral("watermarkShade"));
    auto* place = window->findChild<QComboBox*>(QStringLiteral("watermarkPlace"));
    auto* logo = window->findChild<QPushButton*>(QStringLiteral("chooseLogo"));
    ASSERT_TRUE(run && field && shade && place && logo);

    QStringList places;
    for (int i = 0; i < place->count(); ++i) places << place->itemText(i);
    EXPECT_EQ(places, QStringList({QStringLiteral("Top left"), QStringLiteral("Top right"),
                                   QStringLiteral("Center"), QStringLiteral("Bottom left"),
                                   QStringLiteral("Bottom right"), QStringLiteral("Bottom center")}));
    EXPECT_EQ(place->currentText(), QStringLiteral("Bottom right"));
    EXPECT_EQ(shade->currentText(), QStringLiteral("Light"));
    model.updateWatermark([](Watermark& w) { w.color = RGBA{1, 1, 1, 0.5}; });
    EXPECT_EQ(shade->currentText(), QStringLiteral("Dark")) << "only opaque white is light";
    shade->activated(1);
    EXPECT_EQ(model.watermark().color, (RGBA{0, 0, 0, 1}));
    place->activated(5);
    EXPECT_EQ(model.watermark().anchor, WatermarkAnchor::bottom);

    model.add({path(QStringLiteral("large.png")), path(QStringLiteral("small.png"))});
    EXPECT_TRUE(run->isEnabled());
    field->setText(QStringLiteral("   "));
    field->textEdited(field->text());
    EXPECT_FALSE(run->isEnabled()) << "a blank text draws nothing";
    field->setText(QStringLiteral("Quill"));
    field->textEdited(field->text());
    EXPECT_TRUE(run->isEnabled());

    auto* preview = window->findChild<WatermarkPreview*>();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(test::waitUntil([&] { return !preview->preview().isNull(); }, 10000));
    EXPECT_EQ(preview->source().size(), QSize(900, 675));
    const QImage first = preview->preview();
    model.updateWatermark([](Watermark& w) { w.anchor = WatermarkAnchor::topLeft; });
    ASSERT_TRUE(test::waitUntil([&] { return preview->preview() != first; }, 10000));
    EXPECT_EQ(changedPixels(preview->source(), preview->preview().convertToFormat(QImage::Format_RGB32),
                            QRect(450, 337, 450, 338)),
              0)
        << "the stamp moved to the top left";

    // Logo mode: the field and shade hide; the button asks for a logo.
    auto* mode = window->findChild<SegmentedPicker*>(QStringLiteral("watermarkMode"));
    ASSERT_TRUE(mode);
    mode->setCurrent(1);
    EXPECT_TRUE(model.watermark().useImage);
    EXPECT_TRUE(field->isHidden());
    EXPECT_FALSE(logo->isHidden());
    EXPECT_EQ(logo->text(), QStringLiteral("Choose logo…"));
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(model.watermark().text, QStringLiteral("Quill"));

    // Removing the first file moves the preview to the next.
    model.remove(model.current().front());
    ASSERT_TRUE(test::waitUntil([&] { return preview->source().size() == QSize(320, 200); }, 10000));
    EXPECT_TRUE(test::renderToFile(*window, QStringLiteral("media-tools-watermark"), false));
}

// Media work still running on a thread of its own as the process ends (the filmstrip of an
// editor closed just before, an export cut short by the quit) lets the process end as it
// chose: before, the media library was torn down under it and the process aborted.
TEST(MediaWork, StillRunningAsTheProcessEndsLetsItEndCleanly) {
    if (!test::inOwnProcess()) return;
    ASSERT_TRUE(MediaBackend::shared()) << MediaBackend::unavailableReason().toStdString();
    static std::atomic<int> calls{0};
    // Calls into the library without a pause, on through the process's end.
    std::thread([] {
        for (;;) {
            AV::duration(QStringLiteral("/nonexistent/movie.mov"));
            calls.fetch_add(1);
        }
    }).detach();
    EXPECT_TRUE(test::waitUntil([] { return calls.load() > 10; }));
}
