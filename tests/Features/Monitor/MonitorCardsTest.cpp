#include "Core/FeatureStore.h"
#include "Design/Meter.h"
#include "Design/Motion.h"
#include "Design/SegmentedBar.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Monitor/Fans/FanController.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Features/Monitor/Views/CardSupport.h"
#include "Features/Monitor/Views/EnergyModuleCard.h"
#include "Features/Monitor/Views/GPUModuleCard.h"
#include "Features/Monitor/Views/MonitorRows.h"
#include "Features/Monitor/Views/PeripheralsModuleCard.h"
#include "Features/Monitor/Views/SensorsModuleCard.h"
#include "Platform/Hardware/SimHardware.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace quillmar;
using namespace quillmar::Platform;

namespace {

class MonitorCardsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        Motion::setReduceMotion(true);
        EnergyAppIdentity::clearCache();
        prefs = std::make_unique<MonitorPreferences>(defaults());
        features = std::make_unique<FeatureStore>(defaults());
        monitor = std::make_unique<SystemMonitor>();
        monitor->setSynchronous(true);
        extras = std::make_unique<MonitorExtras>();
        extras->setSynchronous(true);
    }
    void TearDown() override {
        extras.reset();
        monitor.reset();
        features.reset();
        prefs.reset();
        EnergyAppIdentity::clearCache();
        Motion::setReduceMotion(false);
        Theme::setDarkOverride(std::nullopt);
        QuillmarTest::TearDown();
    }
    void publish(ExtrasReader::Snapshot s) { extras->publish(s, 1000); }
    static ExtrasReader::Snapshot snapshot(ExtraMetrics metrics) {
        ExtrasReader::Snapshot s;
        s.metrics = std::move(metrics);
        return s;
    }
    template <typename T>
    static std::vector<T*> visible(QWidget& root, const QString& name = {}) {
        std::vector<T*> out;
        for (T* w : root.findChildren<T*>(name)) {
            if (w->isVisibleTo(&root)) out.push_back(w);
        }
        return out;
    }
    static bool showsText(QWidget& root, const QString& text) {
        for (TextLabel* label : visible<TextLabel>(root)) {
            if (label->text() == text) return true;
        }
        return false;
    }
    /// Renders a card on the panel's background in both appearances.
    static void render(const std::function<QWidget*()>& make, const QString& name) {
        for (bool dark : {false, true}) {
            QWidget frame;
            test::paintAsPanel(frame, dark);
            auto* layout = new QVBoxLayout(&frame);
            layout->setContentsMargins(12, 12, 12, 12);
            layout->addWidget(make());
            frame.resize(380, frame.sizeHint().height());
            frame.show();
            // Rows made while the card shows appear on the next turns of the event loop.
            frame.setFixedWidth(380);
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::processEvents();
                frame.adjustSize();
            }
            const QString path =
                QDir(test::outputDirectory()).filePath(name + (dark ? "-dark.png" : "-light.png"));
            EXPECT_TRUE(frame.grab().save(path)) << path.toStdString();
        }
        Theme::setDarkOverride(std::nullopt);
    }

    std::unique_ptr<MonitorPreferences> prefs;
    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<SystemMonitor> monitor;
    std::unique_ptr<MonitorExtras> extras;
};

SystemMonitor::Battery battery(double level, bool charging, bool plugged) {
    SystemMonitor::Battery b;
    b.level = level;
    b.isCharging = charging;
    b.isPluggedIn = plugged;
    return b;
}

}  // namespace

