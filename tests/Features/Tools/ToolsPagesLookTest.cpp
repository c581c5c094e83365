#include "Core/FeatureStore.h"
#include "Design/Theme.h"
#include "Features/Tools/Backup/BackupSettingsPage.h"
#include "Features/Tools/Cleaning/CleaningMode.h"
#include "Features/Tools/Cleaning/CleaningOverlay.h"
#include "Features/Tools/ToolsModule.h"
#include "Features/Tools/ToolsSettingsPages.h"
#include "support/QuillmarTest.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

class ToolsPagesLookTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        features = std::make_unique<FeatureStore>(defaults());
        env.features = features.get();
        scope = std::make_unique<SettingsEnvironment::Scope>(env);
    }
    void TearDown() override {
        scope.reset();
        Theme::setDarkOverride(std::nullopt);
        QuillmarTest::TearDown();
    }
    void render(const std::function<QWidget*()>& make, const QString& name, QSize size) {
        for (bool dark : {false, true}) {
            QWidget frame;
            test::paintAsPanel(frame, dark);
            auto* layout = new QVBoxLayout(&frame);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(make());
            frame.resize(size);
            frame.show();
            QCoreApplication::processEvents();
            const QImage image = frame.grab().toImage();
            ASSERT_FALSE(image.isNull());
            image.save(test::outputDirectory() + u"/"_s + name + (dark ? u"-dark.png"_s : u"-light.png"_s));
        }
    }

    std::unique_ptr<FeatureStore> features;
    SettingsEnvironment env;
    std::unique_ptr<SettingsEnvironment::Scope> scope;
};

}  // namespace

TEST_F(ToolsPagesLookTest, ModuleOffersItsPagesAndTheCleaningShortcut) {
    ToolsModule module;
    const auto pages = module.settingsPages();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[3].id, u"tools.backup"_s);
    EXPECT_TRUE(pages[3].features.empty());
    module.apply(*features);
    features->set(FeatureID::cleaningMode, false);
    EXPECT_TRUE(module.perform(ShortcutAction::cleaningMode));  // taken, nothing happens
    EXPECT_EQ(CleaningMode::shared().phase(), CleaningMode::Phase::off);
    EXPECT_FALSE(module.perform(ShortcutAction::keepAwake));
}

TEST_F(ToolsPagesLookTest, CleaningPageStartsOnlyWithTheFeatureOn) {
    features->set(FeatureID::cleaningMode, false);
    CleaningSettingsPage page;
    auto* lock = findVisible<QPushButton>(&page, u"lockKeyboard"_s);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->isEnabled());
    features->set(FeatureID::cleaningMode, true);
    EXPECT_TRUE(lock->isEnabled());
}

TEST_F(ToolsPagesLookTest, RendersEveryPageAndTheOverlayInBothAppearances) {
    features->set(FeatureID::cleaningMode, true);
    render([] { return new CleaningSettingsPage; }, u"tools-cleaning-settings"_s, {560, 700});
    defaults().registerDefaults({{u"showHUD"_s, true}, {u"windows.snap"_s, true}});
    render(
        [] {
            auto* page = new BackupSettingsPage;
            SettingsBackup::Backup backup;
            backup.settings = {{u"showHUD"_s, false}, {u"windows.snap"_s, false}};
            backup.created = QDateTime(QDate(2025, 3, 7), QTime(10, 0));
            backup.appVersion = u"1.4"_s;
            backup.scratchpad = QByteArray(R"({"notes":[{}]})");
            page->showChoice(backup, u"Quillmar Settings 2025-03-07.plist"_s);
            return page;
        },
        u"tools-backup-settings"_s, {560, 900});

    CleaningMode mode;
    mode.showsOverlay = false;
    mode.start();
    for (auto style : {ToolsSettings::CleaningStyle::black, ToolsSettings::CleaningStyle::indicator}) {
        const bool indicator = style == ToolsSettings::CleaningStyle::indicator;
        render([&mode, style] { return new CleaningPanel(mode, style, true); },
               indicator ? u"cleaning-indicator"_s : u"cleaning-overlay"_s,
               indicator ? QSize(460, 120) : QSize(1000, 700));
    }
    mode.end(CleaningMode::EndReason::quit);
}
