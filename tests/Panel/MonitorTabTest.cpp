#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Design/AppIconView.h"
#include "Design/ModuleButtons.h"
#include "Design/RingGauge.h"
#include "Design/SegmentedBar.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Monitor/MenuBarReadoutToggles.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Features/Monitor/TopProcesses.h"
#include "Panel/BatteryModule.h"
#include "Panel/BusiestApps.h"
#include "Panel/MonitorTab.h"
#include "Platform/Hardware/SimHardware.h"
#include "support/QuillmarTest.h"

#include <QTest>

using namespace quillmar;
using namespace quillmar::Platform;
using namespace Qt::StringLiterals;

namespace {

class MonitorTabTest : public test::QuillmarTest {
protected:
    SimHardwareState& hw() { return *machine().hardware; }
    std::unique_ptr<SystemMonitor> makeMonitor() {
        auto m = std::make_unique<SystemMonitor>();
        m->setSynchronous(true);
        m->setClock([this] { return now; });
        return m;
    }
    double now = 1000;
};

SystemMonitor::Battery battery(double level, bool charging, bool plugged, std::optional<int> minutes) {
    SystemMonitor::Battery b;
    b.level = level;
    b.isCharging = charging;
    b.isPluggedIn = plugged;
    b.minutesRemaining = minutes;
    return b;
}

}  // namespace

TEST_F(MonitorTabTest, DerivedFigures) {
    struct PressureCase {
        double level;
        const char* text;
        QColor color;
    };
    for (const PressureCase& c : {PressureCase{0.2, "Pressure normal", Theme::secondaryLabel()},
                                  {0.59, "Pressure normal", Theme::secondaryLabel()},
                                  {0.6, "Pressure high", Theme::orange()},
                                  {1.0, "Pressure critical", Theme::red()}}) {
        EXPECT_EQ(MonitorTab::pressure(c.level).text, QString::fromUtf8(c.text)) << c.level;
        EXPECT_EQ(MonitorTab::pressure(c.level).color, c.color) << c.level;
    }

    EXPECT_EQ(MonitorTab::uptimeText(59 * 60 + 30), QStringLiteral("Up 59m 30s"));
    EXPECT_EQ(MonitorTab::uptimeText(3600), QStringLiteral("Up 1h 0m"));
    EXPECT_EQ(MonitorTab::uptimeText(-4), QStringLiteral("Up 0s"));

    // Fractions of the total; an unknown total divides by 1 instead of 0.
    auto segments = MonitorTab::memorySegments(4, 2, 1, 8);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].id, QStringLiteral("apps"));
    EXPECT_DOUBLE_EQ(segments[0].fraction, 0.5);
    EXPECT_DOUBLE_EQ(segments[1].fraction, 0.25);
    EXPECT_DOUBLE_EQ(segments[2].fraction, 0.125);
    EXPECT_NEAR(segments[1].color.alphaF(), 0.55, 0.01);
    EXPECT_NEAR(segments[2].color.alphaF(), 0.3, 0.01);
    segments = MonitorTab::memorySegments(0, 0, 0, 0);
    for (const auto& s : segments) EXPECT_EQ(s.fraction, 0);

    EXPECT_EQ(MonitorTab::sessionText(1'200'000'000, 30'000'000),
              QStringLiteral("↓ 1.2 GB  ↑ 30 MB this session"));
    EXPECT_EQ(MonitorTab::sessionText(0, 0), QStringLiteral("↓ 0 bytes  ↑ 0 bytes this session"));

    EXPECT_EQ(BusiestApps::cpuText(0.123), QStringLiteral("12%"));
    EXPECT_EQ(BusiestApps::cpuText(0.004), QStringLiteral("0%"));
}

