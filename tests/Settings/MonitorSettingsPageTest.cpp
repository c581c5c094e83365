#include "Core/Preferences.h"
#include "Design/ModuleButtons.h"
#include "Design/Theme.h"
#include "Features/Monitor/Fans/FanController.h"
#include "Features/Monitor/Fans/FanHelperService.h"
#include "Features/Monitor/MonitorAlerts.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/MonitorSettingsPage.h"
#include "Features/Monitor/Network/SpeedTest.h"
#include "Features/Monitor/Views/FanCurveEditor.h"
#include "Features/Monitor/Views/MonitorRows.h"
#include "SettingsFixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <unistd.h>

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

    /// A fan service without fans of its own: it answers, so fan control is ready.
    void startFanService() {
        // The fan count is known: one fan.
        ExtrasReader::Snapshot fans;
        fans.metrics = {ExtraMetric::fans, ExtraMetric::sensors};
        fans.fanCount = 1;
        fans.fans = std::vector<FanReading>{{0, 2000, 1200, 6000, {}, {}}};
        fans.temperatures = TemperatureSampler::Sample{{{SensorGroup::soc, {62, 58, 4}}}, true};
        fans.sensorsAvailable = true;
        MonitorModule::shared().extras().publish(fans, 1);
        FanHelperService::Options options;
        options.socketPath = fanState.path() + u"/socket"_s;
        options.stateFolder = fanState.path();
        options.allowedGroup = ::getegid();
        fanService = std::make_unique<FanHelperService>(options, nullptr, nullptr, [](double) {});
        ASSERT_TRUE(fanService->start());
        FanController& controller = MonitorModule::shared().fanController();
        controller.setSocketPath(options.socketPath);
        controller.setEnabled(true, true);
        ASSERT_TRUE(waitUntil(
            [&] { return controller.availability().kind == FanController::AvailabilityKind::ready; }));
    }

    std::unique_ptr<SystemMonitor> monitor;
    std::unique_ptr<MonitorAlerts> alerts;
    QTemporaryDir fanState;
    std::unique_ptr<FanHelperService> fanService;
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
    // The threshold rows have the form's own row padding.
    auto* row = find<SwitchButton>(page, u"monitorAlertCPU"_s)->parentWidget();
    EXPECT_EQ(row->layout()->contentsMargins(),
              find<SwitchButton>(page, u"monitorAlertMemory"_s)->parentWidget()->layout()->contentsMargins());
}

