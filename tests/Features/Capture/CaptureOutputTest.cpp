#include "Core/HUD.h"
#include "Features/Capture/CaptureImaging.h"
#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/Media/MediaFiles.h"
#include "Platform/Audio/SimAudio.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmar;

namespace {

QImage pattern(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
    return image;
}

class CaptureOutputTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        HUD::shared().isEnabled = [] { return true; };
        m_folder = std::make_unique<QTemporaryDir>();
        settings().saveFolderPath.set(m_folder->path() + QStringLiteral("/Shots"));
        CaptureOutput::hooks() = {};
        CaptureOutput::hooks().confirm = [this](const QString& title, const QString& message,
                                                const QString&) {
            m_asked.push_back(title + u'|' + message);
            return m_agree;
        };
    }
    void TearDown() override {
        CaptureOutput::drain();
        QCoreApplication::processEvents();
        CaptureOutput::hooks() = {};
        HUD::shared().isEnabled = nullptr;
        test::QuillmarTest::TearDown();
    }
    CaptureSettings& settings() { return CaptureSettings::shared(); }
    Platform::SimWorkspace& workspace() {
        return static_cast<Platform::SimWorkspace&>(*Platform::services().workspace);
    }
    std::optional<QString> saveNow(CaptureItem& item, bool announce = true) {
        std::optional<std::optional<QString>> answer;
        CaptureOutput::save(&item, announce, [&](std::optional<QString> path) { answer = path; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer ? *answer : std::nullopt;
    }
    QString shots() const { return m_folder->path() + QStringLiteral("/Shots"); }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::vector<QString> m_asked;
    bool m_agree = true;
};

TEST_F(CaptureOutputTest, SaveTakesTheNextFreeNameAndNeverReplaces) {
    QDir().mkpath(shots());
    QFile existing(shots() + QStringLiteral("/Shot.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    // A link at the next name must not be followed or replaced either.
    ASSERT_EQ(::symlink("/nonexistent-target",
                        QFile::encodeName(shots() + QStringLiteral("/Shot 2.png")).constData()),
              0);

    // Two items of one name saved at once get two files.
    CaptureItem a(CaptureItem::Content::fromImage(pattern(30, 20), 2), CaptureMode::area, std::nullopt,
                  "Shot");
    CaptureItem b(CaptureItem::Content::fromImage(pattern(30, 20), 2), CaptureMode::area, std::nullopt,
                  "Shot");
    std::optional<QString> pa, pb;
    int answers = 0;
    CaptureOutput::save(&a, false, [&](std::optional<QString> p) { pa = p, ++answers; });
    CaptureOutput::save(&b, false, [&](std::optional<QString> p) { pb = p, ++answers; });
    ASSERT_TRUE(test::waitUntil([&] { return answers == 2; }));
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(QFileInfo(*pa).fileName(), QStringLiteral("Shot 3.png"));
    EXPECT_EQ(QFileInfo(*pb).fileName(), QStringLiteral("Shot 4.png"));
    EXPECT_EQ(a.savedURL(), pa);
    QFile kept(shots() + QStringLiteral("/Shot.png"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(QFileInfo(shots() + QStringLiteral("/Shot 2.png")).isSymLink());
    // The file holds the picture at its resolution.
    QImageReader reader(*pa);
    const QImage back = reader.read();
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), pattern(30, 20));
    EXPECT_EQ(ImageCodec::scale(*pa), 2);

    // A saved item answers its file again and writes nothing.
    const qint64 shown = HUD::shared().generation();
    EXPECT_EQ(saveNow(a), pa);
    EXPECT_EQ(HUD::shared().generation(), shown);
}

TEST_F(CaptureOutputTest, SaveFormatsToastsAndFailures) {
    settings().setFormat(ImageFormat::jpeg);
    CaptureItem item(CaptureItem::Content::fromImage(pattern(16, 16), 1), CaptureMode::area, std::nullopt,
                     "a/b\x01"
                     "c");
    const auto path = saveNow(item);
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).fileName(), QStringLiteral("a-b c.jpg"));
    EXPECT_EQ(QFileInfo(*path).absolutePath(), shots());
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Saved to Shots"));

    // A video is never saved by this path.
    CaptureItem video(CaptureItem::Content::fromVideo("/x.mp4"), CaptureMode::record, std::nullopt, "V");
    EXPECT_EQ(saveNow(video), std::nullopt);

    // A format this system cannot write fails with its toast, even without announcing.
    if (!ImageCodec::canEncode(ImageFormat::heic)) {
        settings().setFormat(ImageFormat::heic);
        CaptureItem failing(CaptureItem::Content::fromImage(pattern(4, 4), 1), CaptureMode::area,
                            std::nullopt, "F");
        EXPECT_EQ(saveNow(failing, false), std::nullopt);
        EXPECT_EQ(HUD::shared().message(), QStringLiteral("Couldn't save the screenshot"));
        EXPECT_EQ(failing.savedURL(), std::nullopt);
    }
}

TEST_F(CaptureOutputTest, TildeInTheSaveFolderIsExpanded) {
    settings().saveFolderPath.set(QStringLiteral("~/quillmar-capture-test-folder"));
    EXPECT_EQ(CaptureOutput::saveFolder(),
              QDir::homePath() + QStringLiteral("/quillmar-capture-test-folder"));
    QDir(QDir::homePath() + QStringLiteral("/quillmar-capture-test-folder")).removeRecursively();
}

TEST_F(CaptureOutputTest, TemporaryFilesArePrivateAndUnique) {
    CaptureItem a(CaptureItem::Content::fromImage(pattern(8, 8), 1), CaptureMode::area, std::nullopt,
                  "../Same");
    CaptureItem b(CaptureItem::Content::fromImage(pattern(9, 9), 1), CaptureMode::area, std::nullopt,
                  "../Same");
    const auto fa = CaptureOutput::file(&a);
    const auto fb = CaptureOutput::file(&b);
    ASSERT_TRUE(fa && fb);
    EXPECT_NE(*fa, *fb);
    EXPECT_EQ(QFileInfo(*fa).absolutePath(), CaptureOutput::temporaryFolder());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(CaptureOutput::temporaryFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(QImage(*fb).size(), QSize(9, 9));
    EXPECT_EQ(CaptureOutput::file(&a), fa);  // found on disk, not written again
    // prepareFile writes in the background and leaves an item with a file alone.
    CaptureItem c(CaptureItem::Content::fromImage(pattern(5, 5), 1), CaptureMode::area, std::nullopt, "C");
    CaptureOutput::prepareFile(&c);
    ASSERT_TRUE(test::waitUntil([&] { return c.temporaryURL().has_value(); }));
    EXPECT_TRUE(QFileInfo::exists(*c.temporaryURL()));
    CaptureItem gone(CaptureItem::Content::fromVideo(m_folder->path() + "/none.mp4"), CaptureMode::record,
                     std::nullopt, "R");
    EXPECT_EQ(CaptureOutput::file(&gone), std::nullopt);
}

// A save folder that can't be made sends the capture to the Desktop and says where and why,
// even unannounced; with no Desktop either the save fails aloud, and the copy kept for the
// capture is a document like any other.
TEST_F(CaptureOutputTest, AFolderThatCannotBeMadeSendsTheCaptureToTheDesktopAndSaysSo) {
    const QString fakeHome = m_folder->path() + QStringLiteral("/home");
    const test::HomeAt home(fakeHome);
    QFile notADir(m_folder->path() + QStringLiteral("/notadir"));
    ASSERT_TRUE(notADir.open(QIODevice::WriteOnly));
    notADir.close();
    const QString wanted = notADir.fileName() + QStringLiteral("/sub");
    settings().saveFolderPath.set(wanted);

    CaptureItem item(CaptureItem::Content::fromImage(pattern(12, 12), 1), CaptureMode::area, std::nullopt,
                     "Shot");
    const auto path = saveNow(item, false);
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).absolutePath(), fakeHome + QStringLiteral("/Desktop"));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Saved to Desktop instead"));
    const QString detail = HUD::shared().detail().value_or(QString());
    EXPECT_TRUE(detail.contains(QStringLiteral("The folder ") + wanted + QStringLiteral(" can't be made")))
        << detail.toStdString();
    EXPECT_TRUE(detail.contains(QStringLiteral("Shot.png"))) << detail.toStdString();
    EXPECT_GT(HUD::shared().remainingStayMs(), HUD::kStayMs);

    // The Desktop can't be made either: a failure, and the capture's own copy is 0644-like.
    ASSERT_TRUE(QDir(fakeHome + QStringLiteral("/Desktop")).removeRecursively());
    QFile blocker(fakeHome + QStringLiteral("/Desktop"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CaptureItem stuck(CaptureItem::Content::fromImage(pattern(12, 12), 1), CaptureMode::area, std::nullopt,
                      "Stuck");
    EXPECT_EQ(saveNow(stuck, true), std::nullopt);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Couldn't save the screenshot"));
    const auto kept = CaptureOutput::file(&stuck);
    ASSERT_TRUE(kept);
    CaptureItem later(CaptureItem::Content::fromImage(pattern(5, 5), 1), CaptureMode::area, std::nullopt,
                      "L");
    CaptureOutput::prepareFile(&later);
    ASSERT_TRUE(test::waitUntil([&] { return later.temporaryURL().has_value(); }));
    for (const QString& file : {*kept, *later.temporaryURL()}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, MediaFiles::documentMode()) << file.toStdString();
    }
}

TEST_F(CaptureOutputTest, PosterKeepsThePointSize) {
    const QPixmap big = CaptureOutput::poster(pattern(3000, 2000), 2);
    EXPECT_EQ(big.size(), QSize(720, 480));
    EXPECT_EQ(big.deviceIndependentSize(), QSizeF(1500, 1000));
    EXPECT_EQ(CaptureOutput::poster(pattern(720, 10), 1).width(), 720);
    EXPECT_EQ(CaptureOutput::poster(pattern(721, 10), 1).width(), 720);
}

TEST_F(CaptureOutputTest, OverwriteKeepsTheFormatOfTheFileAndReportsFailure) {
    settings().setFormat(ImageFormat::png);
    QDir().mkpath(shots());
    const QString jpeg = shots() + QStringLiteral("/x.jpeg");
    ASSERT_TRUE(pattern(10, 10).save(jpeg, "png"));
    CaptureItem item(CaptureItem::Content::fromImage(pattern(12, 12), 1), CaptureMode::area, std::nullopt,
                     "x");
    item.setSavedURL(jpeg);
    std::optional<bool> ok;
    CaptureOutput::overwrite(&item, [&](bool r) { ok = r; });
    ASSERT_TRUE(test::waitUntil([&] { return ok.has_value(); }));
    EXPECT_TRUE(*ok);
    EXPECT_EQ(QImageReader(jpeg).format(), QByteArray("png"));  // "jpeg" is not an extension it knows
    EXPECT_EQ(QImage(jpeg).size(), QSize(12, 12));

    // A folder that refuses writing: reported like a failed save, the file intact.
    ::chmod(QFile::encodeName(shots()).constData(), 0500);
    ok.reset();
    item.update(pattern(20, 20), 1);
    CaptureOutput::overwrite(&item, [&](bool r) { ok = r; });
    ASSERT_TRUE(test::waitUntil([&] { return ok.has_value(); }));
    ::chmod(QFile::encodeName(shots()).constData(), 0700);
    if (::geteuid() != 0) {
        EXPECT_FALSE(*ok);
        EXPECT_EQ(HUD::shared().message(), QStringLiteral("Couldn't save the screenshot"));
        EXPECT_EQ(QImage(jpeg).size(), QSize(12, 12));
    }
}

TEST_F(CaptureOutputTest, DeleteChangesStateOnlyWhenTheTrashTookTheFile) {
    QDir().mkpath(shots());
    const QString path = shots() + QStringLiteral("/d.png");
    ASSERT_TRUE(pattern(4, 4).save(path));
    CaptureItem item(CaptureItem::Content::fromImage(pattern(4, 4), 1), CaptureMode::area, std::nullopt, "d");
    item.setSavedURL(path);
    std::vector<CaptureItem*> removed;
    CaptureOutput::hooks().removeRecent = [&](CaptureItem* i) { removed.push_back(i); };

    m_agree = false;
    EXPECT_FALSE(CaptureOutput::deleteItem(&item));
    EXPECT_EQ(m_asked, std::vector<QString>{QStringLiteral("Move this screenshot to the Trash?|d.png")});
    EXPECT_EQ(item.savedURL(), path);

    m_agree = true;
    workspace().setTrashRefusal(QStringLiteral("Permission denied"));
    EXPECT_FALSE(CaptureOutput::deleteItem(&item));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Couldn't move to the Trash"));
    EXPECT_EQ(item.savedURL(), path);
    EXPECT_TRUE(removed.empty());

    workspace().setTrashRefusal(std::nullopt);
    settings().setCounter(5);
    item.setCounter(5);
    EXPECT_TRUE(CaptureOutput::deleteItem(&item));
    EXPECT_EQ(item.savedURL(), std::nullopt);
    EXPECT_EQ(removed, std::vector<CaptureItem*>{&item});
    EXPECT_EQ(settings().counter(), 4);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Moved to the Trash"));
    EXPECT_EQ(workspace().recycledFiles(), QStringList{path});

    // A file already gone: true without asking.
    m_asked.clear();
    item.setSavedURL(path);
    EXPECT_TRUE(CaptureOutput::deleteItem(&item));
    EXPECT_TRUE(m_asked.empty());
}

TEST_F(CaptureOutputTest, OpenCodeOpensOneLinkElseCopies) {
    CaptureOutput::openCode(QStringLiteral("  https://example.com/a  "));
    EXPECT_EQ(workspace().openedURLs(), QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
    for (const char* text : {"see https://example.com", "https://a.com https://b.com"}) {
        CaptureOutput::openCode(QString::fromUtf8(text));
        EXPECT_EQ(HUD::shared().message(), QStringLiteral("Copied code"));
        const auto items = Platform::services().pasteboard->items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0][0].second, QByteArray(text));
    }
    EXPECT_EQ(workspace().openedURLs().size(), 1);
}

