#include "Features/Mixer/LevelMeterView.h"
#include "Features/Sound/InputLevelMeter.h"
#include "Platform/Audio/SimAudio.h"
#include "support/QuillmarTest.h"

#include <cmath>

using namespace quillmar;
using namespace quillmar::Platform;

namespace {

/// A float microphone (default input) and one that records integer samples.
class InputLevelMeterTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        auto mic = SimAudioDevice::make(1, "mic", "Mic", AudioTransport::usb, 0, 1, false, std::nullopt);
        auto ints =
            SimAudioDevice::make(2, "ints", "Old Mic", AudioTransport::usb, 0, 1, false, std::nullopt);
        ints.floatInput = false;
        machine().audio->setDevices({mic, ints});
        machine().audio->setDefaultInput(1);
        meter.setClock([this] { return now; });
    }
    bool measuring() {
        return test::waitUntil([&] { return machine().audio->openMeters() == 1 && meter.isMeasuring(); });
    }
    void tick(float peak) {
        machine().audio->record(1, {0.0f, peak, -peak / 2});
        meter.sample();
        now += 1.0 / 30;
    }
    InputLevelMeter meter;
    double now = 50;
};

TEST(InputLevelMeterScaleTest, PeaksMapLinearlyInDecibels) {
    for (auto [peak, target] : std::vector<std::pair<float, double>>{
             {1.0f, 1.0}, {0.01f, 1.0 / 3}, {0.001f, 0.0}, {0.0001f, 0.0}, {0.0f, 0.0}, {2.0f, 1.0}})
        EXPECT_NEAR(InputLevelMeter::target(peak), target, 1e-6) << peak;

    PeakHolder holder;
    const float loud[] = {0.2f, -0.7f, 0.1f};
    const float bad[] = {0.9f, NAN};
    holder.absorb(loud, 3);
    holder.absorb(bad, 2);  // a call with NaN is ignored whole
    EXPECT_FLOAT_EQ(holder.take(), 0.7f);
    EXPECT_EQ(holder.take(), 0.0f);
}

TEST_F(InputLevelMeterTest, LevelRisesAtOnceFallsSmoothlyAndThePeakHoldsASecond) {
    meter.start();
    ASSERT_TRUE(measuring());
    tick(1.0f);
    EXPECT_EQ(meter.level(), 1.0);
    EXPECT_EQ(meter.peakHold(), 1.0);
    tick(0.0f);
    EXPECT_NEAR(meter.level(), 0.86, 1e-9);
    EXPECT_EQ(meter.peakHold(), 1.0);
    while (now < 50.95) tick(0.0f);  // held for a second
    EXPECT_EQ(meter.peakHold(), 1.0);
    now = 51.5;
    tick(0.0f);
    tick(0.0f);
    EXPECT_NEAR(meter.peakHold(), 0.96, 1e-9);
    for (int i = 0; i < 60; ++i) tick(0.01f);  // steady -40 dBFS
    EXPECT_NEAR(meter.level(), 1.0 / 3, 1e-3);
    EXPECT_GE(meter.peakHold(), meter.level());

    meter.stop();
    EXPECT_EQ(meter.level(), 0.0);
    EXPECT_FALSE(meter.isRunning());
    EXPECT_TRUE(test::waitUntil([&] { return machine().audio->openMeters() == 0; }));
}

TEST_F(InputLevelMeterTest, IntegerInputIsUnavailableAndAStopOvertakesTheOpening) {
    machine().audio->setDefaultInput(2);
    meter.start();
    ASSERT_TRUE(test::waitUntil([&] { return meter.isUnavailable(); }));
    EXPECT_TRUE(meter.isRunning());
    tick(1.0f);
    EXPECT_EQ(meter.level(), 0.0);
    meter.stop();

    machine().audio->setDefaultInput(1);
    meter.start();
    meter.stop();  // before the opening came back: it is closed, never published
    meter.drain();
    EXPECT_TRUE(test::waitUntil([&] { return machine().audio->openMeters() == 0; }));
    EXPECT_FALSE(meter.isRunning());
}

TEST(LevelMeterViewTest, CapsulesLightUpToTheLevelAndAtThePeak) {
    struct Case {
        double level, peak;
        bool muted;
        std::vector<int> lit;
    };
    auto range = [](int from, int to) {
        std::vector<int> v;
        for (int i = from; i <= to; ++i) v.push_back(i);
        return v;
    };
    std::vector<int> halfWithPeak = range(0, 5);
    halfWithPeak.push_back(12);
    for (const Case& c :
         {Case{0.5, 0, false, range(0, 11)}, Case{0.25, 0.5, false, halfWithPeak}, Case{0, 0.03, false, {}},
          Case{0, 1.0, false, {}}, Case{1, 1, false, range(0, 23)}, Case{1, 1, true, {}}}) {
        std::vector<int> lit;
        for (int i = 0; i < 24; ++i) {
            if (LevelMeterView::isLit(i, 24, c.level, c.peak, c.muted)) lit.push_back(i);
        }
        EXPECT_EQ(lit, c.lit) << c.level << " " << c.peak;
    }
    for (auto [i, role] :
         std::vector<std::pair<int, int>>{{0, 0}, {18, 0}, {19, 1}, {21, 1}, {22, 2}, {23, 2}})
        EXPECT_EQ(LevelMeterView::colorRole(i, 24), role) << i;
}

}  // namespace
