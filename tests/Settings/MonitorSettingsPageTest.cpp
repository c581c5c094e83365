#include "Core/Preferences.h"
#include "Design/ModuleButtons.h"
#include "Design/Theme.h"
#include "Features/Monitor/MonitorAlerts.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/MonitorSettingsPage.h"
#include "Features/Monitor/Network/SpeedTest.h"
#include "SettingsFixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar::test {
namespace {

class MonitorSettingsPageTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        monitor = std::make_unique<SystemMonitor>();
        alerts = std::make_unique<MonitorAlerts>(monitor.get());
        alerts->setExtras(&MonitorModule::shared().extras());
        MonitorModule::shared().bind(monitor.get(), alerts.get(), features.get());
        MonitorModule::shared().applyFeatures = [this] { ++applied; };
    }
    void TearDown() override {
        MonitorModule::shared().extras().release(u"menubar"_s);
        MonitorModule::shared().extras().release(u"alerts"_s);
        MonitorModule::shared().bind(nullptr, nullptr, nullptr);
        MonitorModule::shared().applyFeatures = {};
        alerts.reset();
        monitor.reset();
        SettingsTest::TearDown();
    }
    MonitorPreferences& prefs() { return MonitorPreferences::shared(); }
    /// Lets a queued rebuild of the page run.
    static void settle() { QCoreApplication::processEvents(); }
    template <typename T>
    static T* find(MonitorSettingsPage& page, const QString& name) {
        settle();
        return findVisible<T>(&page, name);
    }

    std::unique_ptr<SystemMonitor> monitor;
    std::unique_ptr<MonitorAlerts> alerts;
    int applied = 0;
};

TEST_F(MonitorSettingsPageTest, CollapsesToTheSwitchWhileTheMonitorIsOff) {
    features->set(FeatureID::monitor, false);
    features->set(FeatureID::speedTest, true);
    MonitorSettingsPage page(prefs());
    EXPECT_FALSE(find<QComboBox>(page, u"monitorSampleInterval"_s));
    EXPECT_FALSE(find<QWidget>(page, u"monitorSpeedTest"_s));
    features->set(FeatureID::monitor, true);
    EXPECT_TRUE(find<QComboBox>(page, u"monitorSampleInterval"_s));
    EXPECT_TRUE(find<QWidget>(page, u"monitorSpeedTest"_s));
    EXPECT_TRUE(find<QWidget>(page, u"monitorFans"_s));
}

TEST_F(MonitorSettingsPageTest, ChoosingAnIntervalReachesTheSamplers) {
    features->set(FeatureID::monitor, true);
    prefs().sampleInterval.set(30);  // stored out of range: reads as 10
    MonitorSettingsPage page(prefs());
    auto* interval = find<QComboBox>(page, u"monitorSampleInterval"_s);
    ASSERT_TRUE(interval);
    EXPECT_EQ(interval->currentText(), u"10 seconds"_s);
    EXPECT_EQ(interval->itemText(0), u"Second"_s);
    EXPECT_EQ(monitor->interval(), 2);  // showing the page changes nothing
    interval->setCurrentIndex(2);
    Q_EMIT interval->activated(2);
    EXPECT_EQ(prefs().sampleInterval.get(), 3);
    EXPECT_EQ(monitor->interval(), 3);
    EXPECT_EQ(MonitorModule::shared().extras().interval(), 3);
}

TEST_F(MonitorSettingsPageTest, UsageBarChipsKeepTheirOrderAndShowTheLevelSliders) {
    features->set(FeatureID::monitor, true);
    MonitorSettingsPage page(prefs());
    EXPECT_FALSE(find<QSlider>(page, u"monitorBarElevated"_s));
    find<ChipButton>(page, u"monitorBar.disk"_s)->click();
    find<ChipButton>(page, u"monitorBar.cpu"_s)->click();
    EXPECT_EQ(prefs().menuBarBars.get(), (QStringList{u"cpu"_s, u"disk"_s}));
    EXPECT_TRUE(find<ChipButton>(page, u"monitorBar.cpu"_s)->isProminent());
    auto* orange = find<QSlider>(page, u"monitorBarElevated"_s);
    ASSERT_TRUE(orange);
    EXPECT_EQ(find<TextLabel>(page, u"monitorBarElevated.value"_s)->text(), u"70%"_s);
    find<ChipButton>(page, u"monitorBar.cpu"_s)->click();
    EXPECT_EQ(prefs().menuBarBars.get(), (QStringList{u"disk"_s}));
    // The readout needs the host readings for the disk bar.
    EXPECT_TRUE(monitor->clients().contains(u"menubar.extras"_s));
}

