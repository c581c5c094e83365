#include "Features/Monitor/HostFixture.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Platform/Hardware/HostHardware.h"
#include "Platform/Hardware/SimHardware.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>
#include <QThread>

#include <atomic>

using namespace quillmar;
using namespace quillmar::Platform;

namespace {

class SystemMonitorTest : public test::QuillmarTest {
protected:
    SimHardwareState& hw() { return *machine().hardware; }
    /// A monitor on the simulated machine with a hand-driven clock, read inline.
    std::unique_ptr<SystemMonitor> makeMonitor() {
        auto m = std::make_unique<SystemMonitor>();
        m->setSynchronous(true);
        m->setClock([this] { return m_now; });
        return m;
    }
    double m_now = 1000;
};

}  // namespace

TEST_F(SystemMonitorTest, TickDeltasAndRatesFromRecordedHostFiles) {
    test::HostFixture fixture;
    SystemMonitor monitor(std::make_shared<HostHardware>(fixture.root()));
    double now = 500;
    monitor.setSynchronous(true);
    monitor.setClock([&] { return now; });
    EXPECT_EQ(monitor.coreCount(), 2);
    EXPECT_EQ(monitor.memoryTotal(), 16384000ull * 1024);

    monitor.claim(QStringLiteral("panel"));
    // The first tick reads memory, disk and battery, and only lays the CPU and network baselines.
    EXPECT_EQ(monitor.cpu(), 0);
    EXPECT_TRUE(monitor.cpuHistory().empty());
    EXPECT_EQ(monitor.downloadRate(), 0);
    // Used memory is what `free` calls used: the total less what is available.
    EXPECT_EQ(monitor.memoryUsed(), (16384000ull - 8000000) * 1024);
    EXPECT_EQ(monitor.swapUsed(), 500000ull * 1024);
    EXPECT_DOUBLE_EQ(monitor.memoryPressure(), 0.6);
    EXPECT_GT(monitor.diskTotal(), 0);
    ASSERT_TRUE(monitor.battery());
    EXPECT_DOUBLE_EQ(monitor.battery()->level, 0.8);
    EXPECT_EQ(monitor.battery()->minutesRemaining, 240);
    EXPECT_FALSE(monitor.battery()->isPluggedIn);
    EXPECT_NEAR(*monitor.battery()->health, 50.0 / 60.0, 1e-9);
    EXPECT_EQ(monitor.battery()->cycleCount, 312);
    EXPECT_NEAR(*monitor.battery()->watts, 9.996, 1e-9);
    EXPECT_DOUBLE_EQ(*monitor.battery()->temperature, 30.5);
    EXPECT_DOUBLE_EQ(monitor.uptime(), 12345.67);

    // user +300, nice +100, system +100, idle +500; eth0 +20000/+4000 bytes over 2 s.
    fixture.write(QStringLiteral("proc/stat"),
                  "cpu  1300 300 600 8500 100 50 50 0 0 0\ncpu0 0\ncpu1 0\nbtime 1\n");
    fixture.write(QStringLiteral("proc/net/dev"),
                  "h\nh\n  eth0: 1020000 0 0 0 0 0 0 0 204000 0 0 0 0 0 0 0\n"
                  " wlan0: 500000 0 0 0 0 0 0 0 50000 0 0 0 0 0 0 0\n");
    now += 2;
    monitor.setInterval(2);
    monitor.release(QStringLiteral("panel"));
    monitor.claim(QStringLiteral("panel"));  // restarts: a fresh immediate tick
    EXPECT_DOUBLE_EQ(monitor.cpuUser(), 0.4);
    EXPECT_DOUBLE_EQ(monitor.cpuSystem(), 0.1);
    EXPECT_DOUBLE_EQ(monitor.cpu(), 0.5);
    EXPECT_EQ(monitor.cpuHistory(), std::vector<double>{0.5});
    EXPECT_DOUBLE_EQ(monitor.downloadRate(), 10000);
    EXPECT_DOUBLE_EQ(monitor.uploadRate(), 2000);
    EXPECT_EQ(monitor.sessionDownloaded(), 20000u);
    EXPECT_EQ(monitor.sessionUploaded(), 4000u);
}