TEST_F(MonitorCardsTest, ClaimsFollowTheCardAndItsWindow) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* gpu = new GPUModuleCard(extras.get());
    auto* energy = new EnergyModuleCard(*monitor, *prefs, extras.get());
    layout->addWidget(gpu);
    layout->addWidget(energy);
    EXPECT_FALSE(gpu->claim()->isHeld());
    EXPECT_TRUE(extras->claimIDs().empty());

    window.show();
    EXPECT_TRUE(gpu->claim()->isHeld());
    const QString id = gpu->claim()->identifier();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^card\\.gpu\\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_TRUE(extras->isClaimed(ExtraMetric::gpu));
    EXPECT_TRUE(extras->isClaimed(ExtraMetric::power));
    EXPECT_TRUE(extras->hasTimer());
    // The energy card also holds the system monitor, under the same identifier.
    EXPECT_TRUE(monitor->clients().contains(energy->claim()->identifier()));
    EXPECT_TRUE(monitor->isSampling());
    EXPECT_TRUE(extras->gpuChecked());  // sampled at once

    // Hiding the window drops every claim; no sampling goes on.
    window.hide();
    ASSERT_TRUE(test::waitUntil([&] { return extras->claimIDs().empty(); }));
    EXPECT_FALSE(extras->hasTimer());
    EXPECT_FALSE(monitor->isSampling());

    // Shown again: the same identifier comes back.
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return gpu->claim()->isHeld(); }));
    EXPECT_EQ(gpu->claim()->identifier(), id);
    EXPECT_EQ(extras->claimIDs().size(), 2u);

    // Minimised counts as not visible; the reader reports each change once.
    int reports = 0;
    auto* reader = new WindowVisibilityReader(gpu, [&](bool) { ++reports; });
    reader->check();
    reader->check();
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 1);
    window.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(test::waitUntil([&] { return !gpu->claim()->isHeld(); }));
    EXPECT_FALSE(extras->isClaimed(ExtraMetric::gpu));
    window.setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(test::waitUntil([&] { return gpu->claim()->isHeld(); }));

    // Removing a card releases its claim; the other's stays.
    delete gpu;
    EXPECT_FALSE(extras->isClaimed(ExtraMetric::gpu));
    EXPECT_TRUE(extras->isClaimed(ExtraMetric::energy));
}

// A card scrolled out of sight reads nothing; scrolled back, it claims again.
TEST_F(MonitorCardsTest, ClaimsInAScrollAreaFollowTheVisiblePart) {
    QScrollArea area;
    area.resize(300, 200);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* gpu = new GPUModuleCard(extras.get());
    layout->addWidget(gpu);
    layout->addSpacing(1000);
    auto* energy = new EnergyModuleCard(*monitor, *prefs, extras.get());
    layout->addWidget(energy);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.show();
    ASSERT_TRUE(test::waitUntil([&] { return gpu->claim()->isHeld() && !energy->claim()->isHeld(); }));
    EXPECT_FALSE(extras->isClaimed(ExtraMetric::energy));

    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    ASSERT_TRUE(test::waitUntil([&] { return energy->claim()->isHeld() && !gpu->claim()->isHeld(); }));
    EXPECT_TRUE(extras->isClaimed(ExtraMetric::energy));
    EXPECT_FALSE(extras->isClaimed(ExtraMetric::gpu));

    // Room for both: both read.
    area.resize(300, 1400);
    ASSERT_TRUE(test::waitUntil([&] { return energy->claim()->isHeld() && gpu->claim()->isHeld(); }));
}

// Spinners turn only where they can be seen: one below the fold, or in a hidden
// window, keeps no clock running.
TEST_F(MonitorCardsTest, SpinnersTurnOnlyInSight) {
    QScrollArea area;
    area.resize(300, 200);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new ActivitySpinner;
    layout->addWidget(top);
    layout->addSpacing(1000);
    auto* below = new ActivitySpinner;
    layout->addWidget(below);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.show();
    ASSERT_TRUE(test::waitUntil([&] { return top->isTurning() && !below->isTurning(); }));

    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    ASSERT_TRUE(test::waitUntil([&] { return below->isTurning() && !top->isTurning(); }));

    area.hide();
    EXPECT_FALSE(below->isTurning());
    EXPECT_FALSE(top->isTurning());
}

