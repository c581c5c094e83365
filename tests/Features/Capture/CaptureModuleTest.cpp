#include "Core/FeatureStore.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Features/Capture/CaptureModule.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CaptureSelector.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/CaptureSettingsPages.h"
#include "Features/Capture/CaptureWindows.h"
#include "MovieFixtures.h"
#include "Platform/ScreenCapture/SimScreenCapture.h"
#include "Platform/SimMachine.h"
#include "Settings/SettingsForm.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include "Design/Theme.h"

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

class CaptureModuleTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        m_features = std::make_unique<FeatureStore>(defaults());
        CaptureOutput::hooks() = {};
        m_chooser = CaptureSettingsRows::folderChooser();
    }
    void TearDown() override {
        CaptureSettingsRows::folderChooser() = m_chooser;
        // As at quit: no capture work outlives the test.
        m_module.shutdown();
        CaptureOutput::hooks() = {};
        test::QuillmarTest::TearDown();
    }
    void only(std::initializer_list<FeatureID> on) {
        for (FeatureID id : {FeatureID::screenshot, FeatureID::screenRecording, FeatureID::mediaTools,
                             FeatureID::textGrab, FeatureID::colorPicker})
            m_features->set(id, std::find(on.begin(), on.end(), id) != on.end());
        m_module.apply(*m_features);
    }
    std::unique_ptr<FeatureStore> m_features;
    CaptureModule m_module;
    std::function<std::optional<QString>(const QString&)> m_chooser;
};

TEST_F(CaptureModuleTest, ModesFollowTheEnabledFeatures) {
    using M = CaptureMode;
    only({FeatureID::screenshot, FeatureID::screenRecording, FeatureID::textGrab, FeatureID::colorPicker});
    EXPECT_EQ(m_module.availableModes(),
              (std::vector<M>{M::area, M::window, M::screen, M::scrolling, M::record, M::text, M::color}));
    only({FeatureID::textGrab});
    EXPECT_EQ(m_module.availableModes(), std::vector<M>{M::text});
    only({});
    EXPECT_TRUE(m_module.availableModes().empty());
    // Nothing enabled: the shortcut is taken and nothing opens.
    EXPECT_TRUE(m_module.perform(ShortcutAction::captureScreen));
    EXPECT_FALSE(CaptureSelector::shared().isActive());
    EXPECT_FALSE(m_module.perform(ShortcutAction::togglePanel));
}

TEST_F(CaptureModuleTest, OutcomesAreRouted) {
    only({FeatureID::screenshot});
    CaptureSettings::shared().showThumbnail.set(true);
    CaptureSettings::shared().autoSave.set(false);
    CaptureItem* shown = nullptr;
    CaptureOutput::hooks().showThumbnail = [&](CaptureItem* item) { shown = item; };
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::green);
    SelectorOutcome outcome = SelectorOutcome::areaImage(image, 1);
    outcome.imageKind = CaptureMode::screen;
    m_module.handle(outcome, 0);
    ASSERT_TRUE(test::waitUntil([&] { return shown != nullptr; }));
    EXPECT_EQ(shown->kind(), CaptureMode::screen);
    std::optional<ColorPicker::Sample> recorded;
    m_module.recordColor = [&](const ColorPicker::Sample& s) { recorded = s; };
    m_module.handle(SelectorOutcome::picked(ColorPicker::Sample::make(1, 0, 0)), 0);
    EXPECT_TRUE(recorded.has_value());
}