TEST_F(SystemMonitorTest, ClaimAndReleaseTable) {
    SystemMonitor monitor;  // reads on the sampler queue
    QSignalSpy ticks(&monitor, &SystemMonitor::sampled);
    struct Step {
        const char* op;
        const char* id;
        bool sampling;
        int ticks;  // ticks taken so far
    };
    const Step steps[] = {
        {"claim", "panel", true, 1},      // first claim: one tick at once, timer starts
        {"claim", "alerts", true, 1},     // a second client takes no extra tick
        {"claim", "panel", true, 1},      // claiming a held id changes nothing
        {"release", "menubar", true, 1},  // not held: nothing
        {"release", "panel", true, 1},    // alerts still holds it
        {"release", "alerts", false, 1},  // last one: timer stops
        {"release", "alerts", false, 1}, {"claim", "menubar", true, 2},  // idle again: a new immediate tick
    };
    for (const Step& s : steps) {
        if (QByteArray(s.op) == "claim") {
            monitor.claim(QString::fromUtf8(s.id));
        } else {
            monitor.release(QString::fromUtf8(s.id));
        }
        EXPECT_EQ(monitor.isSampling(), s.sampling) << s.op << " " << s.id;
        ASSERT_TRUE(test::waitUntil([&] { return ticks.count() >= s.ticks; })) << s.op << " " << s.id;
        EXPECT_EQ(ticks.count(), s.ticks) << s.op << " " << s.id;
    }
    EXPECT_EQ(monitor.clients(), QSet<QString>{QStringLiteral("menubar")});
    monitor.release(QStringLiteral("menubar"));
}

TEST_F(SystemMonitorTest, TimerTicksOnlyWhileClaimed) {
    SystemMonitor monitor;
    monitor.setInterval(1);
    QSignalSpy ticks(&monitor, &SystemMonitor::sampled);
    monitor.claim(QStringLiteral("panel"));
    ASSERT_TRUE(test::waitUntil([&] { return ticks.count() >= 2; }, 4000));
    monitor.release(QStringLiteral("panel"));
    const int taken = ticks.count();
    // With no claim there is no timer: the event loop may run for a period and no tick comes.
    EXPECT_FALSE(test::waitUntil([&] { return ticks.count() > taken; }, 1500));
    EXPECT_FALSE(monitor.isSampling());
}

TEST_F(SystemMonitorTest, RidersShareTheTicksTripAndRunAfterItsReadings) {
    SystemMonitor monitor;
    monitor.setInterval(1);
    QStringList steps;
    std::atomic<bool> readOffMain = false;
    QThread* const mainThread = QThread::currentThread();
    // On a tick the rider joins the trip; its after-step follows the published readings.
    QObject::connect(&monitor, &SystemMonitor::ticked, &monitor, [&] {
        monitor.ride([&]() -> std::function<void()> {
            readOffMain = QThread::currentThread() != mainThread;
            return [&] { steps << QStringLiteral("rider"); };
        });
    });
    QObject::connect(&monitor, &SystemMonitor::sampled, &monitor,
                     [&] { steps << QStringLiteral("sampled"); });
    monitor.claim(QStringLiteral("panel"));
    ASSERT_TRUE(test::waitUntil([&] { return steps.count(QStringLiteral("rider")) >= 2; }, 5000));
    monitor.release(QStringLiteral("panel"));
    EXPECT_TRUE(readOffMain);
    // The claim's own tick carries nobody; every timer tick is readings, then its rider.
    const QStringList ticks = steps.mid(1, 4);
    EXPECT_EQ(ticks, (QStringList{QStringLiteral("sampled"), QStringLiteral("rider"),
                                  QStringLiteral("sampled"), QStringLiteral("rider")}));

    // Outside a tick the work makes a trip of its own.
    bool alone = false;
    monitor.ride([&]() -> std::function<void()> { return [&] { alone = true; }; });
    EXPECT_TRUE(test::waitUntil([&] { return alone; }, 3000));
}

TEST_F(SystemMonitorTest, GapRuleDropsBaselinesAfterALongPause) {
    hw().cpu = CpuTicks{100, 100, 800, 0};
    hw().interfaces = std::map<QString, InterfaceCounters>{{QStringLiteral("eth0"), {1000, 1000}}};
    auto monitor = makeMonitor();
    monitor->claim(QStringLiteral("panel"));
    hw().cpu = CpuTicks{200, 200, 1400, 0};
    hw().interfaces->at(QStringLiteral("eth0")) = {9000, 5000};
    m_now += 8;  // below the 10 s threshold: averaged over the 8 s
    monitor->release(QStringLiteral("panel"));
    monitor->claim(QStringLiteral("panel"));
    EXPECT_DOUBLE_EQ(monitor->cpu(), 0.25);
    EXPECT_DOUBLE_EQ(monitor->downloadRate(), 1000);
    EXPECT_DOUBLE_EQ(monitor->uploadRate(), 500);

    hw().cpu = CpuTicks{900, 200, 1500, 0};
    hw().interfaces->at(QStringLiteral("eth0")) = {99000, 99000};
    m_now += 30;  // over the threshold: no new values, only new baselines
    monitor->release(QStringLiteral("panel"));
    monitor->claim(QStringLiteral("panel"));
    EXPECT_DOUBLE_EQ(monitor->cpu(), 0.25);
    EXPECT_EQ(monitor->cpuHistory().size(), 1u);
    EXPECT_DOUBLE_EQ(monitor->downloadRate(), 1000);
    EXPECT_EQ(monitor->sessionDownloaded(), 8000u);
}

