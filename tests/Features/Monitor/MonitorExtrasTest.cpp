#include "Features/Monitor/MonitorExtras.h"
#include "Platform/Hardware/SimHardware.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

using namespace quillmar;
using namespace quillmar::Platform;

namespace {

class MonitorExtrasTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        machine().hardware->seedDemo();
        machine().hardware->edit([](SimHardwareState& s) { s.live = false; });
        extras = std::make_unique<MonitorExtras>();
        extras->setSynchronous(true);
        extras->setClock([this] { return now; });
        extras->connect(extras.get(), &MonitorExtras::published, [this] { ++publishes; });
    }
    void TearDown() override {
        extras.reset();
        QuillmarTest::TearDown();
    }
    ExtrasReader::Snapshot snapshot(ExtraMetrics metrics) {
        ExtrasReader::Snapshot s;
        s.metrics = std::move(metrics);
        return s;
    }
    void publishGPU(std::optional<double> device) {
        auto s = snapshot({ExtraMetric::gpu});
        if (device) s.gpu = GPUStats{*device, {}, {}, {}};
        extras->publish(s, now);
    }
    void publishCPU(std::optional<double> hottest) {
        auto s = snapshot({ExtraMetric::sensors});
        s.temperatures = TemperatureSampler::Sample{};
        if (hottest) s.temperatures->groups[SensorGroup::cpu] = {*hottest, *hottest, 1};
        s.sensorsAvailable = hottest.has_value();
        extras->publish(s, now);
    }

    std::unique_ptr<MonitorExtras> extras;
    double now = 1000;
    int publishes = 0;
};

}  // namespace

TEST_F(MonitorExtrasTest, StridesFollowClaimsCadencesAndTheInterval) {
    using M = ExtraMetric;
    using C = SamplingCadence;
    struct Case {
        double interval;
        M metric;
        C cadence;
        double stride;
    };
    for (const Case& c : {Case{2, M::peripherals, C::live, 15}, Case{2, M::peripherals, C::background, 60},
                          Case{2, M::fans, C::background, 5}, Case{2, M::gpu, C::live, 2},
                          Case{8, M::fans, C::background, 8}, Case{8, M::energy, C::background, 10},
                          Case{2, M::sensors, C::background, 15}, Case{2, M::power, C::background, 15}}) {
        MonitorExtras sampler;
        sampler.setSynchronous(true);
        sampler.setInterval(c.interval);
        sampler.claim(QStringLiteral("x"), {c.metric}, c.cadence);
        EXPECT_EQ(sampler.stride(c.metric), c.stride) << MonitorExtras::rawValue(c.metric).toStdString();
        EXPECT_EQ(sampler.timerInterval(), c.stride);
    }

    // The live claim wins over a background one on the same metric.
    extras->claim(QStringLiteral("a"), {M::sensors}, C::background);
    extras->claim(QStringLiteral("b"), {M::sensors}, C::live);
    EXPECT_EQ(extras->stride(M::sensors), 2.0);
    extras->release(QStringLiteral("b"));
    EXPECT_EQ(extras->stride(M::sensors), 15.0);
    EXPECT_EQ(extras->stride(M::gpu), std::nullopt);
}

TEST_F(MonitorExtrasTest, ATimerRunsOnlyWhileAClaimHoldsAMetric) {
    EXPECT_FALSE(extras->hasTimer());
    extras->claim(QStringLiteral("empty"), {}, SamplingCadence::live);
    EXPECT_FALSE(extras->hasTimer());
    EXPECT_EQ(publishes, 0);

    extras->claim(QStringLiteral("card.gpu.1"), {ExtraMetric::gpu}, SamplingCadence::live);
    EXPECT_TRUE(extras->hasTimer());
    EXPECT_EQ(extras->timerInterval(), 2.0);
    EXPECT_EQ(publishes, 1);  // sampled at once
    EXPECT_TRUE(extras->gpuChecked());
    EXPECT_TRUE(extras->gpuInfo());  // the description comes with the first snapshot

    // The same metrics with the other cadence: no sample now.
    extras->claim(QStringLiteral("card.gpu.1"), {ExtraMetric::gpu}, SamplingCadence::background);
    EXPECT_EQ(publishes, 1);
    EXPECT_EQ(extras->timerInterval(), 10.0);

    extras->release(QStringLiteral("unknown"));
    EXPECT_TRUE(extras->hasTimer());
    extras->release(QStringLiteral("card.gpu.1"));
    extras->release(QStringLiteral("empty"));
    EXPECT_FALSE(extras->hasTimer());
    EXPECT_EQ(extras->timerInterval(), 0);
    EXPECT_TRUE(extras->gpuUsage());  // readings outlive the claims

    // A new background claim after idling samples at once: nothing was sampled lately.
    extras->claim(QStringLiteral("alerts"), {ExtraMetric::peripherals}, SamplingCadence::background);
    EXPECT_EQ(publishes, 2);
    EXPECT_TRUE(extras->peripheralsLoaded());
}