TEST_F(MonitorCardsTest, GraphicsCardStates) {
    GPUModuleCard card(extras.get());
    EXPECT_EQ(card.state(), GPUModuleCard::State::measuring);
    EXPECT_FALSE(card.detailLabel()->isVisibleTo(&card));

    // A sample without statistics: the note instead of the spinner.
    auto s = snapshot({ExtraMetric::gpu});
    s.gpuInfo = GPUInfo{};
    publish(s);
    EXPECT_EQ(card.state(), GPUModuleCard::State::unavailable);
    EXPECT_TRUE(showsText(card, QStringLiteral("GPU statistics aren't available on this computer.")));
    EXPECT_TRUE(card.detailLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.detailLabel()->text(), QString());

    s.gpu = GPUStats{0.42, std::nullopt, std::nullopt, 0};
    publish(s);
    EXPECT_EQ(card.state(), GPUModuleCard::State::readings);
    EXPECT_EQ(card.usageLabel()->text(), QStringLiteral("42%"));
    EXPECT_FALSE(card.rendererItem()->isVisibleTo(&card));
    EXPECT_FALSE(card.memoryItem()->isVisibleTo(&card));  // zero memory has no entry

    s.gpu = GPUStats{0.42, 0.3, 0.1, uint64_t(1) << 30};
    publish(s);
    EXPECT_TRUE(card.rendererItem()->isVisibleTo(&card));
    EXPECT_TRUE(card.tilerItem()->isVisibleTo(&card));
    EXPECT_TRUE(card.memoryItem()->isVisibleTo(&card));

    EXPECT_EQ(GPUModuleCard::detail(std::nullopt), std::nullopt);
    EXPECT_EQ(GPUModuleCard::detail(GPUInfo{QStringLiteral("Radeon"), std::nullopt}),
              QStringLiteral("Radeon"));
    EXPECT_EQ(GPUModuleCard::detail(GPUInfo{std::nullopt, 10}), QStringLiteral("10 cores"));
    EXPECT_EQ(GPUModuleCard::detail(GPUInfo{QStringLiteral("Radeon"), 10}),
              QStringLiteral("Radeon · 10 cores"));
    EXPECT_EQ(GPUModuleCard::detail(GPUInfo{}), QString());
}

TEST_F(MonitorCardsTest, DevicesCardRowsLevelsAndUSB) {
    PeripheralsModuleCard card(*prefs, extras.get());
    EXPECT_EQ(card.status(), PeripheralsModuleCard::Status::measuring);

    // USB hidden by the preference and no accessories: only the note.
    prefs->showUSBDevices.set(false);
    auto s = snapshot({ExtraMetric::peripherals});
    s.usbDevices = std::vector<USBDevice>{{7, "Drive", std::nullopt, std::nullopt}};
    publish(s);
    EXPECT_EQ(card.status(), PeripheralsModuleCard::Status::empty);
    EXPECT_TRUE(visible<QWidget>(card, QStringLiteral("usbRow")).empty());

    // USB shown, no accessories: no hairline above the caption; a bare name has no second line.
    prefs->showUSBDevices.set(true);
    card.refresh();
    EXPECT_EQ(card.status(), PeripheralsModuleCard::Status::none);
    EXPECT_EQ(visible<QWidget>(card, QStringLiteral("usbRow")).size(), 1u);
    EXPECT_TRUE(visible<QWidget>(card, QStringLiteral("usbHairline")).empty());
    EXPECT_TRUE(visible<QWidget>(card, QStringLiteral("usbDetail")).empty());

    s.peripherals =
        std::vector<Peripheral>{{"buds", "Buds", Peripheral::Kind::headphones, std::nullopt, 0.15, 0.8, 0.5}};
    publish(s);
    EXPECT_EQ(visible<QWidget>(card, QStringLiteral("usbHairline")).size(), 1u);
    auto rows = visible<QWidget>(card, QStringLiteral("peripheralRow"));
    ASSERT_EQ(rows.size(), 1u);
    QStringList labels, symbols;
    for (TextLabel* l : rows[0]->findChildren<TextLabel*>()) labels << l->text();
    for (SymbolView* v : rows[0]->findChildren<SymbolView*>(QStringLiteral("batterySymbol")))
        symbols << v->symbol();
    EXPECT_EQ(labels, (QStringList{"Buds", "L", "15%", "R", "80%", "Case", "50%"}));
    EXPECT_EQ(symbols, (QStringList{"battery.25percent", "battery.75percent", "battery.50percent"}));
    auto values = rows[0]->findChildren<TextLabel*>(QStringLiteral("levelValue"));
    EXPECT_EQ(values[0]->resolvedColor(), Theme::red());
    EXPECT_NE(values[1]->resolvedColor(), Theme::red());

    EXPECT_TRUE(PeripheralsModuleCard::isLow(0.2));
    EXPECT_FALSE(PeripheralsModuleCard::isLow(0.21));
    EXPECT_EQ(PeripheralsModuleCard::batterySymbol(0.13), QStringLiteral("battery.25percent"));
    EXPECT_EQ(PeripheralsModuleCard::batterySymbol(0.88), QStringLiteral("battery.100percent"));
    EXPECT_EQ(PeripheralsModuleCard::symbol(Peripheral::Kind::other),
              QStringLiteral("dot.radiowaves.left.and.right"));
    EXPECT_EQ(
        PeripheralsModuleCard::usbDetail({1, "Hub", QStringLiteral("Acme"), QStringLiteral("480 Mb/s")}),
        QStringLiteral("Acme · 480 Mb/s"));
}