TEST_F(SystemMonitorTest, NetworkRebasesWhenTheInterfaceSetChangesAndIgnoresResets) {
    hw().interfaces = std::map<QString, InterfaceCounters>{{QStringLiteral("eth0"), {1000, 1000}}};
    auto monitor = makeMonitor();
    monitor->claim(QStringLiteral("a"));
    auto tick = [&] {
        m_now += 2;
        monitor->release(QStringLiteral("a"));
        monitor->claim(QStringLiteral("a"));
    };
    (*hw().interfaces)[QStringLiteral("wlan0")] = {50, 50};  // Wi-Fi comes up: re-base only
    tick();
    EXPECT_TRUE(monitor->downloadHistory().empty());
    (*hw().interfaces)[QStringLiteral("eth0")] = {500, 3000};  // received went backwards
    tick();
    EXPECT_EQ(monitor->downloadRate(), 0);
    EXPECT_DOUBLE_EQ(monitor->uploadRate(), 1000);
    EXPECT_EQ(monitor->sessionDownloaded(), 0u);
    EXPECT_EQ(monitor->sessionUploaded(), 2000u);
    EXPECT_EQ(monitor->downloadHistory().size(), 1u);

    hw().interfaces.reset();  // unreadable: nothing changes
    tick();
    EXPECT_DOUBLE_EQ(monitor->uploadRate(), 1000);
}

TEST_F(SystemMonitorTest, MemoryCapsAtTotalAndMapsPressure) {
    hw().physicalMemory = 1000;
    hw().memory = MemoryStatistics{700, 200, 300, std::nullopt};
    auto monitor = makeMonitor();
    for (auto [level, expected] : {std::pair{2, 0.6}, {4, 1.0}, {1, 0.2}, {3, 0.2}}) {
        hw().pressureLevel = level;
        m_now += 2;
        monitor->release(QStringLiteral("a"));
        monitor->claim(QStringLiteral("a"));
        EXPECT_DOUBLE_EQ(monitor->memoryPressure(), expected) << level;
    }
    EXPECT_EQ(monitor->memoryUsed(), 1000u);
    EXPECT_DOUBLE_EQ(monitor->memoryFraction(), 1.0);
    hw().pressureLevel.reset();  // unreadable: keeps the last level
    monitor->release(QStringLiteral("a"));
    monitor->claim(QStringLiteral("a"));
    EXPECT_DOUBLE_EQ(monitor->memoryPressure(), 0.2);
}

TEST_F(SystemMonitorTest, HistoryKeepsSixtyAndUnchangedReadingsNotifyNobody) {
    hw().cpu = CpuTicks{0, 0, 0, 0};
    auto monitor = makeMonitor();
    QSignalSpy disk(monitor.get(), &SystemMonitor::diskChanged);
    QSignalSpy battery(monitor.get(), &SystemMonitor::batteryChanged);
    for (int i = 0; i <= 61; ++i) {
        hw().cpu = CpuTicks{uint64_t(i) * uint64_t(i), 0, uint64_t(i) * 1000, 0};
        m_now += 2;
        monitor->release(QStringLiteral("a"));
        monitor->claim(QStringLiteral("a"));
    }
    ASSERT_EQ(monitor->cpuHistory().size(), 60u);
    EXPECT_DOUBLE_EQ(monitor->cpuHistory().front(), 3.0 / 1003.0);  // the second value appended
    EXPECT_EQ(monitor->memoryHistory().size(), 60u);
    EXPECT_EQ(monitor->sampleCount(), 62);
    // Disk and battery read on ticks 0, 5, 10...; the simulated values never change.
    EXPECT_EQ(disk.count(), 1);
    EXPECT_EQ(battery.count(), 0);
}