TEST_F(CaptureModuleTest, PanelActionsAndPages) {
    std::vector<QString> ids;
    for (const PanelAction& a : m_module.panelActions()) ids.push_back(a.id);
    const std::vector<QString> expected{"capture.screenshot", "capture.window", "capture.scrolling",
                                        "capture.record",     "capture.recent", "capture.annotate",
                                        "capture.clipboard",  "capture.media"};
    EXPECT_EQ(ids, expected);
    // Each tile has a picture of its own.
    std::map<char32_t, QString> glyphs;
    for (const PanelAction& a : m_module.panelActions()) {
        const std::optional<char32_t> glyph = Symbols::codepoint(a.symbol);
        if (!glyph) continue;
        EXPECT_FALSE(glyphs.count(*glyph))
            << a.id.toStdString() << " looks like " << glyphs[*glyph].toStdString();
        glyphs[*glyph] = a.id;
    }
    int count = 0;
    m_module.recentCount = [&] { return count; };
    auto recent = [&] {
        for (const PanelAction& a : m_module.panelActions())
            if (a.id == "capture.recent") return a.subtitle.value_or(QString());
        return QString();
    };
    EXPECT_EQ(recent(), QStringLiteral("Your last screenshots and recordings"));
    count = 1;
    EXPECT_EQ(recent(), QStringLiteral("1 capture"));
    count = 3;
    EXPECT_EQ(recent(), QStringLiteral("3 captures"));
    std::vector<QString> pages;
    for (const auto& page : m_module.settingsPages()) {
        pages.push_back(page.id);
        std::unique_ptr<QWidget> view(page.content());
        EXPECT_NE(view, nullptr);
    }
    EXPECT_EQ(pages, (std::vector<QString>{"capture.screenshots", "capture.recording", "capture.media"}));
}

TEST_F(CaptureModuleTest, ScreenshotPageBindsAndHidesDependentRows) {
    CaptureSettings& settings = CaptureSettings::shared();
    settings.setFormat(ImageFormat::png);
    std::unique_ptr<QWidget> page(makeScreenshotSettingsPage());
    page->show();
    auto* qualityRow = page->findChild<QWidget*>(QStringLiteral("qualityRow"));
    ASSERT_NE(qualityRow, nullptr);
    EXPECT_TRUE(qualityRow->isHidden());
    settings.quality.set(0.4);
    settings.setFormat(ImageFormat::jpeg);
    EXPECT_FALSE(qualityRow->isHidden());
    auto* value = page->findChild<TextLabel*>(QStringLiteral("qualityValue"));
    EXPECT_EQ(value->text(), QStringLiteral("40%"));
    auto* corner = page->findChild<QComboBox*>(QStringLiteral("thumbnailCorner"));
    settings.showThumbnail.set(false);
    EXPECT_TRUE(corner->parentWidget()->isHidden());
    settings.showThumbnail.set(true);
    EXPECT_FALSE(corner->parentWidget()->isHidden());

    // The file-name field: tokens, reset and a preview with the format's extension.
    auto* field = page->findChild<FilenamePatternField*>(QStringLiteral("filenamePattern"));
    ASSERT_NE(field, nullptr);
    settings.filenamePattern.set(QString());
    field->insertToken(QStringLiteral("{date}"));
    EXPECT_EQ(settings.filenamePattern.get(), QStringLiteral("{date}"));
    field->insertToken(QStringLiteral("{app}"));
    EXPECT_EQ(settings.filenamePattern.get(), QStringLiteral("{date} {app}"));
    EXPECT_EQ(CaptureSettingsRows::appendToken(QStringLiteral("a "), QStringLiteral("{kind}")),
              QStringLiteral("a {kind}"));
    EXPECT_EQ(field->field()->text(), QStringLiteral("{date} {app}"));
    EXPECT_TRUE(field->preview().endsWith(QStringLiteral(".jpg")));
    field->reset();
    EXPECT_EQ(settings.filenamePattern.get(), QStringLiteral("Screenshot {date} at {time}"));
    FilenamePatternField recording(true);
    recording.reset();
    EXPECT_EQ(settings.recordingPattern.get(), QStringLiteral("Screen Recording {date} at {time}"));
    EXPECT_TRUE(recording.preview().endsWith(QStringLiteral(".mov")));

    // Change…: a confirmed folder is stored whole; a cancel changes nothing.
    std::optional<QString> answer = QStringLiteral("/srv/shots");
    CaptureSettingsRows::folderChooser() = [&](const QString&) { return answer; };
    auto* change = page->findChild<QPushButton*>(QStringLiteral("changeSaveFolder"));
    change->click();
    EXPECT_EQ(settings.saveFolderPath.get(), QStringLiteral("/srv/shots"));
    answer.reset();
    change->click();
    EXPECT_EQ(settings.saveFolderPath.get(), QStringLiteral("/srv/shots"));
}