TEST_F(MonitorCardsTest, EnergyCardMergesAppsAndDescribesPower) {
    // Processes without a readable path keep their own names and are not applications.
    auto usage = [](int32_t id, const char* name, double cpu, double gpu, std::optional<double> watts = {},
                    int count = 1) {
        return EnergyUsage{id, QString::fromUtf8(name), cpu, gpu, watts, count};
    };
    machine().hardware->edit([](SimHardwareState& s) {
        auto p = [](int32_t pid, const char* name, const char* path) {
            SimProcess x;
            x.pid = pid;
            x.name = QString::fromUtf8(name);
            x.executablePath = QString::fromUtf8(path);
            return x;
        };
        s.processes = std::vector<SimProcess>{
            p(1, "Web Content", "/usr/lib/browser/helper"), p(2, "browser", "/usr/lib/browser/browser"),
            p(3, "GPU Process", "/usr/lib/browser/gpu"), p(4, "pipewire", "/usr/bin/pipewire")};
    });
    auto merged = EnergyModuleCard::mergedByApp({usage(1, "Web Content", 0.10, 0.7, 1.0, 1),
                                                 usage(4, "pipewire", 0.2, 0), usage(2, "browser", 0.30, 0.6),
                                                 usage(3, "GPU Process", 0.05, 0, 0.5, 2)});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].id, 1);
    EXPECT_NEAR(merged[0].cpu, 0.45, 1e-12);
    EXPECT_EQ(merged[0].gpu, 1.0);
    EXPECT_EQ(merged[0].watts, std::optional<double>(1.5));
    EXPECT_EQ(merged[0].processCount, 4);
    EXPECT_EQ(EnergyAppIdentity::resolve(1, QStringLiteral("Web Content")).name, QStringLiteral("browser"));

    // Equal impact keeps the order of first appearance.
    auto tie = EnergyModuleCard::mergedByApp({usage(10, "b", 0.1, 0), usage(11, "a", 0.1, 0)});
    EXPECT_EQ(tie[0].name, QStringLiteral("b"));
    EXPECT_EQ(EnergyModuleCard::scale({usage(10, "b", 0.004, 0)}), 1.0);
    EXPECT_EQ(EnergyModuleCard::scale({}), 1.0);

    EXPECT_EQ(EnergyModuleCard::detail(usage(1, "x", 0.001, 0.2), true), QStringLiteral("GPU 20%"));
    EXPECT_EQ(EnergyModuleCard::detail(usage(1, "x", 0.001, 0.001), true), QStringLiteral("CPU 0%"));
    EXPECT_EQ(EnergyModuleCard::detail(usage(1, "x", 0.455, 0, 2.26, 3), false),
              QStringLiteral("System · CPU 46% · 2.3 W · 3 processes"));

    const EnergyModuleCard::Battery none;
    const PowerReading adapter{std::nullopt, 12.34};
    EXPECT_EQ(EnergyModuleCard::batteryState(none), QStringLiteral("None"));
    EXPECT_EQ(EnergyModuleCard::chargerText(adapter, none), QStringLiteral("12.3 W in"));
    EXPECT_EQ(EnergyModuleCard::chargeFlow(none).label, QStringLiteral("Battery"));
    EXPECT_EQ(EnergyModuleCard::chargeFlow(none).value, QStringLiteral("—"));

    auto onBattery = battery(0.8, false, false);
    onBattery.watts = 7.26;
    onBattery.minutesRemaining = 135;
    EXPECT_EQ(EnergyModuleCard::presentDraw(PowerReading{}, onBattery), QStringLiteral("7.3 W now"));
    EXPECT_EQ(EnergyModuleCard::batteryState(onBattery), QStringLiteral("80%, 2h 15m left"));
    EXPECT_EQ(EnergyModuleCard::chargeFlow(onBattery).label, QStringLiteral("Draining"));
    auto plugged = onBattery;
    plugged.isPluggedIn = true;
    EXPECT_EQ(EnergyModuleCard::presentDraw(PowerReading{}, plugged), std::nullopt);
    plugged.isCharging = true;
    plugged.minutesRemaining = 25;
    EXPECT_EQ(EnergyModuleCard::batteryState(plugged), QStringLiteral("80%, full in 25m 0s"));
    EXPECT_EQ(EnergyModuleCard::chargeFlow(plugged).value, QStringLiteral("7.3 W"));
    plugged.isCharging = false;
    plugged.isFullyCharged = true;
    EXPECT_EQ(EnergyModuleCard::chargeFlow(plugged).value, QStringLiteral("Full"));
    plugged.adapterRating = 65;
    EXPECT_EQ(EnergyModuleCard::chargerText(PowerReading{std::nullopt, 41.6}, plugged),
              QStringLiteral("42 of 65 W"));
    EXPECT_EQ(EnergyModuleCard::chargerText(PowerReading{}, plugged), QStringLiteral("65 W"));
    plugged.minutesRemaining.reset();
    plugged.isCalculating = true;
    EXPECT_EQ(EnergyModuleCard::batteryState(plugged), QStringLiteral("80%, calculating"));

    auto health = onBattery;
    health.health = 0.8;
    EXPECT_FALSE(EnergyModuleCard::healthCell(health).tint);
    health.health = 0.79;
    EXPECT_EQ(EnergyModuleCard::healthCell(health).tint, Theme::orange());
    const QString fahrenheit = QStringLiteral("fahrenheit");
    EXPECT_EQ(EnergyModuleCard::temperatureCell(40.0, fahrenheit).tint, Theme::orange());
    EXPECT_EQ(EnergyModuleCard::temperatureCell(45.0, fahrenheit).tint, Theme::red());
    EXPECT_EQ(EnergyModuleCard::temperatureCell(45.0, fahrenheit).value, QStringLiteral("113°F"));
    EXPECT_EQ(EnergyModuleCard::temperatureCell(std::nullopt, fahrenheit).value, QStringLiteral("—"));
}