struct SwitchRow {
    bool copy, save, thumbnail;
    bool copied, saved;
    const char* after;  // "editor", "thumbnail" or ""
    const char* toast;  // the last toast, or "" for none
};

void PrintTo(const SwitchRow& row, std::ostream* out) {
    *out << "copy " << row.copy << " save " << row.save << " thumbnail " << row.thumbnail;
}

class CaptureDeliveryTest : public CaptureOutputTest, public ::testing::WithParamInterface<SwitchRow> {};

TEST_P(CaptureDeliveryTest, SwitchesDecideCopySaveAndWhatFollows) {
    const SwitchRow row = GetParam();
    settings().autoCopy.set(row.copy);
    settings().autoSave.set(row.save);
    settings().showThumbnail.set(row.thumbnail);
    QString after;
    std::vector<CaptureItem*> recents;
    CaptureOutput::hooks().showThumbnail = [&](CaptureItem* item) {
        after = QStringLiteral("thumbnail");
        // The thumbnail comes after the file exists.
        if (row.save) {
            EXPECT_TRUE(item->savedURL() && QFileInfo::exists(*item->savedURL()));
        }
    };
    CaptureOutput::hooks().openEditor = [&](CaptureItem*) { after = QStringLiteral("editor"); };
    CaptureOutput::hooks().addRecent = [&](CaptureItem* item) { recents.push_back(item); };
    HUD::shared().present(QStringLiteral("none"), QString(), std::nullopt);
    CaptureItem* delivered = nullptr;
    CaptureOutput::deliver(pattern(40, 30), 1, CaptureMode::window, QStringLiteral("Editor"),
                           [&](CaptureItem* item) { delivered = item; });
    ASSERT_TRUE(test::waitUntil([&] { return delivered != nullptr; }));
    CaptureOutput::drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(after, QString::fromUtf8(row.after));
    EXPECT_EQ(recents, std::vector<CaptureItem*>{delivered});
    EXPECT_EQ(delivered->savedURL().has_value(), row.saved);
    EXPECT_EQ(!Platform::services().pasteboard->items().empty(), row.copied);
    EXPECT_EQ(HUD::shared().message(), *row.toast ? QString::fromUtf8(row.toast) : QStringLiteral("none"));
    EXPECT_EQ(delivered->kind(), CaptureMode::window);
    EXPECT_EQ(delivered->counter(), settings().counter());
    EXPECT_TRUE(delivered->poster().has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureDeliveryTest,
                         ::testing::Values(SwitchRow{false, false, false, false, false, "editor", ""},
                                           SwitchRow{false, false, true, false, false, "thumbnail", ""},
                                           SwitchRow{true, false, false, true, false, "", "Copied"},
                                           SwitchRow{true, false, true, true, false, "thumbnail", ""},
                                           SwitchRow{false, true, false, false, true, "", "Saved to Shots"},
                                           SwitchRow{false, true, true, false, true, "thumbnail", ""},
                                           SwitchRow{true, true, false, true, true, "", "Copied"},
                                           SwitchRow{true, true, true, true, true, "thumbnail", ""}));

TEST_F(CaptureOutputTest, StandardResolutionSoundCounterAndCode) {
    settings().standardResolution.set(true);
    settings().showThumbnail.set(true);
    settings().autoSave.set(false);
    CaptureOutput::hooks().detectCode = [](const QImage&) {
        return std::optional<QString>(QStringLiteral("hello"));
    };
    CaptureItem* delivered = nullptr;
    CaptureOutput::deliver(pattern(40, 30), 2, CaptureMode::area, std::nullopt,
                           [&](CaptureItem* item) { delivered = item; });
    ASSERT_TRUE(test::waitUntil([&] { return delivered && delivered->code(); }));
    EXPECT_EQ(delivered->content().image.size(), QSize(20, 15));
    EXPECT_EQ(delivered->content().scale, 1);
    EXPECT_EQ(*delivered->code(), QStringLiteral("hello"));
    EXPECT_EQ(delivered->counter(), 1);
    EXPECT_TRUE(delivered->name().startsWith(QStringLiteral("Screenshot ")));
    auto& audio = static_cast<Platform::SimAudio&>(*Platform::services().audio);
    EXPECT_EQ(audio.playedSounds(), QStringList{QStringLiteral("camera-shutter")});

    // Without the shutter sound in the theme, the fallback plays; with the switch off, nothing.
    audio.setMissingSounds({QStringLiteral("camera-shutter")});
    settings().standardResolution.set(false);
    bool second = false;
    CaptureOutput::deliver(pattern(4, 4), 1, CaptureMode::area, std::nullopt,
                           [&](CaptureItem*) { second = true; });
    ASSERT_TRUE(second);
    EXPECT_EQ(audio.playedSounds().back(), QStringLiteral("bell"));
    settings().playSound.set(false);
    const auto before = audio.playedSounds().size();
    CaptureOutput::deliver(pattern(4, 4), 1, CaptureMode::area, std::nullopt);
    EXPECT_EQ(audio.playedSounds().size(), before);
}

TEST_F(CaptureOutputTest, RecordingDelivery) {
    settings().openEditorAfterRecording.set(false);
    settings().showThumbnail.set(false);
    std::vector<CaptureItem*> recents;
    CaptureOutput::hooks().addRecent = [&](CaptureItem* item) { recents.push_back(item); };

    // A file that cannot be read still arrives, without length or poster.
    CaptureItem* item =
        CaptureOutput::deliverRecording(QStringLiteral("/r/Rec 1.mov"), QStringLiteral("App"));
    EXPECT_EQ(item->name(), QStringLiteral("Rec 1"));
    EXPECT_EQ(item->savedURL(), QStringLiteral("/r/Rec 1.mov"));
    EXPECT_EQ(item->kind(), CaptureMode::record);
    ASSERT_TRUE(test::waitUntil([&] { return recents.size() == 1; }));
    EXPECT_EQ(recents.front(), item);
    EXPECT_FALSE(item->duration());
    EXPECT_FALSE(item->poster());
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Recording saved"));
    EXPECT_EQ(HUD::shared().detail(), QStringLiteral("Rec 1.mov"));
    // Saved with something missing: said with a warning that is not the failed save's triangle.
    CaptureOutput::deliverRecording(QStringLiteral("/r/Rec 2.mov"), std::nullopt,
                                    QStringLiteral("40 of 300 frames couldn't be recorded in time"));
    ASSERT_TRUE(test::waitUntil([&] { return recents.size() == 2; }));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Recording saved"));
    EXPECT_EQ(HUD::shared().detail(),
              QStringLiteral("Rec 2.mov · 40 of 300 frames couldn't be recorded in time"));
    EXPECT_EQ(HUD::shared().symbol(), QStringLiteral("exclamationmark.circle"));

    // A real recording: its length, and a poster of its first frame at half its pixel size.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    // A name with a leading dash, a space and a colon reaches the tools whole.
    const QString path = m_folder->path() + QStringLiteral("/-i http:rec.mp4");
    QProcess make;
    make.start(ffmpeg, {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=c=red:s=96x64:r=10:d=2.5"), QStringLiteral("-c:v"),
                        QStringLiteral("mpeg4"), QStringLiteral("file:") + path});
    ASSERT_TRUE(make.waitForFinished(test::scaled(30000)) && make.exitCode() == 0)
        << make.readAllStandardError().data();
    item = CaptureOutput::deliverRecording(path, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return recents.size() == 3; }, 20000));
    ASSERT_TRUE(item->duration());
    EXPECT_NEAR(*item->duration(), 2.5, 0.15);
    ASSERT_TRUE(item->poster());
    EXPECT_EQ(item->poster()->size(), QSize(96, 64));
    EXPECT_EQ(item->poster()->deviceIndependentSize(), QSizeF(48, 32));
    const QColor middle = item->poster()->toImage().pixelColor(48, 32);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);
}

}  // namespace