TEST_F(MonitorSettingsPageTest, AlertRulesShowUnderTheMasterSwitchAndRefreshClaims) {
    features->set(FeatureID::monitor, true);
    preferences->monitorAlerts.set(false);
    MonitorSettingsPage page(prefs());
    auto* master = find<SwitchButton>(page, u"monitorAlertsSwitch"_s);
    ASSERT_TRUE(master);
    EXPECT_FALSE(find<SwitchButton>(page, u"monitorAlertCPU"_s));
    master->click();
    EXPECT_TRUE(preferences->monitorAlerts.get());
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(find<SwitchButton>(page, u"monitorAlertCPU"_s));
    // No battery here: its two rules are absent.
    EXPECT_FALSE(find<SwitchButton>(page, u"monitorAlertBattery"_s));
    EXPECT_EQ(find<TextLabel>(page, u"monitorAlertCPU.threshold.value"_s)->text(), u"90% for 2 min"_s);
    prefs().temperatureUnit.set(u"fahrenheit"_s);
    EXPECT_EQ(find<TextLabel>(page, u"monitorAlertCPUTemperature.threshold.value"_s)->text(), u"194°F"_s);

    alerts->setEnabled(true);
    EXPECT_TRUE(MonitorModule::shared().extras().isClaimed(ExtraMetric::peripherals));
    find<SwitchButton>(page, u"monitorAlertAccessories"_s)->click();
    EXPECT_FALSE(prefs().alertAccessories.get());
    EXPECT_FALSE(MonitorModule::shared().extras().isClaimed(ExtraMetric::peripherals));
    auto* cooldown = find<QComboBox>(page, u"monitorAlertCooldown"_s);
    EXPECT_EQ(cooldown->itemText(4), u"1 hour"_s);
    alerts->setEnabled(false);
}

TEST_F(MonitorSettingsPageTest, SpeedTestSectionListsAndClearsTheHistory) {
    features->set(FeatureID::monitor, true);
    features->set(FeatureID::speedTest, true);
    SpeedTest& test = MonitorModule::shared().speedTest();
    SpeedTestResult r;
    r.id = QUuid::createUuid();
    r.date = QDateTime::currentDateTime();
    r.download = 950e6;
    r.upload = 5.5e6;
    test.setHistory({r});
    MonitorSettingsPage page(prefs());
    auto rows = page.findChildren<QWidget*>(u"monitorSpeedTestRow"_s);
    ASSERT_EQ(rows.size(), 1);
    QStringList texts;
    for (auto* label : rows[0]->findChildren<TextLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(u"↓ 950 Mbps"_s));
    EXPECT_TRUE(texts.contains(u"↑ 5.5 Mbps"_s));
    EXPECT_TRUE(texts.contains(u"—"_s));
    auto* server = find<QLineEdit>(page, u"monitorSpeedTestServer"_s);
    ASSERT_TRUE(server);
    server->setText(u"https://speed.example.net"_s);
    Q_EMIT server->editingFinished();
    EXPECT_EQ(prefs().speedTestServer.get(), u"https://speed.example.net"_s);
    find<QPushButton>(page, u"monitorSpeedTestClear"_s)->click();
    EXPECT_TRUE(test.history().empty());
    EXPECT_TRUE(find<QWidget>(page, u"monitorSpeedTestEmpty"_s));
    EXPECT_FALSE(find<QPushButton>(page, u"monitorSpeedTestClear"_s));
}

// For a person to look at: the page with every section open, light and dark,
// and a readout drawn as the strip draws it.
TEST_F(MonitorSettingsPageTest, RendersThePageAndAReadout) {
    features->set(FeatureID::monitor, true);
    features->set(FeatureID::fanControl, true);
    features->set(FeatureID::speedTest, true);
    preferences->monitorAlerts.set(true);
    prefs().menuBarBars.set({u"cpu"_s, u"memory"_s, u"disk"_s});
    prefs().menuBarTemperature.set(true);
    for (bool dark : {false, true}) {
        QWidget window;
        paintAsPanel(window, dark);
        auto* layout = new QVBoxLayout(&window);
        auto* page = new MonitorSettingsPage(prefs());
        layout->addWidget(page);
        window.resize(620, 1900);
        window.show();
        settle();
        const QString file =
            QDir(outputDirectory())
                .filePath(dark ? u"monitor-settings-dark.png"_s : u"monitor-settings-light.png"_s);
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    }
    Theme::setDarkOverride(std::nullopt);
}

}  // namespace
}  // namespace quillmar::test