TEST_F(MonitorTabTest, BatteryStatusAndLines) {
    struct Case {
        SystemMonitor::Battery reading;
        const char* status;
    };
    for (const Case& c : {Case{battery(0.5, true, true, 90), "1h 30m to full"},
                          {battery(0.5, false, false, 45), "45m 0s left"},
                          {battery(0.5, false, true, 0), "Plugged in"},
                          {battery(0.5, true, true, 0), "Charging"},
                          {battery(0.5, true, true, std::nullopt), "Charging"},
                          {battery(0.5, false, false, std::nullopt), "On battery"}})
        EXPECT_EQ(BatteryModule::statusText(c.reading), QString::fromUtf8(c.status));

    SystemMonitor::Battery full = battery(0.8, true, true, 30);
    EXPECT_EQ(BatteryModule::symbol(full), QStringLiteral("battery.100percent.bolt"));
    EXPECT_EQ(BatteryModule::symbol(battery(1.0, false, true, 0)), QStringLiteral("battery.75percent"));
    EXPECT_TRUE(BatteryModule::detailLines(full).isEmpty());
    full.health = 0.91;
    full.watts = 12.345;
    EXPECT_EQ(BatteryModule::detailLines(full), (QStringList{"Health 91%", "12.3 W"}));
    full.cycleCount = 312;
    BatteryModule module;
    module.setBattery(full);
    EXPECT_EQ(module.shownDetails(), (QStringList{"Health 91%", "312 cycles", "12.3 W"}));
    EXPECT_EQ(module.ring()->fraction(), 0.8);
    // The ring never changes colour, however full.
    EXPECT_EQ(module.ring()->levelColor(), Theme::accent());
}