TEST_F(MonitorCardsTest, EnergyCardStates) {
    machine().hardware->edit(
        [](SimHardwareState& s) { s.powerSources = std::vector<PowerSourceDescription>{}; });
    EnergyModuleCard card(*monitor, *prefs, extras.get());
    EXPECT_EQ(card.listState(), EnergyModuleCard::ListState::measuring);
    EXPECT_FALSE(card.powerSection()->isVisibleTo(&card));

    auto s = snapshot({ExtraMetric::energy, ExtraMetric::power});
    s.energy = std::vector<EnergyUsage>{};
    s.power = PowerReading{std::nullopt, 12.34};
    publish(s);
    EXPECT_EQ(card.listState(), EnergyModuleCard::ListState::empty);
    EXPECT_TRUE(showsText(card, QStringLiteral("Nothing is using much energy right now.")));
    // No battery but an adapter: one row of cells.
    EXPECT_TRUE(card.powerSection()->isVisibleTo(&card));
    EXPECT_TRUE(showsText(card, QStringLiteral("12.3 W in")));
    EXPECT_EQ(card.findChildren<MonitorInfoCell*>().size(), 3u);

    std::vector<EnergyUsage> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back({100 + i, QStringLiteral("app%1").arg(i), 0.1 * (i + 1), 0, {}, 1});
    s.energy = seven;
    publish(s);
    EXPECT_EQ(card.listState(), EnergyModuleCard::ListState::rows);
    auto rows = visible<QWidget>(card, QStringLiteral("energyRow"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0]->findChild<TextLabel*>(QStringLiteral("energyImpact"))->text(), QStringLiteral("70"));
    EXPECT_DOUBLE_EQ(rows[0]->findChild<Meter*>()->fraction(), 1.0);
    EXPECT_NEAR(rows[4]->findChild<Meter*>()->fraction(), 30.0 / 70, 1e-9);
    EXPECT_EQ(rows[0]->findChild<TextLabel*>(QStringLiteral("energyDetail"))->text(),
              QStringLiteral("System · CPU 70%"));

    // The next sample with the same applications in the same order keeps the
    // rows (and their rolling figures) and only sets what they show.
    seven[6].cpu = 0.9;
    s.energy = seven;
    publish(s);
    auto again = visible<QWidget>(card, QStringLiteral("energyRow"));
    ASSERT_EQ(again, rows);
    EXPECT_EQ(rows[0]->findChild<TextLabel*>(QStringLiteral("energyImpact"))->text(), QStringLiteral("90"));
    EXPECT_EQ(rows[0]->findChild<TextLabel*>(QStringLiteral("energyDetail"))->text(),
              QStringLiteral("System · CPU 90%"));
    EXPECT_NEAR(rows[4]->findChild<Meter*>()->fraction(), 30.0 / 90, 1e-9);
    // Another order builds the rows anew.
    seven[0].cpu = 2.0;
    s.energy = seven;
    publish(s);
    EXPECT_EQ(visible<QWidget>(card, QStringLiteral("energyRow"))[0]
                  ->findChild<TextLabel*>(QStringLiteral("energyImpact"))
                  ->text(),
              QStringLiteral("200"));
}