TEST_F(MonitorExtrasTest, TicksTakeOnlyWhatIsDue) {
    extras->claim(QStringLiteral("menubar"), {ExtraMetric::gpu}, SamplingCadence::live);
    extras->claim(QStringLiteral("alerts"), {ExtraMetric::peripherals}, SamplingCadence::background);
    EXPECT_EQ(publishes, 2);
    EXPECT_EQ(extras->timerInterval(), 2.0);
    // Peripherals fall due at 85 % of their 60 s stride.
    now += 50;
    extras->tick();
    EXPECT_EQ(extras->peripherals().size(), 2u);
    machine().hardware->edit([](SimHardwareState& s) { s.accessories.clear(); });
    now += 1;
    extras->tick();
    EXPECT_TRUE(extras->peripherals().empty());

    // A graphics sample right after the panel starts to show waits for the quiet time.
    const auto before = extras->gpuHistory().size();
    extras->notePanelWillShow();
    now += 0.8;
    extras->tick();
    EXPECT_EQ(extras->gpuHistory().size(), before);
    now += 0.3;
    extras->tick();
    EXPECT_EQ(extras->gpuHistory().size(), before + 1);

    // refreshPeripherals reads at once while claimed.
    machine().hardware->edit([](SimHardwareState& s) { s.accessories = {{"Pad", "", 50}}; });
    extras->refreshPeripherals();
    EXPECT_EQ(extras->peripherals().size(), 1u);
}

TEST_F(MonitorExtrasTest, GraphicsLoadIsSmoothedAndHeldThroughShortGaps) {
    const double loads[] = {0.5, 0.9, 0.9, 0.1};
    const double shown[] = {0.5, 0.7, 0.9, 0.38};
    for (int i = 0; i < 4; ++i) {
        publishGPU(loads[i]);
        ASSERT_TRUE(extras->gpuUsage());
        EXPECT_NEAR(*extras->gpuUsage(), shown[i], 1e-9);
    }
    publishGPU(-0.2);
    EXPECT_NEAR(*extras->gpuUsage(), 0.65 * 0 + 0.35 * 0.38, 1e-9);

    // Missing once: the held statistics keep feeding the load and its history.
    const auto length = extras->gpuHistory().size();
    publishGPU(std::nullopt);
    EXPECT_TRUE(extras->gpu());
    EXPECT_TRUE(extras->gpuUsage());
    EXPECT_EQ(extras->gpuHistory().size(), length + 1);
    for (int i = 0; i < 3; ++i) publishGPU(std::nullopt);
    EXPECT_FALSE(extras->gpu());
    EXPECT_FALSE(extras->gpuUsage());
    EXPECT_EQ(extras->gpuHistory().size(), length + 3);

    // A load of 1.3 counts as 1.
    publishGPU(1.3);
    EXPECT_EQ(extras->gpuUsage(), 1.0);
    for (int i = 0; i < 70; ++i) publishGPU(0.5);
    EXPECT_EQ(extras->gpuHistory().size(), 60u);
}

