#include "Features/Mixer/TapRenderer.h"
#include "MixerFixture.h"

#include <QCoreApplication>

#include <atomic>

namespace quillmar::test {
namespace {

/// A mixer on a clock the test moves, with one adjusted app playing on a tap.
class TapRecoveryTest : public MixerFixture {
protected:
    void SetUp() override {
        MixerFixture::SetUp();
        mixer->setClock([this] { return clock.load(); });
    }
    AudioMixer::App startAdjusted() {
        play(QStringLiteral("com.example.player"), QStringLiteral("Player"), 40);
        startAndWaitFor(1);
        const AudioMixer::App app = appFor(QStringLiteral("com.example.player"));
        mixer->setPosition(0.5, app);
        EXPECT_TRUE(waitUntil([&] { return mixer->active().contains(app.id); }));
        return app;
    }
    /// Moves the clock and waits for the watch timer to tick twice after it.
    void advance(double seconds) {
        clock = clock.load() + seconds;
        const int ticks = mixer->watchTicks();
        ASSERT_TRUE(
            waitUntil([&] { return mixer->watchTicks() >= ticks + 2 || !mixer->isWatchTimerRunning(); }));
        settle();
    }
    /// Silence long enough for the engine to stop its IO cycles.
    void goIdle() {
        audio().setProcessPlaying(40, false);
        ASSERT_TRUE(waitUntil([&] { return mixer->playingApps().empty(); }));
        advance(1.0);
        advance(TapEngine::kIdleAfter + 1);
        ASSERT_TRUE(waitUntil(
            [&] { return settle() && !audio().taps().empty() && !audio().taps().front().running; }));
    }

    std::atomic<double> clock{100.0};
};

TEST_F(TapRecoveryTest, TheIOCyclesRenderTheAppAtItsGain) {
    startAdjusted();
    ASSERT_EQ(audio().taps().size(), 1u);
    EXPECT_GT(audio().runTapCycles(20), 0);
    // 0.5 in at a gain of 0.25 (50 % on the square curve), ramped by the renderer.
    EXPECT_NEAR(audio().taps().front().lastPeak, 0.125f, 0.01f);
}

TEST_F(TapRecoveryTest, AStalledEngineIsRebuiltOnceThenTheAppIsMarkedFailed) {
    const AudioMixer::App app = startAdjusted();
    // Rendering keeps the engine: no rebuild however long it runs.
    for (int i = 0; i < 2; ++i) {
        audio().runTapCycles(4);
        advance(1.0);
    }
    EXPECT_EQ(audio().tapCreates, 1);

    audio().wedgeTaps = true;
    advance(2.0);
    ASSERT_TRUE(waitUntil([&] { return audio().tapCreates == 2 && mixer->active().contains(app.id); }));
    EXPECT_FALSE(mixer->failed().contains(app.id));

    advance(2.0);  // the rebuilt engine stalls too
    ASSERT_TRUE(waitUntil([&] { return mixer->failed().contains(app.id); }));
    ASSERT_TRUE(waitUntil([&] { return settle() && audio().taps().empty(); }));
    EXPECT_TRUE(mixer->active().isEmpty());
    EXPECT_EQ(audio().effectiveGain(40), 1.0f);  // the app plays untouched

    // A change by the user clears the mark and builds again.
    audio().wedgeTaps = false;
    mixer->setPosition(0.6, app);
    ASSERT_TRUE(waitUntil([&] { return mixer->active().contains(app.id); }));
    EXPECT_FALSE(mixer->failed().contains(app.id));
}

TEST_F(TapRecoveryTest, SilentAndIdleAppsAreNeverTakenForStalled) {
    const AudioMixer::App app = startAdjusted();
    audio().wedgeTaps = true;  // nothing renders from here on
    // Eight seconds of silence stop the IO cycles: the engine is idle, never stalled.
    goIdle();
    EXPECT_EQ(audio().tapCreates, 1);
    // Playing again while idle is no stall either: the engine restarts its cycles.
    audio().setProcessPlaying(40, true);
    advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return settle() && audio().taps().front().running; }));
    EXPECT_EQ(audio().tapCreates, 1);
    EXPECT_TRUE(mixer->active().contains(app.id));
}

TEST_F(TapRecoveryTest, AFailedRestartIsRebuiltOnceThenMarkedFailed) {
    const AudioMixer::App app = startAdjusted();
    audio().failTapRestart = true;
    for (int round = 0; round < 2; ++round) {
        goIdle();
        audio().setProcessPlaying(40, true);
        advance(1.0);
        if (round == 0) {
            ASSERT_TRUE(
                waitUntil([&] { return audio().tapCreates == 2 && mixer->active().contains(app.id); }));
            EXPECT_FALSE(mixer->failed().contains(app.id));
        }
    }
    ASSERT_TRUE(waitUntil([&] { return mixer->failed().contains(app.id); }));
    EXPECT_TRUE(mixer->active().isEmpty());
}

TEST_F(TapRecoveryTest, AFormatChangeSilencesTheTapUntilItIsResumedOrRebuilt) {
    const AudioMixer::App app = startAdjusted();
    const QString output = audio().taps().front().outputUID;
    const Platform::TapStreamFormat usual{48000, {2}, 2};

    // A rate changed and back before the check: the same engine plays on.
    audio().setTapFormat(output, {44100, {2}, 2});
    audio().setTapFormat(output, usual);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        audio().runTapCycles(8);
        return audio().taps().front().lastPeak > 0.1f;
    }));
    EXPECT_EQ(audio().tapCreates, 1);

    // A new channel layout rebuilds the tap with the same configuration.
    audio().setTapFormat(output, {48000, {4}, 2});
    ASSERT_TRUE(waitUntil([&] { return settle() && audio().tapCreates == 2 && audio().taps().size() == 1; }));
    EXPECT_TRUE(mixer->active().contains(app.id));

    // A rebuild that fails after a format change is retried once, then marked failed.
    audio().failTaps = Platform::ProcessTapFailure::format;
    audio().setTapFormat(output, {96000, {4}, 2});
    ASSERT_TRUE(waitUntil([&] { return mixer->failed().contains(app.id); }));
    EXPECT_EQ(audio().tapCreates, 4);  // the failed rebuild and its one retry
    ASSERT_TRUE(waitUntil([&] { return settle() && audio().taps().empty(); }));
    EXPECT_FALSE(mixer->consentHint());  // not a first build: says nothing about access
}

}  // namespace
}  // namespace quillmar::test