TEST_F(MonitorCardsTest, SensorsCardStatesTintsAndFans) {
    features->set(FeatureID::fanControl, false);
    SensorsModuleCard card(*features, *prefs, extras.get());
    EXPECT_EQ(card.temperatureState(), SensorsModuleCard::TemperatureState::measuring);
    EXPECT_EQ(card.fansState(), SensorsModuleCard::FansState::none);

    auto s = snapshot({ExtraMetric::sensors});
    s.temperatures = TemperatureSampler::Sample{};
    s.temperatures->groups[SensorGroup::gpu] = {75, 75, 1};
    s.temperatures->groups[SensorGroup::ssd] = {75, 75, 1};
    s.sensorsAvailable = true;
    publish(s);
    EXPECT_EQ(card.temperatureState(), SensorsModuleCard::TemperatureState::others);
    EXPECT_EQ(visible<MonitorInfoCell>(card).size(), 2u);

    // Known to be unavailable: the note, even with a graphics reading.
    s.sensorsAvailable = false;
    publish(s);
    EXPECT_EQ(card.temperatureState(), SensorsModuleCard::TemperatureState::unavailable);
    EXPECT_TRUE(showsText(card, QStringLiteral("Temperature sensors aren't available on this computer.")));

    s.temperatures->groups[SensorGroup::cpu] = {89.6, 80, 1};
    publish(s);
    EXPECT_EQ(card.temperatureState(), SensorsModuleCard::TemperatureState::cpu);
    EXPECT_FALSE(card.averageLabel()->isVisibleTo(&card));
    auto* hottest = card.findChild<TextLabel*>(QStringLiteral("cpuHottest"));
    EXPECT_EQ(hottest->text(), QStringLiteral("90°C"));
    EXPECT_EQ(hottest->resolvedColor(), Theme::label());
    s.temperatures->groups[SensorGroup::cpu] = {90, 80, 4};
    publish(s);
    // Same sensors: the figure is set on the label already there, in its new tint.
    ASSERT_EQ(card.findChild<TextLabel*>(QStringLiteral("cpuHottest")), hottest);
    EXPECT_EQ(hottest->text(), QStringLiteral("90°C"));
    EXPECT_EQ(hottest->resolvedColor(), Theme::orange());
    EXPECT_TRUE(card.averageLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.averageLabel()->text(), QStringLiteral("Average 80°C"));
    EXPECT_EQ(SensorsModuleCard::cpuTint(90), Theme::orange());
    EXPECT_EQ(SensorsModuleCard::cpuTint(100), Theme::red());

    std::map<SensorGroup, TemperatureValue> groups{{SensorGroup::ssd, {80, 80, 1}},
                                                   {SensorGroup::gpu, {75, 75, 1}},
                                                   {SensorGroup::battery, {45, 45, 1}}};
    auto cells = SensorsModuleCard::otherCells(groups, TemperatureUnit::fahrenheit);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].label, QStringLiteral("GPU"));
    EXPECT_FALSE(cells[0].tint);
    EXPECT_EQ(cells[1].tint, Theme::red());
    EXPECT_EQ(cells[2].value, QStringLiteral("113°F"));
    EXPECT_EQ(cells[2].tint, Theme::red());
    groups[SensorGroup::ssd].hottest = 75;
    EXPECT_EQ(SensorsModuleCard::otherCells(groups, TemperatureUnit::celsius)[1].tint, Theme::orange());
    EXPECT_EQ(SensorsModuleCard::normalised({20, 30, 67.5, 120}), (std::vector<double>{0, 0, 0.5, 1}));

    // Fans: titles, bars and the range line.
    EXPECT_DOUBLE_EQ(SensorsModuleCard::fanFraction({0, 2400, 1200, 6000, {}, {}}), 0.25);
    EXPECT_DOUBLE_EQ(SensorsModuleCard::fanFraction({0, 2500, 0, 5000, {}, {}}), 0.5);
    EXPECT_DOUBLE_EQ(SensorsModuleCard::fanFraction({0, 2500, 0, 0, {}, {}}), 0);
    EXPECT_EQ(SensorsModuleCard::fanRange({0, 2500, 0, 0, {}, {}}), std::nullopt);
    auto fans = snapshot({ExtraMetric::fans});
    fans.fanCount = 2;
    fans.fans = std::vector<FanReading>{{0, 2400, 1200, 6000, {}, 1}, {1, 2300, 1200, 6000, {}, 0}};
    publish(fans);
    EXPECT_EQ(card.fansState(), SensorsModuleCard::FansState::rows);
    QStringList titles;
    for (TextLabel* t : card.findChildren<TextLabel*>(QStringLiteral("fanTitle"))) titles << t->text();
    EXPECT_EQ(titles, (QStringList{"Left fan", "Right fan"}));
    EXPECT_EQ(card.findChildren<TextLabel*>(QStringLiteral("fanManual")).size(), 1u);
    EXPECT_FALSE(card.findChild<FanControlStrip*>());

    // Fan control on without a fan service: the strip says speeds cannot be set yet.
    FanController& controller = MonitorModule::shared().fanController();
    controller.setSocketPath(root() + QStringLiteral("/no-fan-service"));
    controller.refreshAvailability(true);
    features->set(FeatureID::fanControl, true);
    auto* strip = card.findChild<FanControlStrip*>();
    ASSERT_TRUE(strip);
    EXPECT_TRUE(
        showsText(*strip, QStringLiteral("Setting fan speeds needs Quillmar's fan service, which isn't "
                                         "installed. Speeds above are live.")));

    // No fan found: "cooled passively" only where the machine says it has no
    // fans, else that none is readable; either note only with fan control on.
    MonitorExtras fanless;
    fanless.setSynchronous(true);
    SensorsModuleCard passive(*features, *prefs, &fanless);
    auto none = snapshot({ExtraMetric::fans});
    none.fanCount = 0;
    none.fans = std::vector<FanReading>{};
    const auto noteText = [&] {
        return passive.findChild<MonitorNote*>(QStringLiteral("noFans"))->textLabel()->text();
    };
    fanless.publish(none, 1);
    EXPECT_EQ(passive.fansState(), SensorsModuleCard::FansState::unreadable);
    EXPECT_EQ(noteText(), QStringLiteral("No fan sensors are readable on this computer."));
    none.fanless = true;
    fanless.publish(none, 2);
    EXPECT_EQ(passive.fansState(), SensorsModuleCard::FansState::noFans);
    EXPECT_EQ(noteText(), QStringLiteral("No fans: this computer is cooled passively."));
    features->set(FeatureID::fanControl, false);
    EXPECT_EQ(passive.fansState(), SensorsModuleCard::FansState::none);
}