// Where only the desktop's portal captures, the permission card on both capture pages says what
// the portal does here and never promises recording it offers none of, or whose screen-cast
// service failed the last recording asked of it (remembered from an earlier start too).
TEST_F(CaptureModuleTest, ThePortalCardPromisesOnlyWhatTheDesktopDoes) {
    using Portal = Platform::SimScreenCapture::DesktopPortal;
    struct Case {
        const char* what;
        Portal portal;
        QStringList says;
        QStringList never;
    };
    const std::vector<Case> cases{
        {"stills and casts", {true, true, false}, {u"captures or records the screen."_s}, {u"could not"_s}},
        {"stills only",
         {true, false, false},
         {u"captures the screen"_s, u"no ScreenCast portal"_s},
         {u"records"_s}},
        {"stills, and casts that failed",
         {true, true, true},
         {u"captures the screen"_s, u"could not record the screen when Quillmar last asked"_s},
         {u"captures or records"_s}},
        {"casts only",
         {false, true, false},
         {u"records the screen"_s, u"no Screenshot portal"_s},
         {u"captures"_s}},
        {"casts that failed, no stills",
         {false, true, true},
         {u"could not record the screen when Quillmar last asked"_s, u"no Screenshot portal"_s},
         {u"asks you"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine().screenCapture().setDesktopPortal(c.portal);
        for (const auto& make : {makeScreenshotSettingsPage, makeRecordingSettingsPage}) {
            std::unique_ptr<QWidget> page(make());
            auto* card = page->findChild<QWidget*>(u"screenRecordingPermission"_s);
            ASSERT_NE(card, nullptr);
            auto* help = card->findChild<TextLabel*>(u"help"_s);
            ASSERT_NE(help, nullptr);
            for (const QString& text : c.says)
                EXPECT_TRUE(help->text().contains(text)) << help->text().toStdString();
            for (const QString& text : c.never)
                EXPECT_FALSE(help->text().contains(text)) << help->text().toStdString();
            // Nothing to allow: the desktop asks each time.
            EXPECT_TRUE(card->findChild<QPushButton*>()->isHidden());
        }
    }
}

// The recording page's file-name example ends in the extension of the file that the format
// chosen really writes (its container as the file itself says), as the format changes.
TEST_F(CaptureModuleTest, TheRecordingNameExampleEndsAsTheChosenFormatsFile) {
    CaptureSettings& settings = CaptureSettings::shared();
    settings.recordHEVC.set(false);
    std::unique_ptr<QWidget> page(makeRecordingSettingsPage());
    page->show();
    QComboBox* format = nullptr;
    for (auto* combo : page->findChildren<QComboBox*>())
        if (combo->accessibleName() == QStringLiteral("Format")) format = combo;
    ASSERT_NE(format, nullptr);
    auto* example =
        page->findChild<FilenamePatternField*>()->findChild<TextLabel*>(QStringLiteral("preview"));
    ASSERT_NE(example, nullptr);
    const QTemporaryDir dir;
    for (const int choice : {1, 0}) {
        SCOPED_TRACE(format->itemText(choice).toStdString());
        const bool hevc = choice == 1;
        if (hevc && MovieWriter::encoderName(true).isEmpty()) continue;
        format->setCurrentIndex(choice);
        Q_EMIT format->activated(choice);
        ASSERT_EQ(settings.recordHEVC.get(), hevc);
        // A movie as a recording in this format writes it, and what its first box says it is.
        const QString movie = dir.filePath(QStringLiteral("format-%1").arg(choice));
        ASSERT_TRUE(test::makeClip(movie, 0.2, {64, 48}, 30, false, hevc));
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(12);
        ASSERT_EQ(head.mid(4, 4), QByteArray("ftyp"));
        EXPECT_EQ(head.mid(8, 4), QByteArray("qt  "));  // a QuickTime movie, H.264 or HEVC
        EXPECT_TRUE(example->text().endsWith(QStringLiteral(".mov"))) << example->text().toStdString();
    }
}

TEST_F(CaptureModuleTest, MediaPageOutputFolderAndGifChoices) {
    CaptureSettings& settings = CaptureSettings::shared();
    std::unique_ptr<QWidget> page(makeMediaToolsSettingsPage());
    auto* output = page->findChild<QComboBox*>(QStringLiteral("mediaOutput"));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->currentIndex(), 0);
    EXPECT_EQ(output->itemText(1), QStringLiteral("In a folder…"));
    std::optional<QString> answer;
    CaptureSettingsRows::folderChooser() = [&](const QString&) { return answer; };
    Q_EMIT output->activated(1);  // cancelled
    EXPECT_EQ(output->currentIndex(), 0);
    answer = QStringLiteral("/data/Exports");
    Q_EMIT output->activated(1);
    EXPECT_EQ(settings.mediaOutputPath.get(), QStringLiteral("/data/Exports"));
    EXPECT_EQ(output->itemText(1), QStringLiteral("In Exports"));
    EXPECT_EQ(output->currentIndex(), 1);
    auto* fps = page->findChild<QComboBox*>(QStringLiteral("gifFPS"));
    QStringList labels;
    for (int i = 0; i < fps->count(); ++i) labels << fps->itemText(i);
    EXPECT_EQ(labels, (QStringList{"8 fps", "12 fps", "15 fps", "20 fps", "24 fps"}));
    Q_EMIT fps->activated(4);
    EXPECT_EQ(settings.gifFPS.get(), 24);

    // A stored rate that is none of the choices shows as itself, and the choices still work.
    settings.gifFPS.set(10);
    page.reset(makeMediaToolsSettingsPage());
    fps = page->findChild<QComboBox*>(QStringLiteral("gifFPS"));
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->currentText(), QStringLiteral("10 fps"));
    Q_EMIT fps->activated(1);
    EXPECT_EQ(settings.gifFPS.get(), 12);
}

}  // namespace

