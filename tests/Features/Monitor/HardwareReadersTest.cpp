#include "Features/Monitor/Hardware/Energy.h"
#include "Features/Monitor/Hardware/GPU.h"
#include "Features/Monitor/Hardware/Peripherals.h"
#include "Features/Monitor/Hardware/Power.h"
#include "Features/Monitor/Hardware/Sensors.h"
#include "Features/Monitor/HostFixture.h"
#include "Platform/Hardware/GraphicsReports.h"
#include "Platform/Hardware/HostHardware.h"
#include "Platform/Hardware/SimHardware.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace quillmar::Platform;

TEST(HostExtrasTest, ReadsSensorsFansGraphicsPowerAndDevices) {
    test::HostFixture fixture;
    HostHardware host(fixture.root());

    auto sensors = host.temperatureSensors();
    ASSERT_TRUE(sensors);
    const std::vector<TemperatureSensor> expected{
        {"coretemp", "Package id 0", 61}, {"coretemp", "Core 0", 58}, {"coretemp", "Core 1", 67.5},
        {"amdgpu", "edge", 52},           {"nct6775", "SYSTIN", 38},  {"nvme", "Composite", 41.85},
        {"BAT0", "battery", 30.5},
    };
    EXPECT_EQ(*sensors, expected);

    // Cores answer, so the package sensor is not used; the drive and battery have groups of their own.
    TemperatureSampler::Sample sample = TemperatureSampler::read(host);
    EXPECT_TRUE(sample.cpuFromCoreKeys);
    EXPECT_EQ(sample.groups[SensorGroup::cpu], (TemperatureValue{67.5, 62.75, 2}));
    EXPECT_EQ(sample.groups[SensorGroup::gpu], (TemperatureValue{52, 52, 1}));
    EXPECT_EQ(sample.groups[SensorGroup::soc].sensorCount, 3);
    EXPECT_EQ(sample.groups[SensorGroup::ssd].hottest, 41.85);
    EXPECT_EQ(sample.groups[SensorGroup::battery].hottest, 30.5);

    auto fans = host.fanSensors();
    ASSERT_TRUE(fans);
    ASSERT_EQ(fans->size(), 2u);
    EXPECT_EQ((*fans)[0], (FanSensor{0, 2400, 1200, 6000, 2400, 0}));
    EXPECT_EQ((*fans)[1], (FanSensor{1, 900, std::nullopt, std::nullopt, std::nullopt, 1}));
    EXPECT_EQ(FanProbe::fanCount(host), 2);
    auto readings = FanProbe::read(host, 2);
    ASSERT_TRUE(readings);
    EXPECT_EQ((*readings)[1].maxRPM, 0);
    EXPECT_EQ((*readings)[1].mode, 1);

    auto gpu = GPUReader::read(host);
    ASSERT_TRUE(gpu);
    EXPECT_DOUBLE_EQ(gpu->device, 0.37);
    EXPECT_EQ(gpu->memoryInUse, std::optional<uint64_t>(536870912));
    EXPECT_FALSE(gpu->renderer);
    EXPECT_EQ(GPUReader::info(host).model, std::optional<QString>(QStringLiteral("Radeon Test GPU")));

    // Top-level package only; the battery drains, so its power is the machine's draw.
    PowerCounters power = host.powerCounters();
    EXPECT_EQ(power.packageEnergyMicrojoules, std::optional<uint64_t>(123456789));
    EXPECT_EQ(power.dischargeWatts, std::optional<double>(10));
    EXPECT_TRUE(power.hasBattery);
    EXPECT_FALSE(power.externalPower);

    auto accessories = PeripheralReader::registryBatteries(host);
    ASSERT_EQ(accessories.size(), 1u);
    EXPECT_EQ(accessories[0].id, QStringLiteral("4f:2a:91:0c"));
    EXPECT_EQ(accessories[0].name, QStringLiteral("Wireless Mouse"));
    EXPECT_EQ(accessories[0].kind, Peripheral::Kind::mouse);
    EXPECT_EQ(accessories[0].level, std::optional<double>(0.3));

    // The root hub and the built-in camera are left out; names sort by their numbers.
    auto usb = PeripheralReader::usbDevices(host);
    ASSERT_EQ(usb.size(), 3u);
    EXPECT_EQ(usb[0].name, QStringLiteral("Flash Drive 9"));
    EXPECT_EQ(usb[1].name, QStringLiteral("Flash Drive 10"));
    EXPECT_EQ(usb[1].speed, std::optional<QString>(QStringLiteral("5 Gb/s")));
    EXPECT_FALSE(usb[1].vendor);
    EXPECT_EQ(usb[2].name, QStringLiteral("Wireless Receiver"));
    EXPECT_EQ(usb[2].vendor, std::optional<QString>(QStringLiteral("Acme")));
    EXPECT_EQ(usb[2].speed, std::optional<QString>(QStringLiteral("12 Mb/s")));
    EXPECT_EQ(usb[2].id, (uint64_t(1) << 32) | 3);
}