TEST_F(MonitorCardsTest, EnergyAppIdentityCases) {
    machine().hardware->edit([](SimHardwareState& s) {
        auto p = [](int32_t pid, const char* path) {
            SimProcess x;
            x.pid = pid;
            x.name = QStringLiteral("x");
            x.executablePath = QString::fromUtf8(path);
            return x;
        };
        s.processes = std::vector<SimProcess>{
            p(21, "/opt/editor/resources/helpers/renderer/renderer"), p(22, "/usr/bin/pipewire"),
            p(23, "/usr/lib/systemd/systemd-journald"), p(24, "/usr/lib/x86_64-linux-gnu/tool")};
    });
    // Helpers deep inside an application's folder belong to the outermost application.
    auto nested = EnergyAppIdentity::resolve(21, QStringLiteral("renderer"));
    EXPECT_EQ(nested.name, QStringLiteral("editor"));
    EXPECT_TRUE(nested.isApp);
    auto tool = EnergyAppIdentity::resolve(22, QStringLiteral("pipewire"));
    EXPECT_EQ(tool.name, QStringLiteral("pipewire"));
    EXPECT_FALSE(tool.isApp);
    EXPECT_EQ(tool.iconName, QStringLiteral("pipewire"));
    EXPECT_FALSE(EnergyAppIdentity::resolve(23, QStringLiteral("systemd-journald")).isApp);
    EXPECT_FALSE(EnergyAppIdentity::resolve(24, QStringLiteral("tool")).isApp);
    auto gone = EnergyAppIdentity::resolve(99, QStringLiteral("vanished"));
    EXPECT_EQ(gone.name, QStringLiteral("vanished"));
    EXPECT_EQ(gone.iconName, QStringLiteral("application-x-executable"));
    EXPECT_FALSE(gone.isApp);

    // Answers are cached by id and name; past 300 entries the cache starts over.
    EnergyAppIdentity::clearCache();
    for (int i = 0; i < 301; ++i) EnergyAppIdentity::resolve(1000 + i, QStringLiteral("p"));
    EXPECT_EQ(EnergyAppIdentity::cacheSize(), 301);
    EnergyAppIdentity::resolve(5000, QStringLiteral("p"));
    EXPECT_EQ(EnergyAppIdentity::cacheSize(), 1);
}