TEST_F(SystemMonitorTest, IntervalIsClampedAndRestartsOnlyARunningTimer) {
    auto monitor = makeMonitor();
    monitor->setInterval(0.5);
    EXPECT_EQ(monitor->interval(), 1);
    monitor->setInterval(5);
    EXPECT_FALSE(monitor->isSampling());
    monitor->claim(QStringLiteral("a"));
    monitor->setInterval(3);
    EXPECT_TRUE(monitor->isSampling());
    EXPECT_EQ(monitor->sampleCount(), 1);
    EXPECT_DOUBLE_EQ(monitor->diskUsedFraction(), 1 - 200.0 / 500.0);
}

TEST_F(SystemMonitorTest, FractionsAreZeroWithoutTotals) {
    hw().physicalMemory = 0;
    hw().volume = VolumeCapacity{std::nullopt, std::nullopt};
    auto monitor = makeMonitor();
    monitor->claim(QStringLiteral("a"));
    EXPECT_EQ(monitor->memoryFraction(), 0);
    EXPECT_EQ(monitor->diskUsedFraction(), 0);
    // No important-usage figure but a total: free reads 0, so the volume reads full.
    hw().volume = VolumeCapacity{std::nullopt, 1000};
    for (int i = 0; i < 5; ++i) {
        monitor->release(QStringLiteral("a"));
        monitor->claim(QStringLiteral("a"));
    }
    EXPECT_EQ(monitor->diskFree(), 0);
    EXPECT_EQ(monitor->diskUsedFraction(), 1);
}

TEST(SystemMonitorBatteryTest, BuildsTheReadingFromPowerSourceAndRegistry) {
    PowerSourceDescription base;
    base.type = QStringLiteral("InternalBattery");
    base.powerSourceState = QStringLiteral("Battery Power");
    base.currentCapacity = 80;
    base.maxCapacity = 100;
    auto make = [](PowerSourceDescription d, std::optional<SmartBatteryProperties> s = std::nullopt) {
        return SystemMonitor::makeBattery(std::vector<PowerSourceDescription>{d}, s);
    };
    EXPECT_DOUBLE_EQ(make(base)->level, 0.8);
    auto zeroMax = base;
    zeroMax.maxCapacity = 0;
    EXPECT_EQ(make(zeroMax)->level, 0);

    struct TimeCase {
        bool charging, plugged;
        std::optional<int64_t> toFull, toEmpty;
        std::optional<int> minutes;
        bool calculating;
    };
    const TimeCase times[] = {
        {true, true, 45, std::nullopt, 45, false},
        {false, true, 30, 30, std::nullopt, false},
        {false, false, std::nullopt, -1, std::nullopt, true},
        {false, false, std::nullopt, 0, std::nullopt, false},
        {false, false, std::nullopt, 10080, std::nullopt, false},
    };
    for (const TimeCase& t : times) {
        auto d = base;
        d.isCharging = t.charging;
        d.powerSourceState = t.plugged ? QStringLiteral("AC Power") : QStringLiteral("Battery Power");
        d.timeToFullCharge = t.toFull;
        d.timeToEmpty = t.toEmpty;
        auto b = make(d);
        EXPECT_EQ(b->minutesRemaining, t.minutes);
        EXPECT_EQ(b->isCalculating, t.calculating);
    }

    SmartBatteryProperties s;
    s.designCapacity = 5000;
    s.fullChargeCapacity = 5200;
    s.voltage = 12000;
    s.amperage = -1500;
    s.temperature = 3050;
    s.adapterWatts = 1000;
    s.adapterName = QStringLiteral("   ");
    auto b = make(base, s);
    EXPECT_EQ(b->health, 1.0);
    EXPECT_DOUBLE_EQ(*b->watts, 18);
    EXPECT_DOUBLE_EQ(*b->temperature, 30.5);
    EXPECT_FALSE(b->adapterRating);
    s.amperage = 2;
    s.temperature = 8000;
    b = make(base, s);
    EXPECT_FALSE(b->watts);
    EXPECT_FALSE(b->temperature);
    auto plugged = base;
    plugged.powerSourceState = QStringLiteral("AC Power");
    s.adapterWatts = 65;
    s.adapterName = QStringLiteral(" USB-C ");
    b = make(plugged, s);
    EXPECT_EQ(b->adapterRating, 65);
    EXPECT_EQ(b->adapterName, QStringLiteral("USB-C"));
    EXPECT_FALSE(make(base, s)->adapterRating);  // ignored on battery

    PowerSourceDescription ups;
    ups.type = QStringLiteral("UPS");
    EXPECT_FALSE(SystemMonitor::makeBattery(std::vector<PowerSourceDescription>{ups}, std::nullopt));
    EXPECT_FALSE(SystemMonitor::makeBattery(std::nullopt, std::nullopt));
}