TEST(HostExtrasTest, MissingFacilitiesReadAsAbsent) {
    test::HostFixture fixture;
    QDir(fixture.root() + QStringLiteral("/sys/class/hwmon")).removeRecursively();
    QDir(fixture.root() + QStringLiteral("/sys/class/drm")).removeRecursively();
    QDir(fixture.root() + QStringLiteral("/sys/bus")).removeRecursively();
    fixture.write(QStringLiteral("sys/class/powercap/intel-rapl:0/energy_uj"), "");
    HostHardware host(fixture.root());
    EXPECT_FALSE(host.fanSensors());
    EXPECT_EQ(FanProbe::fanCount(host), std::nullopt);
    // Only the battery's own sensor is left.
    ASSERT_TRUE(host.temperatureSensors());
    EXPECT_EQ(host.temperatureSensors()->size(), 1u);
    EXPECT_FALSE(GPUReader::read(host));
    EXPECT_FALSE(GPUReader::info(host).model);
    EXPECT_FALSE(host.powerCounters().packageEnergyMicrojoules);
    EXPECT_TRUE(PeripheralReader::usbDevices(host).empty());
}

TEST(HostExtrasTest, FanlessOnlyWhereTheMachineSaysSo) {
    // Chassis type (30 tablet, 32 detachable, 10 notebook) and whether the
    // firmware lists a fan among the cooling devices.
    struct Case {
        const char* chassis;
        const char* coolingType;
        bool fanless;
    };
    const Case cases[] = {
        {"30", nullptr, true},  {"32", "Processor", true}, {"32", "Fan", false},
        {"10", nullptr, false}, {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        test::HostFixture fixture;
        if (c.chassis) fixture.write(QStringLiteral("sys/class/dmi/id/chassis_type"), c.chassis);
        if (c.coolingType)
            fixture.write(QStringLiteral("sys/class/thermal/cooling_device0/type"), c.coolingType);
        EXPECT_EQ(HostHardware(fixture.root()).fanless(), c.fanless) << c.chassis << " " << c.coolingType;
    }
}

// Each maker's cards as their drivers describe them (written from the kernel's
// documented sysfs and fdinfo formats and the vendor tool's documented CSV).
TEST(HostGraphicsTest, ReadsIntelAmdAndNvidiaCards) {
    using Times = std::map<int32_t, GraphicsClientTime>;
    {
        test::HostFixture f(QStringLiteral("graphics/intel-i915"));
        HostHardware host(f.root());
        // Idle residency that did not grow is a fully busy card; grown by more
        // than the time between two readings, an idle one.
        EXPECT_EQ(GPUReader::read(host), (GPUStats{1, {}, {}, {}}));
        f.write(QStringLiteral("sys/class/drm/card0/gt/gt0/rc6_residency_ms"), "9000000000");
        EXPECT_EQ(GPUReader::read(host), (GPUStats{0, {}, {}, {}}));
        EXPECT_EQ(GPUReader::info(host), GPUInfo{});
        // Two descriptors and a second process share firefox's client: it counts
        // once; the capacity line is not a time; a plain file is no client.
        EXPECT_EQ(host.graphicsClientTimes(),
                  (Times{{1234, {QStringLiteral("firefox"), 9288864723 + 2035071108}},
                         {2001, {QStringLiteral("mpv"), 5000000}}}));
    }
    {
        test::HostFixture f(QStringLiteral("graphics/intel-xe"));
        HostHardware host(f.root());
        EXPECT_EQ(GPUReader::read(host), (GPUStats{1, {}, {}, {}}));
        // This driver counts cycles, not engine time: no per-process figure.
        EXPECT_TRUE(host.graphicsClientTimes().empty());
    }
    {
        test::HostFixture f(QStringLiteral("graphics/amd"));
        HostHardware host(f.root());
        EXPECT_EQ(GPUReader::read(host), (GPUStats{0.12, {}, {}, uint64_t(1) << 30}));
        EXPECT_EQ(GPUReader::info(host).model, QStringLiteral("Radeon RX 6800"));
        EXPECT_EQ(host.graphicsClientTimes(), (Times{{4200, {QStringLiteral("blender"), 42'000'000'000}}}));
    }
    {
        test::HostFixture f(QStringLiteral("graphics/nvidia"));
        HostHardware host(f.root());
        // Without the vendor tool nothing is known; with it, its answer, asked as an argument list.
        EXPECT_FALSE(GPUReader::read(host));
        const QString tool = f.path(QStringLiteral("nvidia-smi"));
        f.write(QStringLiteral("nvidia-smi"),
                "#!/bin/sh\n[ \"$1\" = --query-gpu=name,utilization.gpu,memory.used ] && "
                "[ \"$2\" = --format=csv,noheader,nounits ] && exec cat \"$(dirname "
                "\"$0\")/nvidia-smi-query.csv\"\n"
                "exit 9\n");
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        host.setNvidiaTool(tool);
        EXPECT_EQ(GPUReader::read(host), (GPUStats{0.41, {}, {}, uint64_t(2317) << 20}));
        EXPECT_EQ(GPUReader::info(host).model, QStringLiteral("NVIDIA GeForce RTX 3060"));
        // A tool that hangs is given up on.
        f.write(QStringLiteral("nvidia-smi"), "#!/bin/sh\nsleep 30\n");
        EXPECT_FALSE(GPUReader::read(host));
    }
}

TEST(HostGraphicsTest, ReportsWithMissingOrGarbledFields) {
    using GraphicsReports::NvidiaCard;
    EXPECT_EQ(GraphicsReports::parseNvidiaQuery("Quadro RTX 4000, Mobile, [N/A], 512\n"
                                                "Tesla T4, 7, [N/A]\n"
                                                ", 5, 5\n"
                                                "garbage\n"),
              (std::vector<NvidiaCard>{{QStringLiteral("Quadro RTX 4000, Mobile"), {}, uint64_t(512) << 20},
                                       {QStringLiteral("Tesla T4"), 7, {}}}));
    // No client id, no client; times that overflow saturate.
    EXPECT_FALSE(GraphicsReports::parseDrmFdinfo("drm-driver:\ti915\ndrm-engine-render:\t5 ns\n"));
    const auto big = GraphicsReports::parseDrmFdinfo(
        "drm-client-id:\t3\ndrm-engine-a:\t18446744073709551615 ns\ndrm-engine-b:\t9 ns\ndrm-engine-c:\t9 "
        "us\n");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->engineNanoseconds, UINT64_MAX);
}

TEST(SensorCatalogTest, GroupsRangesAndFallbacks) {
    SensorCatalog::Classified c;
    // Cores out of range: the other processor sensors stand in.
    c.cpuCore = {9.5, 130};
    c.cpuOther = {45, 50};
    c.gpu = {60};
    c.battery = {85};
    c.ssd = {105};
    auto groups = SensorCatalog::summarize(c);
    EXPECT_EQ(groups[SensorGroup::cpu], (TemperatureValue{50, 47.5, 2}));
    EXPECT_EQ(groups[SensorGroup::soc], (TemperatureValue{60, 155.0 / 3, 3}));
    EXPECT_EQ(groups[SensorGroup::ssd].hottest, 105);
    EXPECT_FALSE(groups.count(SensorGroup::battery));
    EXPECT_TRUE(SensorCatalog::summarize({}).empty());

    using S = SensorCatalog::Source;
    struct Case {
        const char* chip;
        const char* label;
        S source;
    };
    for (const Case& k :
         {Case{"coretemp", "Core 3", S::cpuCore}, Case{"coretemp", "Package id 0", S::cpuOther},
          Case{"k10temp", "Tccd1", S::cpuCore}, Case{"k10temp", "Tctl", S::cpuOther},
          Case{"amdgpu", "junction", S::gpu}, Case{"nvme", "Composite", S::ssd}, Case{"BAT1", "", S::battery},
          Case{"acpitz", "", S::none}}) {
        EXPECT_EQ(SensorCatalog::classify(TemperatureSensor{k.chip, k.label, 40}), k.source)
            << k.chip << k.label;
    }

    EXPECT_EQ(TemperatureUnits::format(TemperatureUnit::celsius, 21.5), QStringLiteral("22°C"));
    EXPECT_EQ(TemperatureUnits::format(TemperatureUnit::celsius, -0.5), QStringLiteral("-1°C"));
    EXPECT_EQ(TemperatureUnits::format(TemperatureUnit::fahrenheit, 100), QStringLiteral("212°F"));
    EXPECT_EQ(TemperatureUnits::shortText(TemperatureUnit::fahrenheit, 37.2), QStringLiteral("99°"));
    EXPECT_EQ(TemperatureUnits::fromRaw(QStringLiteral("kelvin")), TemperatureUnit::celsius);
}

TEST(FanProbeTest, SpeedsLimitsAndTitles) {
    auto state = std::make_shared<SimHardwareState>();
    SimHardware sim(state);
    state->fans = std::vector<FanSensor>{{0, 2400, 3000, 1000, 25000, std::nullopt}, {1, 21000, 0, 0, 0, 0}};
    // One fan without a believable speed spoils the whole list.
    EXPECT_FALSE(FanProbe::read(sim, 2));
    auto one = FanProbe::read(sim, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ((*one)[0].maxRPM, 3000);  // a maximum below the minimum becomes the minimum
    EXPECT_FALSE((*one)[0].targetRPM);
    EXPECT_TRUE(FanProbe::read(sim, 0)->empty());

    FanReading fan;
    EXPECT_EQ(fan.title(1), QStringLiteral("Fan"));
    fan.id = 1;
    EXPECT_EQ(fan.title(2), QStringLiteral("Right fan"));
    fan.id = 2;
    EXPECT_EQ(fan.title(3), QStringLiteral("Fan 3"));

    EXPECT_EQ(GPUReader::fraction(150), 1);
    EXPECT_EQ(GPUReader::fraction(-5), 0);
    EXPECT_EQ(GPUReader::fraction(std::nan("")), 0);
}

TEST(PowerReaderTest, DischargeFirstThenPackageCounters) {
    auto state = std::make_shared<SimHardwareState>();
    SimHardware sim(state);
    PowerReader reader;
    state->power = PowerCounters{1'000'000, std::nullopt, 60, true, true};
    EXPECT_EQ(reader.read(sim, 10), (PowerReading{std::nullopt, 60}));
    state->power.packageEnergyMicrojoules = 13'000'000;  // 12 J in 2 s
    EXPECT_EQ(reader.read(sim, 12), (PowerReading{6, 60}));
    // A counter that wrapped gives nothing for that interval.
    state->power.packageEnergyMicrojoules = 500;
    EXPECT_FALSE(reader.read(sim, 14).systemWatts);
    // On battery the discharge power is the whole machine's draw; the adapter counts only when connected.
    state->power = PowerCounters{std::nullopt, 9.5, 60, true, false};
    EXPECT_EQ(reader.read(sim, 16), (PowerReading{9.5, std::nullopt}));
    state->power.dischargeWatts = 1000;
    EXPECT_FALSE(reader.read(sim, 18).systemWatts);
}

TEST(EnergyTest, RollUpGroupsFiltersAndRanks) {
    using E = EnergyMath::Entry;
    // Three helpers of one application at 0.4 % each make 1.2 % together.
    std::vector<E> entries{
        {11, 10, "helper", 0.004, 0, std::nullopt}, {12, 10, "helper", 0.004, 0, 1.5},
        {13, 10, "helper", 0.004, 0, std::nullopt}, {20, 20, "lonely", 0.002, 0, std::nullopt},
        {30, 30, "busy", 0.5, 0.7, std::nullopt},   {31, 30, "busy", 0.1, 0.6, 2.0}};
    auto list = EnergyMath::rollUp(
        entries,
        [](int32_t pid) -> std::optional<QString> {
            if (pid == 10) return QStringLiteral("Application");
            return std::nullopt;
        },
        8);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, QStringLiteral("busy"));
    EXPECT_DOUBLE_EQ(list[0].gpu, 1.0);
    EXPECT_EQ(list[0].watts, std::optional<double>(2.0));
    EXPECT_EQ(list[1].name, QStringLiteral("Application"));
    EXPECT_NEAR(list[1].cpu, 0.012, 1e-12);
    EXPECT_EQ(list[1].processCount, 3);
    EXPECT_EQ(list[1].watts, std::optional<double>(1.5));

    std::vector<E> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back({i + 1, i + 1, QString::number(i), 0.1 + i * 0.01, 0, std::nullopt});
    EXPECT_EQ(EnergyMath::rollUp(nine, {}, 8).size(), 8u);

    // Equality looks at the load to a tenth of a point, not at watts or counts.
    EnergyUsage a{1, "a", 0.1234, 0, 3.0, 2};
    EnergyUsage b{1, "a", 0.1238, 0, std::nullopt, 5};
    EXPECT_EQ(a, b);
    b.cpu = 0.125;
    EXPECT_NE(a, b);
}

TEST(EnergyTest, SamplerComparesTwoSnapshotsWithinTheGap) {
    auto state = std::make_shared<SimHardwareState>();
    auto sim = std::make_shared<SimHardware>(state);
    auto process = [](int32_t pid, const char* name, uint64_t start) {
        SimProcess p;
        p.pid = pid;
        p.name = QString::fromUtf8(name);
        p.startTime = start;
        return p;
    };
    state->processes = std::vector<SimProcess>{process(100, "editor", 1), process(200, "idle", 1),
                                               process(300, "reused", 1)};
    EnergySampler sampler(sim);
    EXPECT_FALSE(sampler.sample(10));  // the first call only takes a baseline
    state->edit([](SimHardwareState& s) {
        s.monotonicNanos += 2'000'000'000;
        (*s.processes)[0].cpuTimeNs += 1'000'000'000;  // half a core
        (*s.processes)[1].cpuTimeNs += 1'000'000;      // 0.05 %: below the threshold
        (*s.processes)[2].cpuTimeNs += 1'000'000'000;
        (*s.processes)[2].startTime = 2;  // another process under the same id
    });
    auto list = sampler.sample(10);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].name, QStringLiteral("editor"));
    EXPECT_DOUBLE_EQ((*list)[0].cpu, 0.5);
    EXPECT_FALSE((*list)[0].watts);

    // Twelve seconds later with a 10 s gap: no comparison; the next call compares again.
    state->edit([](SimHardwareState& s) { s.monotonicNanos += 12'000'000'000; });
    EXPECT_FALSE(sampler.sample(10));
    state->edit([](SimHardwareState& s) { s.monotonicNanos += 1'000'000'000; });
    EXPECT_TRUE(sampler.sample(10));
}

TEST(EnergyTest, PackagePowerSharedByProcessorTimeAndGraphicsShares) {
    auto state = std::make_shared<SimHardwareState>();
    auto sim = std::make_shared<SimHardware>(state);
    SimProcess editor, game;
    editor.pid = 100;
    editor.name = QStringLiteral("editor");
    game.pid = 200;
    game.name = QStringLiteral("game");
    state->processes = std::vector<SimProcess>{editor, game};
    // The compositor's process cannot be read; its graphics client still can.
    state->graphicsClients = {{200, {QStringLiteral("game"), 0}}, {500, {QStringLiteral("compositor"), 0}}};
    state->power.packageEnergyMicrojoules = 1'000'000;
    EnergySampler sampler(sim);
    EXPECT_FALSE(sampler.sample(10));
    const auto step = [&](std::optional<uint64_t> energy) {
        state->edit([&](SimHardwareState& s) {
            s.monotonicNanos += 2'000'000'000;
            (*s.processes)[0].cpuTimeNs += 1'000'000'000;  // half a core
            (*s.processes)[1].cpuTimeNs += 500'000'000;    // a quarter
            s.graphicsClients[200].nanoseconds += 1'000'000'000;
            s.graphicsClients[500].nanoseconds += 200'000'000;
            s.power.packageEnergyMicrojoules = energy;
        });
        auto list = sampler.sample(10);
        EXPECT_TRUE(list);
        std::map<QString, EnergyUsage> byName;
        for (const EnergyUsage& u : list.value_or(std::vector<EnergyUsage>{})) byName[u.name] = u;
        return byName;
    };
    // 12 J in 2 s: 6 W, shared 2:1 by processor time.
    auto byName = step(13'000'000);
    EXPECT_EQ(sampler.basis(), EnergyBasis::packagePower);
    EXPECT_DOUBLE_EQ(*byName[QStringLiteral("editor")].watts, 4);
    EXPECT_DOUBLE_EQ(*byName[QStringLiteral("game")].watts, 2);
    EXPECT_DOUBLE_EQ(byName[QStringLiteral("game")].gpu, 0.5);
    EXPECT_DOUBLE_EQ(byName[QStringLiteral("compositor")].gpu, 0.1);
    EXPECT_FALSE(byName[QStringLiteral("compositor")].watts);
    // A counter that wrapped, or one that cannot be read, gives load without watts.
    for (const std::optional<uint64_t> energy : {std::optional<uint64_t>(5), std::optional<uint64_t>()}) {
        byName = step(energy);
        EXPECT_EQ(sampler.basis(), EnergyBasis::processorTime);
        EXPECT_FALSE(byName[QStringLiteral("editor")].watts);
        EXPECT_DOUBLE_EQ(byName[QStringLiteral("editor")].cpu, 0.5);
    }
}

TEST(PeripheralReaderTest, KindsMergeAndUSBFilters) {
    using K = Peripheral::Kind;
    EXPECT_EQ(PeripheralReader::kind(1, 6, QStringLiteral("Precision Mouse")), K::mouse);
    EXPECT_EQ(PeripheralReader::kind(std::nullopt, std::nullopt, QStringLiteral("Gizmo")), K::other);
    EXPECT_EQ(PeripheralReader::kind(13, 5, QStringLiteral("Pad")), K::trackpad);
    EXPECT_EQ(PeripheralReader::kind(1, 5, QStringLiteral("Pad")), K::gamepad);
    EXPECT_EQ(PeripheralReader::kind(QStringLiteral("Headphones"), QStringLiteral("Buds")), K::headphones);
    EXPECT_EQ(PeripheralReader::kind(std::nullopt, QStringLiteral("Game Controller")), K::gamepad);
    EXPECT_EQ(PeripheralReader::kind(std::nullopt, QStringLiteral("Stylus Pencil")), K::pencil);

    Peripheral registry{"aa:bb", "Keyboard", K::other, 0.85, {}, {}, {}};
    Peripheral wireless{"aa:bb", "Desk Keyboard", K::keyboard, 0.8, {}, {}, 0.4};
    Peripheral buds{"cc", "Buds", K::headphones, {}, 0.9, 1.0, 0.55};
    Peripheral twin{"dd", "keyboard", K::mouse, 0.2, {}, {}, {}};
    auto merged = PeripheralReader::merge({{registry, twin}, {wireless, buds}});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].name, QStringLiteral("Buds"));
    EXPECT_EQ(merged[1].id, QStringLiteral("aa:bb"));
    EXPECT_EQ(merged[1].level, std::optional<double>(0.85));
    EXPECT_EQ(merged[1].kind, K::mouse);  // "other" takes the first kind that follows
    EXPECT_EQ(merged[1].caseLevel, std::optional<double>(0.4));
    EXPECT_EQ(buds.lowestLevel(), std::optional<double>(0.9));

    USBDeviceInfo hub{1, 0x1d6b, 2, 9, false, "Hub", "", 480};
    USBDeviceInfo billboard{2, 1, 2, 17, false, "Billboard", "", 480};
    USBDeviceInfo builtIn{3, 1, 2, 0, true, "Camera", "", 480};
    USBDeviceInfo anonymous{4, 0, 0, 0, false, "Nothing", "", 480};
    USBDeviceInfo nameless{5, 1, 2, 0, false, " ", "", 480};
    for (const auto& info : {hub, billboard, builtIn, anonymous, nameless})
        EXPECT_FALSE(PeripheralReader::usbDevice(info)) << info.product.toStdString();
    USBDeviceInfo odd{6, 1, 2, 0, false, "Odd", "Maker", 7};
    auto device = PeripheralReader::usbDevice(odd);
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->speed);
    EXPECT_EQ(PeripheralReader::speedLabel(1.5), std::optional<QString>(QStringLiteral("1.5 Mb/s")));
    EXPECT_EQ(PeripheralReader::speedLabel(20000), std::optional<QString>(QStringLiteral("20 Gb/s")));
}
