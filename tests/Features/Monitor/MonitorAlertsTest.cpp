#include "Features/Monitor/MonitorAlerts.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Platform/Notifications/SimNotifications.h"
#include "support/QuillmarTest.h"

#include <cmath>
#include <limits>

using namespace quillmar;

namespace {

class MonitorAlertsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        m_prefs = std::make_unique<MonitorPreferences>(defaults());
        m_monitor = std::make_unique<SystemMonitor>();
        m_extras = std::make_unique<MonitorExtras>();
        m_alerts = std::make_unique<MonitorAlerts>(m_monitor.get(), m_prefs.get());
        m_alerts->setExtras(m_extras.get());
        m_alerts->setClock([this] { return now; });
    }
    void TearDown() override {
        m_alerts.reset();
        m_extras.reset();
        m_monitor.reset();
        m_prefs.reset();
        QuillmarTest::TearDown();
    }

    const QList<Platform::Notifications::Request>& posted() { return machine().notifications->posted; }
    /// Advances the wall clock by `seconds`.
    void pass(double seconds) { now = now.addMSecs(qint64(seconds * 1000)); }

    static MonitorAlerts::Readings cpuAt(double load, double at) {
        MonitorAlerts::Readings r;
        r.cpu = load;
        r.sampledAt = at;
        return r;
    }
    static MonitorAlerts::Readings onBattery(double level, bool plugged = false, bool charging = false) {
        MonitorAlerts::Readings r;
        SystemMonitor::Battery battery;
        battery.level = level;
        battery.isPluggedIn = plugged;
        battery.isCharging = charging;
        r.battery = battery;
        return r;
    }

    std::unique_ptr<MonitorPreferences> m_prefs;
    std::unique_ptr<SystemMonitor> m_monitor;
    std::unique_ptr<MonitorExtras> m_extras;
    std::unique_ptr<MonitorAlerts> m_alerts;
    MonitorPreferences& prefs() { return *m_prefs; }
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
};

}  // namespace