TEST_F(MonitorExtrasTest, SensorGroupsAreHeldForTheirWindow) {
    auto publish = [](MonitorExtras& e, std::optional<double> hottest, double at) {
        ExtrasReader::Snapshot s;
        s.metrics = {ExtraMetric::sensors};
        s.temperatures = TemperatureSampler::Sample{};
        if (hottest) s.temperatures->groups[SensorGroup::cpu] = {*hottest, *hottest, 1};
        s.temperatures->groups[SensorGroup::ssd] = {40, 40, 1};
        s.sensorsAvailable = true;
        e.publish(s, at);
    };
    // A live claim at 2 s: the window is 12 s and four misses are tolerated.
    extras->claim(QStringLiteral("live"), {ExtraMetric::sensors}, SamplingCadence::live);
    const size_t start = extras->temperatureHistory().at(SensorGroup::cpu).size();
    publish(*extras, 60, 100);
    for (int miss = 1; miss <= 4; ++miss) {
        publish(*extras, std::nullopt, 100 + 2 * miss);
        EXPECT_TRUE(extras->temperatures().count(SensorGroup::cpu)) << miss;
    }
    EXPECT_EQ(extras->temperatureHistory().at(SensorGroup::cpu).size(), start + 5);
    EXPECT_EQ(extras->temperatureReadAt().at(SensorGroup::cpu), 100);
    publish(*extras, std::nullopt, 110);
    EXPECT_FALSE(extras->temperatures().count(SensorGroup::cpu));
    EXPECT_TRUE(extras->temperatures().count(SensorGroup::ssd));
    EXPECT_FALSE(extras->temperatureHistory().count(SensorGroup::ssd));  // drives get no history

    // A background claim at 15 s: the window is 33 s, so the third miss is too old.
    MonitorExtras slow;
    slow.setSynchronous(true);
    slow.setClock([] { return 900.0; });
    slow.claim(QStringLiteral("alerts"), {ExtraMetric::sensors}, SamplingCadence::background);
    publish(slow, 70, 1000);
    publish(slow, std::nullopt, 1015);
    publish(slow, std::nullopt, 1030);
    EXPECT_TRUE(slow.temperatures().count(SensorGroup::cpu));
    publish(slow, std::nullopt, 1045);
    EXPECT_FALSE(slow.temperatures().count(SensorGroup::cpu));
    EXPECT_EQ(slow.sensorsAvailable(), true);
}

TEST_F(MonitorExtrasTest, FansPowerEnergyAndPeripheralsPublishing) {
    auto fans = snapshot({ExtraMetric::fans});
    fans.fanCount = 2;
    fans.fans = std::vector<FanReading>{{0, 2000, 1000, 5000, {}, {}}, {1, 2100, 1000, 5000, {}, {}}};
    extras->publish(fans, now);
    EXPECT_EQ(extras->fanCount(), 2);
    fans.fans.reset();
    for (int i = 0; i < 3; ++i) extras->publish(fans, now + i);
    EXPECT_EQ(extras->fans().size(), 2u);  // held
    extras->publish(fans, now + 4);
    EXPECT_TRUE(extras->fans().empty());

    auto power = snapshot({ExtraMetric::power});
    power.power = PowerReading{12.5, std::nullopt};
    extras->publish(power, now);
    power.power = PowerReading{};
    extras->publish(power, now);
    EXPECT_EQ(extras->power(), (PowerReading{}));
    EXPECT_EQ(extras->powerHistory(), std::vector<double>{12.5});

    // The first energy snapshot after idling has no list: nothing changes.
    auto energy = snapshot({ExtraMetric::energy});
    extras->publish(energy, now);
    EXPECT_FALSE(extras->energyReady());
    energy.energy = std::vector<EnergyUsage>{};
    extras->publish(energy, now);
    EXPECT_TRUE(extras->energyReady());

    auto peripherals = snapshot({ExtraMetric::peripherals});
    extras->publish(peripherals, now);
    EXPECT_TRUE(extras->peripheralsLoaded());
    EXPECT_TRUE(extras->peripherals().empty());
}

TEST(HeldValueTest, HoldsUpToTheMissLimitAndTheWindow) {
    HeldValue<int> held;
    held.maxMisses = 3;
    held.window = 60;
    EXPECT_EQ(held.update(std::nullopt, 0), std::nullopt);  // nothing to hold yet
    EXPECT_EQ(held.update(5, 10), 5);
    EXPECT_EQ(held.update(std::nullopt, 20), 5);
    EXPECT_EQ(held.update(std::nullopt, 71), std::nullopt);  // older than the window
    EXPECT_EQ(held.update(7, 80), 7);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(held.update(std::nullopt, 81 + i), 7);
    EXPECT_EQ(held.update(std::nullopt, 85), std::nullopt);
}