TEST_F(MonitorCardsTest, EnergyListSaysWhatItsWattsRestOn) {
    MonitorExtras own;
    own.setSynchronous(true);
    EnergyModuleCard card(*monitor, *prefs, &own);
    auto energy = snapshot({ExtraMetric::energy});
    EnergyUsage editor;
    editor.id = 100;
    editor.name = QStringLiteral("editor");
    editor.cpu = 0.5;
    editor.watts = 4;
    energy.energy = std::vector<EnergyUsage>{editor};
    energy.energyBasis = EnergyBasis::packagePower;
    own.publish(energy, 1);
    auto* basis = card.findChild<TextLabel*>(QStringLiteral("energyBasis"));
    ASSERT_TRUE(basis);
    EXPECT_TRUE(basis->isVisibleTo(&card));
    EXPECT_TRUE(basis->text().contains(QStringLiteral("measured power")));
    energy.energyBasis = EnergyBasis::processorTime;
    own.publish(energy, 2);
    EXPECT_TRUE(basis->text().contains(QStringLiteral("power counters aren't readable")));
    // Nothing listed, nothing to explain.
    energy.energy = std::vector<EnergyUsage>{};
    own.publish(energy, 3);
    EXPECT_FALSE(basis->isVisibleTo(&card));
}

TEST_F(MonitorCardsTest, RendersEveryCardInLightAndDark) {
    machine().hardware->seedDemo();
    machine().hardware->edit([](SimHardwareState& s) { s.live = false; });
    features->set(FeatureID::fanControl, true);
    monitor->claim(QStringLiteral("render"));
    extras->claim(QStringLiteral("render"),
                  {ExtraMetric::gpu, ExtraMetric::sensors, ExtraMetric::fans, ExtraMetric::power,
                   ExtraMetric::energy, ExtraMetric::peripherals},
                  SamplingCadence::live);
    // A second energy sample has a baseline to compare with.
    machine().hardware->edit([](SimHardwareState& s) {
        s.monotonicNanos += 2'000'000'000;
        for (SimProcess& p : *s.processes) p.cpuTimeNs += uint64_t(2e9 * p.demoLoad);
    });
    extras->setClock([] { return 1e6; });
    extras->tick();
    ASSERT_TRUE(extras->energyReady());
    ASSERT_FALSE(extras->energy().empty());

    render([&] { return new GPUModuleCard(extras.get()); }, QStringLiteral("card-gpu"));
    render([&] { return new SensorsModuleCard(*features, *prefs, extras.get()); },
           QStringLiteral("card-sensors"));
    render([&] { return new EnergyModuleCard(*monitor, *prefs, extras.get()); },
           QStringLiteral("card-energy"));
    render([&] { return new PeripheralsModuleCard(*prefs, extras.get()); }, QStringLiteral("card-devices"));
    // A machine whose graphics processor reports nothing.
    MonitorExtras bare(std::make_shared<SimHardware>(std::make_shared<SimHardwareState>()));
    bare.setSynchronous(true);
    render([&] { return new GPUModuleCard(&bare); }, QStringLiteral("card-gpu-unavailable"));
}