TEST_F(MonitorAlertsTest, EnablingClaimsTheMonitorAsksOnceAndStartsTheCheckTimer) {
    const int asked = machine().notifications->authorizationRequests;
    m_alerts->setEnabled(true);
    EXPECT_TRUE(m_monitor->clients().contains(QStringLiteral("alerts")));
    EXPECT_TRUE(m_alerts->timer().isActive());
    EXPECT_EQ(m_alerts->timer().interval(), 10'000);
    EXPECT_EQ(machine().notifications->authorizationRequests, asked + 1);

    m_alerts->setEnabled(true);  // already running: no second claim or request
    EXPECT_EQ(machine().notifications->authorizationRequests, asked + 1);

    m_alerts->check(cpuAt(0.95, 100));
    ASSERT_TRUE(m_alerts->cpuGate().since.has_value());
    m_alerts->setEnabled(false);
    EXPECT_FALSE(m_monitor->clients().contains(QStringLiteral("alerts")));
    EXPECT_FALSE(m_monitor->isSampling());
    EXPECT_FALSE(m_alerts->timer().isActive());
    EXPECT_EQ(m_alerts->cpuGate(), MonitorAlerts::SustainedGate{});
}

TEST_F(MonitorAlertsTest, SustainedCPUFiresAfterTwoMinutesThenWaitsOutTheQuietPeriod) {
    for (double t = 100; t < 220; t += 10) m_alerts->check(cpuAt(0.95, t));
    EXPECT_TRUE(posted().isEmpty());
    m_alerts->check(cpuAt(0.95, 220));
    ASSERT_EQ(posted().size(), 1);
    EXPECT_EQ(posted()[0].title, QStringLiteral("Your computer is working hard"));
    EXPECT_EQ(posted()[0].body, QStringLiteral("CPU has been above 90% for two minutes."));
    EXPECT_TRUE(posted()[0].identifier.startsWith(QStringLiteral("quillmar.cpu.")));
    EXPECT_EQ(posted()[0].identifier.size(), QStringLiteral("quillmar.cpu.").size() + 36);  // a UUID follows
    EXPECT_TRUE(posted()[0].sound);

    // Still hot at every check: spaced by the 15-minute quiet period.
    double t = 220;
    for (int i = 0; i < 89; ++i) {
        pass(10);
        m_alerts->check(cpuAt(0.95, t += 10));
    }
    EXPECT_EQ(posted().size(), 1);
    pass(10);
    m_alerts->check(cpuAt(0.95, t += 10));
    EXPECT_EQ(posted().size(), 2);
    EXPECT_NE(posted()[0].identifier, posted()[1].identifier);
}

TEST_F(MonitorAlertsTest, ADipBelowTheThresholdRestartsTheTwoMinutes) {
    m_alerts->check(cpuAt(0.95, 100));
    m_alerts->check(cpuAt(0.5, 150));
    EXPECT_FALSE(m_alerts->cpuGate().since.has_value());
    m_alerts->check(cpuAt(0.95, 160));
    m_alerts->check(cpuAt(0.95, 270));
    EXPECT_TRUE(posted().isEmpty());
    m_alerts->check(cpuAt(0.95, 280));
    EXPECT_EQ(posted().size(), 1);
}

TEST_F(MonitorAlertsTest, GateStepHandlesStaleMissingAndNonNumberReadings) {
    MonitorAlerts::SustainedGate gate;
    EXPECT_EQ(gate.step(1.0, 0.9, 10), 0.0);
    EXPECT_EQ(gate.step(1.0, 0.9, 40), 30.0);
    // No newer reading: the held time stays, the gate is unchanged.
    const MonitorAlerts::SustainedGate before = gate;
    EXPECT_EQ(gate.step(0.1, 0.9, 40), 30.0);
    EXPECT_EQ(gate, before);
    EXPECT_EQ(gate.step(std::nan(""), 0.9, 50), std::nullopt);
    EXPECT_FALSE(gate.since.has_value());
    EXPECT_EQ(gate.lastRead, 50.0);
    EXPECT_EQ(gate.step(1.0, 0.9, std::nullopt), std::nullopt);
    EXPECT_EQ(gate, MonitorAlerts::SustainedGate{});
}

TEST_F(MonitorAlertsTest, SwitchedOffRulesAreSkippedAndKeepTheirGate) {
    prefs().alertCPU.set(false);
    m_alerts->check(cpuAt(0.95, 100));
    EXPECT_EQ(m_alerts->cpuGate(), MonitorAlerts::SustainedGate{});
}

TEST_F(MonitorAlertsTest, BatteryRules) {
    struct Case {
        double level;
        bool plugged, charging;
        bool fires;
    };
    for (const Case& c : {Case{0.15, false, false, true}, Case{0.16, false, false, false},
                          Case{0.10, true, false, false}, Case{0.10, false, true, false}}) {
        machine().notifications->posted.clear();
        pass(3600);  // past any quiet period
        m_alerts->check(onBattery(c.level, c.plugged, c.charging));
        EXPECT_EQ(posted().size(), c.fires ? 1 : 0) << c.level << c.plugged << c.charging;
    }
    machine().notifications->posted.clear();
    pass(3600);
    m_alerts->check(onBattery(0.15));
    ASSERT_EQ(posted().size(), 1);
    EXPECT_EQ(posted()[0].title, QStringLiteral("Battery is low"));
    EXPECT_EQ(posted()[0].body, QStringLiteral("15% left. Plug in soon."));
    EXPECT_TRUE(posted()[0].identifier.startsWith(QStringLiteral("quillmar.battery.")));
}

TEST_F(MonitorAlertsTest, WarmBatteryHoldsThirtySecondsAndNamesTheTemperatureInTheUnit) {
    prefs().temperatureUnit.set(QStringLiteral("fahrenheit"));
    MonitorAlerts::Readings r = onBattery(0.8, true);
    r.battery->temperature = 41.0;
    r.sampledAt = 10;
    m_alerts->check(r);
    r.sampledAt = 39;
    m_alerts->check(r);
    EXPECT_TRUE(posted().isEmpty());
    r.sampledAt = 40;
    m_alerts->check(r);
    ASSERT_EQ(posted().size(), 1);
    EXPECT_EQ(posted()[0].title, QStringLiteral("Your battery is warm"));
    EXPECT_EQ(posted()[0].body,
              QStringLiteral("It's at 106°F. Unplug heavy accessories or let it cool down."));
    EXPECT_TRUE(posted()[0].identifier.startsWith(QStringLiteral("quillmar.batteryTemperature.")));

    // Without a temperature the gate starts over.
    r.battery->temperature.reset();
    r.sampledAt = 50;
    m_alerts->check(r);
    EXPECT_EQ(m_alerts->batteryTemperatureGate(), MonitorAlerts::SustainedGate{});
}

TEST_F(MonitorAlertsTest, MemoryAndDiskFireOnTheirConditionAndSurviveAnOffOnCycle) {
    MonitorAlerts::Readings r;
    r.memoryPressure = 1;
    r.diskTotal = 500'000'000'000;
    r.diskFree = 40'000'000'000;
    m_alerts->check(r);
    ASSERT_EQ(posted().size(), 2);
    EXPECT_EQ(posted()[0].title, QStringLiteral("Memory is running low"));
    EXPECT_EQ(posted()[0].body, QStringLiteral("Quit apps you aren't using to keep things smooth."));
    EXPECT_TRUE(posted()[0].identifier.startsWith(QStringLiteral("quillmar.memory.")));
    EXPECT_EQ(posted()[1].title, QStringLiteral("Storage is almost full"));
    EXPECT_EQ(posted()[1].body, QStringLiteral("40 GB left. Quillmar's Cleaner can help."));
    EXPECT_TRUE(posted()[1].identifier.startsWith(QStringLiteral("quillmar.disk.")));

    m_alerts->setEnabled(true);
    m_alerts->setEnabled(false);
    pass(14 * 60);
    m_alerts->check(r);
    EXPECT_EQ(posted().size(), 2);
    pass(60);
    m_alerts->check(r);
    EXPECT_EQ(posted().size(), 4);
}

TEST_F(MonitorAlertsTest, SmallVolumesAndInitialReadingsNeverAlert) {
    MonitorAlerts::Readings small;
    small.diskTotal = 8'000'000'000;
    small.diskFree = 100'000'000;
    m_alerts->check(small);
    m_alerts->check(MonitorAlerts::Readings{});
    m_alerts->check();  // the monitor's own readings, still at their initial values
    EXPECT_TRUE(posted().isEmpty());
}

TEST_F(MonitorAlertsTest, AnAbsurdQuietPeriodDoesNotOverflow) {
    prefs().alertCooldownMinutes.set(std::numeric_limits<int>::max());
    MonitorAlerts::Readings r;
    r.memoryPressure = 1;
    m_alerts->check(r);
    pass(365.0 * 24 * 3600);
    m_alerts->check(r);
    EXPECT_EQ(posted().size(), 1);
}

TEST_F(MonitorAlertsTest, AGoneMonitorIsNotRead) {
    auto gone = std::make_unique<SystemMonitor>();
    MonitorAlerts orphan(gone.get(), m_prefs.get());
    gone.reset();
    orphan.setEnabled(true);
    orphan.check();
    orphan.setEnabled(false);
    EXPECT_TRUE(posted().isEmpty());
}

TEST(MonitorAlertsFormat, TemperaturesAndByteCounts) {
    EXPECT_EQ(MonitorAlerts::formatTemperature(21.5, QStringLiteral("celsius")), QStringLiteral("22°C"));
    EXPECT_EQ(MonitorAlerts::formatTemperature(-0.5, QStringLiteral("celsius")), QStringLiteral("-1°C"));
    EXPECT_EQ(MonitorAlerts::formatTemperature(100, QStringLiteral("fahrenheit")), QStringLiteral("212°F"));
    EXPECT_EQ(MonitorAlerts::formatBytes(512), QStringLiteral("512 bytes"));
    EXPECT_EQ(MonitorAlerts::formatBytes(1'500'000), QStringLiteral("1.5 MB"));
    EXPECT_EQ(MonitorAlerts::formatBytes(12'346'000'000), QStringLiteral("12.35 GB"));
}

// MARK: temperatures and accessories

namespace {

MonitorAlerts::Readings hot(SensorGroup group, double celsius, double readAt, double sampledAt = 0) {
    MonitorAlerts::Readings r;
    r.temperatures[group] = {celsius, celsius, 1};
    r.temperatureReadAt[group] = readAt;
    if (sampledAt > 0) r.sampledAt = sampledAt;
    return r;
}

Peripheral accessory(const QString& id, const QString& name, std::optional<double> level,
                     std::optional<double> left = std::nullopt) {
    Peripheral p;
    p.id = id;
    p.name = name;
    p.level = level;
    p.left = left;
    return p;
}

}  // namespace

TEST_F(MonitorAlertsTest, HotProcessorHoldsThirtySecondsOfRealReadings) {
    prefs().temperatureUnit.set(QStringLiteral("celsius"));
    m_alerts->check(hot(SensorGroup::cpu, 90, 100));  // exactly at the threshold counts
    m_alerts->check(hot(SensorGroup::cpu, 95, 110));
    // Values merely held by the sampler keep their read time: the 30 s do not grow.
    for (int i = 0; i < 5; ++i) m_alerts->check(hot(SensorGroup::cpu, 95, 110));
    m_alerts->check(hot(SensorGroup::cpu, 96, 120));
    EXPECT_TRUE(posted().isEmpty());
    m_alerts->check(hot(SensorGroup::cpu, 96.4, 130));
    ASSERT_EQ(posted().size(), 1);
    EXPECT_EQ(posted()[0].title, QStringLiteral("Your computer is running hot"));
    EXPECT_EQ(posted()[0].body, QStringLiteral("The CPU is at 96°C. Give it some air or close heavy apps."));
    EXPECT_TRUE(posted()[0].identifier.startsWith(QStringLiteral("quillmar.cpuTemperature.")));

    // A missing reading resets the gate; below the threshold restarts it.
    m_alerts->check(MonitorAlerts::Readings{});
    EXPECT_EQ(m_alerts->cpuTemperatureGate(), MonitorAlerts::SustainedGate{});
    m_alerts->check(hot(SensorGroup::cpu, 89.9, 200));
    EXPECT_FALSE(m_alerts->cpuTemperatureGate().since);
}

TEST_F(MonitorAlertsTest, BatteryTemperaturePrefersTheSensorGroup) {
    prefs().temperatureUnit.set(QStringLiteral("fahrenheit"));
    for (double t : {100.0, 115.0, 130.0}) {
        auto r = hot(SensorGroup::battery, 45, t);
        r.battery = SystemMonitor::Battery{};
        r.battery->level = 0.8;
        r.battery->temperature = 20;  // the battery's own, cooler reading is not used
        m_alerts->check(r);
    }
    ASSERT_EQ(posted().size(), 1);
    EXPECT_EQ(posted()[0].body,
              QStringLiteral("It's at 113°F. Unplug heavy accessories or let it cool down."));
    // Without a battery the rule is never evaluated.
    pass(3600);
    m_alerts->check(hot(SensorGroup::battery, 60, 500));
    EXPECT_EQ(posted().size(), 1);
}

TEST_F(MonitorAlertsTest, AccessoriesAreReportedOnceUntilTheyRecover) {
    const auto check = [&](std::vector<Peripheral> list, bool loaded = true) {
        MonitorAlerts::Readings r;
        r.peripheralsLoaded = loaded;
        r.peripherals = std::move(list);
        m_alerts->check(r);
    };
    check({accessory("m", "Mouse", 0.19)}, false);  // not loaded yet: not looked at
    EXPECT_TRUE(posted().isEmpty());
    check({accessory("m", "Mouse", 0.19), accessory("k", "Keyboard", 0.5, std::nullopt),
           accessory("e", "Earbuds", std::nullopt, 0.1)});
    ASSERT_EQ(posted().size(), 2);
    EXPECT_EQ(posted()[0].title, QStringLiteral("Mouse battery is low"));
    EXPECT_EQ(posted()[0].body, QStringLiteral("19% left. Charge it soon."));
    EXPECT_TRUE(posted()[0].identifier.startsWith(QStringLiteral("quillmar.accessory.m.")));
    EXPECT_EQ(posted()[1].title, QStringLiteral("Earbuds battery is low"));

    check({accessory("m", "Mouse", 0.22)});
    check({accessory("m", "Mouse", 0.18)});  // never climbed to 25 %: still disarmed
    EXPECT_EQ(posted().size(), 2);
    check({accessory("m", "Mouse", 0.26)});  // re-armed
    check({accessory("m", "Mouse", 0.18)});  // low again, but inside its quiet period
    EXPECT_EQ(posted().size(), 2);
    check({accessory("m", "Mouse", 0.3)});
    pass(16 * 60);
    check({accessory("m", "Mouse", 0.2)});
    EXPECT_EQ(posted().size(), 3);
    EXPECT_TRUE(m_alerts->accessories().disarmed.count(QStringLiteral("m")));
}

TEST_F(MonitorAlertsTest, RefreshClaimsWhatTheRulesNeedInTheBackground) {
    m_alerts->refresh();  // disabled: nothing
    EXPECT_TRUE(m_extras->claimIDs().empty());
    m_alerts->setEnabled(true);
    EXPECT_TRUE(m_extras->isClaimed(ExtraMetric::sensors));
    EXPECT_TRUE(m_extras->isClaimed(ExtraMetric::peripherals));
    EXPECT_EQ(m_extras->stride(ExtraMetric::sensors), MonitorExtras::backgroundStride(ExtraMetric::sensors));

    prefs().alertCPUTemperature.set(false);
    prefs().alertBatteryTemperature.set(false);
    m_alerts->refresh();
    EXPECT_FALSE(m_extras->isClaimed(ExtraMetric::sensors));
    EXPECT_TRUE(m_extras->isClaimed(ExtraMetric::peripherals));
    prefs().alertAccessories.set(false);
    m_alerts->refresh();
    EXPECT_TRUE(m_extras->claimIDs().empty());

    prefs().alertAccessories.set(true);
    m_alerts->refresh();
    m_alerts->setEnabled(false);
    EXPECT_TRUE(m_extras->claimIDs().empty());
}