TEST_F(MonitorTabTest, ShowsTheSimulatedMachinesFigures) {
    hw().edit([](SimHardwareState& s) {
        s.processorCount = 8;
        s.physicalMemory = 16ull << 30;
        s.memory = MemoryStatistics{6ull << 30, 2ull << 30, 1ull << 30, std::nullopt};
        s.swapUsed = 512ull << 20;
        s.pressureLevel = 2;
        s.volume = VolumeCapacity{int64_t(60'000'000'000), int64_t(500'000'000'000)};
        s.uptime = 3 * 3600 + 12 * 60 + 5;
        s.powerSources = std::vector<PowerSourceDescription>{};
        s.cpu = CpuTicks{100, 100, 800, 0};
        s.interfaces = std::map<QString, InterfaceCounters>{{QStringLiteral("en0"), {1'000'000, 200'000}}};
    });
    auto monitor = makeMonitor();
    TopProcesses top;
    Preferences preferences(defaults());
    MonitorTab tab(*monitor, top, preferences, {});
    monitor->claim(QStringLiteral("panel"));
    // Second tick: CPU and network from the deltas.
    hw().edit([](SimHardwareState& s) {
        s.cpu = CpuTicks{400, 200, 1200, 100};  // +300 user, +100 nice, +100 system, +400 idle
        s.interfaces =
            std::map<QString, InterfaceCounters>{{QStringLiteral("en0"), {1'000'000 + 4'000'000, 400'000}}};
    });
    now += 2;
    monitor->release(QStringLiteral("panel"));
    monitor->claim(QStringLiteral("panel"));

    EXPECT_EQ(tab.cpuValue()->text(), QStringLiteral("56%"));
    EXPECT_EQ(tab.pressureLabel()->text(), QStringLiteral("Pressure high"));
    EXPECT_EQ(tab.pressureLabel()->resolvedColor(), Theme::orange());
    EXPECT_EQ(tab.memoryUsedLabel()->text(), QStringLiteral("9 GiB"));
    EXPECT_EQ(tab.memoryTotalLabel()->text(), QStringLiteral("of 16 GiB"));
    // Swap is in the legend but never in the bar.
    ASSERT_EQ(tab.memoryBar()->segments().size(), 3u);
    EXPECT_DOUBLE_EQ(tab.memoryBar()->segments()[0].fraction, 6.0 / 16.0);
    EXPECT_EQ(tab.downloadValue()->text(), QStringLiteral("2.0 MB/s"));
    EXPECT_EQ(tab.uploadValue()->text(), QStringLiteral("100 KB/s"));
    EXPECT_EQ(tab.sessionLabel()->text(), QStringLiteral("↓ 4 MB  ↑ 200 KB this session"));
    EXPECT_EQ(tab.storageFree()->text(), QStringLiteral("60 GB"));
    EXPECT_EQ(tab.storageDetail()->text(), QStringLiteral("free of 500 GB"));
    EXPECT_NEAR(tab.storageRing()->fraction(), 0.88, 1e-9);
    // 88 % used is the warning colour.
    EXPECT_EQ(tab.storageRing()->levelColor(), RingGauge::levelColor(0.88, 0.88, 0.96));
    EXPECT_NE(tab.storageRing()->levelColor(), RingGauge::levelColor(0.5, 0.88, 0.96));
    EXPECT_EQ(tab.uptimeLabel()->text(), QStringLiteral("Up 3h 12m"));

    // Without a battery the storage module has the row to itself.
    EXPECT_TRUE(tab.batteryModule()->isHidden());
    tab.resize(380, 1400);
    tab.show();
    QCoreApplication::processEvents();
    EXPECT_GT(tab.storageModule()->width(), 300);
    tab.hide();
}

TEST_F(MonitorTabTest, ReadoutChipFlipsItsPreferenceAndAppliesOnce) {
    Preferences preferences(defaults());
    int applied = 0;
    MenuBarReadoutToggles toggles(preferences, [&] { ++applied; });
    ASSERT_FALSE(preferences.menuBarNetwork.get());
    EXPECT_FALSE(toggles.networkChip()->isProminent());
    QTest::mouseClick(toggles.networkChip(), Qt::LeftButton);
    EXPECT_TRUE(preferences.menuBarNetwork.get());
    EXPECT_TRUE(defaults().boolValue(QStringLiteral("menuBar.network")));
    EXPECT_TRUE(toggles.networkChip()->isProminent());
    EXPECT_EQ(applied, 1);
    QTest::mouseClick(toggles.networkChip(), Qt::LeftButton);
    EXPECT_FALSE(preferences.menuBarNetwork.get());
    EXPECT_FALSE(toggles.networkChip()->isProminent());
    EXPECT_EQ(applied, 2);
    EXPECT_FALSE(preferences.menuBarCPU.get());
}

TEST_F(MonitorTabTest, DetailCardsTakeTheirPlacesAndClaimOnlyWhileShown) {
    auto monitor = makeMonitor();
    TopProcesses top;
    Preferences preferences(defaults());
    MonitorPreferences monitorPreferences(defaults());
    FeatureStore features(defaults());
    MonitorExtras extras;
    extras.setSynchronous(true);
    MonitorTab tab(*monitor, top, preferences, {});
    tab.addDetailCards(extras, monitorPreferences, features);

    QStringList order;
    for (int i = 0; i < tab.layout()->count(); ++i) {
        if (QWidget* w = tab.layout()->itemAt(i)->widget()) order << w->objectName();
    }
    const int processor = int(order.indexOf(QStringLiteral("monitor.processor")));
    EXPECT_EQ(order.indexOf(QStringLiteral("monitor.gpu")), processor + 1);
    const int sensors = int(order.indexOf(QStringLiteral("monitor.sensors")));
    EXPECT_GT(sensors, order.indexOf(QStringLiteral("monitor.network")));
    EXPECT_EQ(order.indexOf(QStringLiteral("monitor.energy")), sensors + 1);
    const int devices = int(order.indexOf(QStringLiteral("monitor.peripherals")));
    EXPECT_EQ(order.indexOf(QStringLiteral("monitor.menuBar")), devices + 1);
    EXPECT_EQ(tab.layout()->indexOf(tab.storageModule()->parentWidget()), devices - 1);

    // Nothing is sampled until the tab is on screen, and nothing after it hides.
    EXPECT_TRUE(extras.claimIDs().empty());
    tab.show();
    EXPECT_EQ(extras.claimIDs().size(), 4u);
    EXPECT_TRUE(extras.hasTimer());
    tab.hide();
    EXPECT_TRUE(extras.claimIDs().empty());
    EXPECT_FALSE(extras.hasTimer());
}

TEST_F(MonitorTabTest, LegendDotsFollowTheAppearanceLive) {
    Theme::setDarkOverride(false);
    auto monitor = makeMonitor();
    TopProcesses top;
    Preferences preferences(defaults());
    MonitorTab tab(*monitor, top, preferences, {});
    const auto dots = [&tab] {
        QList<QColor> colors;
        for (LegendItem* item : tab.findChildren<LegendItem*>()) colors << item->color();
        return colors;
    };
    const QList<QColor> light = dots();
    ASSERT_GE(light.size(), 6);
    EXPECT_TRUE(light.contains(Theme::accent(false)));

    Theme::setDarkOverride(true);
    const QList<QColor> dark = dots();
    EXPECT_TRUE(dark.contains(Theme::accent(true)));
    EXPECT_FALSE(dark.contains(Theme::accent(false)));
    // The memory bar's segments switch with them, not at the next reading.
    EXPECT_EQ(tab.memoryBar()->segments().front().color, Theme::accent(true));
    EXPECT_EQ(tab.pressureLabel()->resolvedColor(), Theme::secondaryLabel());
    // Built in light, then shown in dark and back: renderings to look at.
    tab.resize(380, tab.sizeHint().height());
    // Over the panel's glass, as in the panel, not over a window background of its own.
    tab.setAttribute(Qt::WA_TranslucentBackground);
    EXPECT_TRUE(test::renderToFile(tab, QStringLiteral("monitor-tab-switched"), true));
    EXPECT_TRUE(test::renderToFile(tab, QStringLiteral("monitor-tab-switched"), false));
    EXPECT_TRUE(dots().contains(Theme::accent(false)));
    Theme::setDarkOverride(std::nullopt);
}

// A process that takes another's place in the busiest list takes its row: the card keeps
// its widgets and shows the newcomer's name and share at once; one that drops out leaves
// its row empty until the list is hidden.
TEST_F(MonitorTabTest, BusiestRowsStayWhenProcessesTakeTheirPlaces) {
    auto process = [](int32_t pid, const char* name) {
        SimProcess p;
        p.pid = pid;
        p.name = QString::fromUtf8(name);
        p.startTime = 1;
        p.residentBytes = 64 << 20;
        return p;
    };
    hw().edit([&](SimHardwareState& s) {
        s.processes =
            std::vector<SimProcess>{process(100, "editor"), process(200, "compiler"), process(300, "player")};
    });
    // Each sample after the baseline sees these shares of the machine's time.
    auto busy = [&](std::map<int32_t, double> shares) {
        hw().edit([&](SimHardwareState& s) {
            for (SimProcess& p : *s.processes)
                p.cpuTimeNs += uint64_t(shares[p.pid] * 2e9 * s.processorCount);
            s.monotonicNanos += 2'000'000'000;
        });
    };
    TopProcesses top;
    BusiestApps busiest(top);
    int samples = 0;
    QObject::connect(&top, &TopProcesses::sampled, [&] { ++samples; });
    busiest.show();
    ASSERT_TRUE(test::waitUntil([&] { return top.hasBaseline(); }, 5000));
    auto rows = [&] {
        QStringList shown;
        for (TextLabel* name : busiest.findChildren<TextLabel*>(QStringLiteral("busiest.name")))
            if (name->isVisibleTo(&busiest) && !name->text().isEmpty()) shown << name->text();
        return shown;
    };
    busy({{100, 0.5}, {200, 0.25}});
    const int first = samples;
    ASSERT_TRUE(test::waitUntil([&] { return samples > first; }, 5000));
    EXPECT_EQ(rows(), (QStringList{u"editor"_s, u"compiler"_s}));
    EXPECT_EQ(busiest.rowCount(), 2);
    const QList<TextLabel*> labels = busiest.findChildren<TextLabel*>();

    busy({{300, 0.5}, {200, 0.25}});
    const int second = samples;
    ASSERT_TRUE(test::waitUntil([&] { return samples > second; }, 5000));
    EXPECT_EQ(rows(), (QStringList{u"player"_s, u"compiler"_s}));
    EXPECT_EQ(busiest.findChildren<TextLabel*>(), labels) << "the rows were built again";
    const auto shares = busiest.findChildren<TextLabel*>(QStringLiteral("busiest.cpu"));
    ASSERT_GE(shares.size(), 2);
    EXPECT_EQ(shares[0]->text(), u"50%"_s);
    EXPECT_FALSE(shares[0]->findChild<SpringValue*>()->isAnimating()) << "a newcomer's share rolled";

    // One drops out: its row empties and the list keeps its height, so nothing under it moves.
    const int tall = busiest.sizeHint().height();
    busy({{200, 0.25}});
    const int third = samples;
    ASSERT_TRUE(test::waitUntil([&] { return samples > third; }, 5000));
    EXPECT_EQ(rows(), QStringList{u"compiler"_s});
    EXPECT_EQ(busiest.rowCount(), 1);
    EXPECT_FALSE(busiest.isMeasuring());
    EXPECT_EQ(busiest.sizeHint().height(), tall);
    const TextLabel* emptied = busiest.findChildren<TextLabel*>(QStringLiteral("busiest.cpu"))[1];
    EXPECT_EQ(emptied->text(), QString());
    EXPECT_FALSE(emptied->parentWidget()->findChild<AppIconView*>()->isVisibleTo(&busiest))
        << "an empty row shows an icon";
    // Shown again, the list is as tall as what it shows.
    busiest.hide();
    busiest.show();
    EXPECT_TRUE(test::waitUntil([&] { return busiest.sizeHint().height() < tall; }, 2000));
    EXPECT_EQ(rows(), QStringList{u"compiler"_s});
}