TEST_F(MonitorSettingsPageTest, AStoredQuietPeriodOutsideTheChoicesShowsAsItself) {
    features->set(FeatureID::monitor, true);
    preferences->monitorAlerts.set(true);
    prefs().alertCooldownMinutes.set(45);
    MonitorSettingsPage page(prefs());
    auto* cooldown = find<QComboBox>(page, u"monitorAlertCooldown"_s);
    ASSERT_TRUE(cooldown);
    EXPECT_EQ(cooldown->currentText(), u"45 minutes"_s);
    // Picking another choice and back keeps working on the extended list.
    cooldown->setCurrentIndex(0);
    Q_EMIT cooldown->activated(0);
    EXPECT_EQ(prefs().alertCooldownMinutes.get(), MonitorPreferences::cooldowns().front());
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
TEST_F(MonitorSettingsPageTest, FanSectionFollowsTheServiceAndKeepsADraft) {
    features->set(FeatureID::monitor, true);
    features->set(FeatureID::fanControl, true);
    FanController& controller = MonitorModule::shared().fanController();
    controller.setSocketPath(fanState.path() + u"/none"_s);
    {
        MonitorSettingsPage page(prefs());
        // Without a fan service: what is missing, and no mode picker.
        EXPECT_FALSE(find<QComboBox>(page, u"fanModePicker"_s));
        controller.refreshAvailability(true);
        settle();
        auto* status = find<MonitorNote>(page, u"fanStatus"_s);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->textLabel()->text(), u"Setting fan speeds needs Quillmar's fan service"_s);
        controller.refreshAvailability(false);
        settle();
        EXPECT_EQ(find<MonitorNote>(page, u"fanStatus"_s)->textLabel()->text(),
                  u"No fan sensors are readable on this computer."_s);
    }
    startFanService();
    prefs().fanMode.set(u"curve"_s);
    MonitorSettingsPage page(prefs());
    settle();
    auto* use = find<QPushButton>(page, u"fanCurveUse"_s);
    ASSERT_TRUE(use);
    EXPECT_FALSE(use->isEnabled());  // the draft is the stored (default) curve
    auto* level = find<QSpinBox>(page, u"fanPointLevel0"_s);
    ASSERT_TRUE(level);
    level->setValue(10);
    EXPECT_TRUE(find<QPushButton>(page, u"fanCurveUse"_s)->isEnabled());
    level->setValue(0);
    EXPECT_FALSE(find<QPushButton>(page, u"fanCurveUse"_s)->isEnabled());
    // A second point cooler than the first: the warning, and nothing to store.
    find<QSpinBox>(page, u"fanPointTemperature1"_s)->setValue(40);
    EXPECT_TRUE(find<QWidget>(page, u"fanCurveWarning"_s));
    EXPECT_FALSE(find<QPushButton>(page, u"fanCurveUse"_s)->isEnabled());
    find<QSpinBox>(page, u"fanPointTemperature1"_s)->setValue(80);
    EXPECT_FALSE(find<QWidget>(page, u"fanCurveWarning"_s));
    // "Add point" continues the last point; the stored curve changes only on "Use this curve".
    find<QPushButton>(page, u"fanPointAdd"_s)->click();
    settle();
    EXPECT_EQ(find<QSpinBox>(page, u"fanPointTemperature2"_s)->value(), 85);
    EXPECT_TRUE(find<QToolButton>(page, u"fanPointRemove0"_s)->isEnabled());
    EXPECT_EQ(FanCurve::fromStored(prefs().fanCurve.get()), FanCurve::defaultCurve());
    find<QPushButton>(page, u"fanCurveUse"_s)->click();
    const FanCurve stored = FanCurve::fromStored(prefs().fanCurve.get());
    EXPECT_EQ(stored.points, (std::vector<FanCurvePoint>{{50, 0}, {80, 100}, {85, 100}}));
    find<QPushButton>(page, u"fanCurveReset"_s)->click();
    EXPECT_TRUE(find<QPushButton>(page, u"fanCurveUse"_s)->isEnabled());
    // Without fans of its own the service refuses, and the refusal shows.
    ASSERT_TRUE(waitUntil([&] { return controller.message().has_value(); }));
    settle();
    EXPECT_EQ(find<MonitorNote>(page, u"fanStatus"_s)->textLabel()->text(),
              u"This computer has no fans to control"_s);

    EXPECT_EQ(FanCurveEditor::nextPoint({{80, 60}}), (FanCurvePoint{85, 60}));
    EXPECT_EQ(FanCurveEditor::nextPoint({{108, 60}}), (FanCurvePoint{110, 60}));
    EXPECT_EQ(FanCurveEditor::nextPoint({}), (FanCurvePoint{55, 0}));
    prefs().fanMode.set(u"automatic"_s);
    controller.setEnabled(false, true);
}

TEST_F(MonitorSettingsPageTest, RendersThePageAndAReadout) {
    features->set(FeatureID::monitor, true);
    features->set(FeatureID::fanControl, true);
    features->set(FeatureID::speedTest, true);
    preferences->monitorAlerts.set(true);
    prefs().menuBarBars.set({u"cpu"_s, u"memory"_s, u"disk"_s});
    prefs().menuBarTemperature.set(true);
    startFanService();
    prefs().fanMode.set(u"curve"_s);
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
