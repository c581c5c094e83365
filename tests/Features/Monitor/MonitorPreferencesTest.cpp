#include "Base/Json.h"
#include "Features/Monitor/Fans/FanConfiguration.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

using namespace quillmar;

namespace {
using MonitorPreferencesTest = test::QuillmarTest;
}

TEST_F(MonitorPreferencesTest, Defaults) {
    MonitorPreferences prefs(defaults());
    EXPECT_EQ(prefs.sampleInterval.get(), 2.0);
    EXPECT_EQ(prefs.temperatureUnit.get(), MonitorPreferences::localeTemperatureUnit());
    EXPECT_EQ(prefs.menuBarTemperatureSource.get(), QStringLiteral("cpu"));
    EXPECT_TRUE(prefs.menuBarBars.get().isEmpty());
    EXPECT_EQ(prefs.barElevated.get(), 0.7);
    EXPECT_EQ(prefs.barCritical.get(), 0.9);
    EXPECT_TRUE(prefs.alertCPU.get());
    EXPECT_EQ(prefs.alertCPUThreshold.get(), 0.9);
    EXPECT_EQ(prefs.alertCPUTemperatureThreshold.get(), 90.0);
    EXPECT_EQ(prefs.alertBatteryTemperatureThreshold.get(), 40.0);
    EXPECT_EQ(prefs.alertDiskThreshold.get(), 0.1);
    EXPECT_EQ(prefs.alertBatteryThreshold.get(), 0.15);
    EXPECT_EQ(prefs.alertCooldownMinutes.get(), 15);
    EXPECT_EQ(prefs.fanMode.get(), QStringLiteral("automatic"));
    EXPECT_EQ(prefs.fanLevel.get(), 50);
    EXPECT_TRUE(prefs.fanCurve.get().isEmpty());
    EXPECT_FALSE(prefs.fanResumeAfterWake.get());
    EXPECT_TRUE(prefs.showUSBDevices.get());
    EXPECT_FALSE(prefs.hasMenuBarReadout());
}

TEST_F(MonitorPreferencesTest, StoredValuesAreCleanedOnLoadWithoutRewritingThem) {
    test::StoreNotices notices;
    defaults().set(QStringLiteral("monitor.sampleInterval"), 0.2);
    defaults().set(QStringLiteral("monitor.temperatureUnit"), QStringLiteral("kelvin"));
    defaults().set(QStringLiteral("monitor.menuBar.temperatureSource"), QStringLiteral("gpu"));
    defaults().set(QStringLiteral("monitor.menuBar.bars"),
                   QStringList{QStringLiteral("memory"), QStringLiteral("fans"), QStringLiteral("cpu"),
                               QStringLiteral("memory")});
    defaults().set(QStringLiteral("monitor.fan.mode"), QStringLiteral("turbo"));
    defaults().set(QStringLiteral("monitor.alert.cpuThreshold"), 1.7);  // kept as stored
    const QByteArray brokenCurve("{\"source\": \"hottestSoC\", \"points\": [");
    defaults().set(QStringLiteral("monitor.fan.curve"), brokenCurve);

    MonitorPreferences prefs(defaults());
    EXPECT_EQ(prefs.sampleInterval.get(), 1.0);
    EXPECT_EQ(prefs.temperatureUnit.get(), QStringLiteral("celsius"));
    EXPECT_EQ(prefs.menuBarTemperatureSource.get(), QStringLiteral("gpu"));
    EXPECT_EQ(prefs.menuBarBars.get(),
              (QStringList{QStringLiteral("memory"), QStringLiteral("cpu"), QStringLiteral("memory")}));
    EXPECT_TRUE(prefs.hasMenuBarReadout());
    EXPECT_EQ(prefs.fanMode.get(), QStringLiteral("automatic"));
    EXPECT_EQ(prefs.alertCPUThreshold.get(), 1.7);
    EXPECT_EQ(prefs.fanCurve.get(), brokenCurve);
    EXPECT_EQ(defaults().data(QStringLiteral("monitor.fan.curve")), brokenCurve);
    // The damaged curve that the fans would silently stop following is kept and told.
    EXPECT_EQ(defaults().data(QStringLiteral("monitor.fan.curve.unreadable")), brokenCurve);
    ASSERT_TRUE(notices.setAside(QStringLiteral("fan curve")));
    EXPECT_EQ(notices.setAside(QStringLiteral("fan curve"))->lost,
              QStringLiteral("The fans follow the default curve until you set yours again."));
    EXPECT_EQ(defaults().string(QStringLiteral("monitor.fan.mode")), QStringLiteral("turbo"));

    defaults().set(QStringLiteral("monitor.sampleInterval"), 60.0);
    EXPECT_EQ(MonitorPreferences(defaults()).sampleInterval.get(), 10.0);
}

// Empty data is the curve's own default (an older restore wrote it so): never taken for damage.
TEST_F(MonitorPreferencesTest, AnEmptyStoredFanCurveIsTheDefaultNotDamage) {
    test::StoreNotices notices;
    defaults().set(QStringLiteral("monitor.fan.curve"), QByteArray());
    MonitorPreferences prefs(defaults());
    EXPECT_FALSE(notices.setAside(QStringLiteral("fan curve")));
    EXPECT_FALSE(defaults().contains(QStringLiteral("monitor.fan.curve.unreadable")));
    EXPECT_EQ(FanCurve::fromStored(prefs.fanCurve.get()), FanCurve::defaultCurve());
}

TEST_F(MonitorPreferencesTest, AssignmentsWriteThroughAndRoundTrip) {
    MonitorPreferences prefs(defaults());
    prefs.temperatureUnit.set(QStringLiteral("fahrenheit"));
    prefs.menuBarBars.set({QStringLiteral("cpu"), QStringLiteral("disk")});
    prefs.fanMode.set(QStringLiteral("curve"));
    prefs.alertCooldownMinutes.set(60);
    const QByteArray curve = toBytes(Json{{"source", "hottestSoC"}, {"points", Json::array()}});
    prefs.fanCurve.set(curve);
    EXPECT_EQ(defaults().stringArray(QStringLiteral("monitor.menuBar.bars")),
              (QStringList{QStringLiteral("cpu"), QStringLiteral("disk")}));

    MonitorPreferences again(defaults());
    EXPECT_EQ(again.temperatureUnit.get(), QStringLiteral("fahrenheit"));
    EXPECT_EQ(again.menuBarBars.get(), (QStringList{QStringLiteral("cpu"), QStringLiteral("disk")}));
    EXPECT_EQ(again.fanMode.get(), QStringLiteral("curve"));
    EXPECT_EQ(again.alertCooldownMinutes.get(), 60);
    ASSERT_TRUE(parseJson(again.fanCurve.get()).has_value());
    EXPECT_EQ((*parseJson(again.fanCurve.get()))["source"], "hottestSoC");

    prefs.menuBarBars.set({});
    EXPECT_EQ(defaults().stringArray(QStringLiteral("monitor.menuBar.bars")), QStringList{});
}