namespace {

TEST(CaptureWindowsTest, KeepsAWindowUntilItClosesAndCentresItOnce) {
    QPointer<QWidget> window = new QWidget;
    window->resize(200, 100);
    CaptureWindows::shared().present(window, true);
    EXPECT_TRUE(window->isVisible());
    const QPoint centred = window->pos();
    window->move(5, 5);
    CaptureWindows::shared().present(window, true);  // not centred again
    EXPECT_EQ(window->pos(), QPoint(5, 5));
    EXPECT_NE(centred, QPoint(5, 5));
    EXPECT_EQ(CaptureWindows::shared().windows(), std::vector<QWidget*>{window.data()});
    window->close();
    EXPECT_TRUE(CaptureWindows::shared().windows().empty());
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }));
}

}  // namespace

namespace {

class CapturePagesLook : public test::QuillmarTest {};

TEST_F(CapturePagesLook, PagesRenderInBothAppearances) {
    const QPalette original = QApplication::palette();
    for (bool dark : {false, true}) {
        QPalette p = original;
        if (dark) {
            p.setColor(QPalette::Window, QColor(40, 40, 42));
            p.setColor(QPalette::WindowText, QColor(235, 235, 240));
            p.setColor(QPalette::Base, QColor(30, 30, 32));
            p.setColor(QPalette::Text, QColor(235, 235, 240));
            p.setColor(QPalette::Button, QColor(60, 60, 64));
            p.setColor(QPalette::ButtonText, QColor(235, 235, 240));
        }
        QApplication::setPalette(p);
        const std::pair<QString, std::function<QWidget*()>> pages[] = {
            {QStringLiteral("screenshots"), [] { return makeScreenshotSettingsPage(); }},
            {QStringLiteral("recording"), [] { return makeRecordingSettingsPage(); }},
            {QStringLiteral("media"), [] { return makeMediaToolsSettingsPage(); }},
        };
        for (const auto& [name, make] : pages) {
            QWidget frame;
            test::paintAsPanel(frame, dark);
            auto* layout = new QVBoxLayout(&frame);
            layout->addWidget(make());
            frame.resize(600, 1250);
            frame.show();
            QCoreApplication::processEvents();
            const QImage image = frame.grab().toImage();
            ASSERT_FALSE(image.isNull());
            image.save(test::outputDirectory() + QStringLiteral("/capture-") + name +
                       (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        }
    }
    QApplication::setPalette(original);
    Theme::setDarkOverride(std::nullopt);
}

}  // namespace
