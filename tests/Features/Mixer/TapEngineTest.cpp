#include "Features/Mixer/TapEngine.h"
#include "Features/Mixer/TapRenderer.h"
#include "Platform/Audio/SimAudio.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>

#include <atomic>

namespace quillmar::test {
namespace {

using Platform::AudioStreamFormat;
using Platform::ProcessTapFailure;
using Platform::TapMuteBehavior;

/// One app (process object 40) playing on the built-in speakers of the demo machine.
class TapEngineTest : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        audio().seedDemo();
        Platform::SimAudioProcess p{40, 4000, QStringLiteral("com.example.player"), true};
        p.outputDevices = std::vector<uint32_t>{41};
        audio().setProcesses({p});
        QCoreApplication::processEvents();
    }
    Platform::SimAudioState& audio() { return *machine().audio; }
    std::shared_ptr<Platform::Audio> hal() { return Platform::services().audio; }
    TapEngine::Result make(std::function<void()> onResumeFailure = {},
                           std::function<void()> onFormatChange = {}) {
        // The checks are the test's own: the engine's timer stays out of the way.
        return TapEngine::make(
            hal(), {{40}, QStringLiteral("builtin-speakers")}, 0.5f, std::move(onResumeFailure),
            std::move(onFormatChange), [this] { return clock.load(); }, std::chrono::hours(1));
    }
    std::shared_ptr<TapEngine> engine(std::function<void()> onResumeFailure = {},
                                      std::function<void()> onFormatChange = {}) {
        auto result = make(std::move(onResumeFailure), std::move(onFormatChange));
        auto* e = std::get_if<std::shared_ptr<TapEngine>>(&result);
        EXPECT_TRUE(e);
        return e ? *e : nullptr;
    }
    /// Nothing of any tap is left on the system, and no listener of one.
    void expectNothingLeft(int listenersBefore) {
        EXPECT_TRUE(audio().taps().empty());
        EXPECT_EQ(audio().aggregateCount(), 0);
        EXPECT_EQ(audio().ioProcCount(), 0);
        EXPECT_EQ(audio().listenerCount(), listenersBefore);
    }
    std::atomic<double> clock{100.0};
};

TEST_F(TapEngineTest, TheBuildRunsItsStepsInOrderAndUndoesWhatItBuiltOnEachFailure) {
    const QStringList built = {"createTap", "createAggregate", "createIOProc", "start"};
    struct Case {
        ProcessTapFailure step;
        QStringList calls;
    };
    const Case cases[] = {
        {ProcessTapFailure::tap, {"createTap"}},
        {ProcessTapFailure::format, {"createTap", "destroyTap"}},
        {ProcessTapFailure::aggregate, {"createTap", "createAggregate", "destroyTap"}},
        {ProcessTapFailure::deviceInfo, {"createTap", "createAggregate", "destroyAggregate", "destroyTap"}},
        {ProcessTapFailure::listeners, {"createTap", "createAggregate", "destroyAggregate", "destroyTap"}},
        {ProcessTapFailure::ioProc,
         {"createTap", "createAggregate", "createIOProc", "destroyAggregate", "destroyTap"}},
        {ProcessTapFailure::start,
         {"createTap", "createAggregate", "createIOProc", "start", "stop", "destroyIOProc",
          "destroyAggregate", "destroyTap"}},
    };
    const int listeners = audio().listenerCount();
    for (const Case& c : cases) {
        audio().tapCalls.clear();
        audio().failTaps = c.step;
        const TapEngine::Result result = make();
        const auto* failure = std::get_if<TapEngine::Failure>(&result);
        ASSERT_TRUE(failure) << int(c.step);
        EXPECT_EQ(failure->kind, c.step);
        // Refused calls carry their status; steps that read nothing carry 0.
        const bool called = c.step == ProcessTapFailure::tap || c.step == ProcessTapFailure::aggregate ||
                            c.step == ProcessTapFailure::ioProc || c.step == ProcessTapFailure::start;
        EXPECT_EQ(failure->status != 0, called) << int(c.step);
        EXPECT_EQ(audio().tapCalls, c.calls) << int(c.step);
        expectNothingLeft(listeners);
    }

    audio().failTaps.reset();
    audio().tapCalls.clear();
    auto e = engine();
    ASSERT_TRUE(e);
    EXPECT_EQ(audio().tapCalls, built);
    const auto taps = audio().taps();
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps.front().processes, std::vector<uint32_t>{40});
    EXPECT_EQ(taps.front().outputUID, u"builtin-speakers");
    EXPECT_EQ(taps.front().muteBehavior, TapMuteBehavior::mutedWhenTapped);
    EXPECT_TRUE(taps.front().running);
    EXPECT_TRUE(e->hasIOCycles());
    EXPECT_EQ(e->sampleRate(), 48000);
    e->destroy();
    expectNothingLeft(listeners);

    // An output that does not exist is refused by the aggregate step.
    auto missing = TapEngine::make(hal(), {{40}, QStringLiteral("gone")}, 1.0f);
    ASSERT_TRUE(std::holds_alternative<TapEngine::Failure>(missing));
    EXPECT_EQ(std::get<TapEngine::Failure>(missing).kind, ProcessTapFailure::aggregate);
    expectNothingLeft(listeners);
}

TEST_F(TapEngineTest, OnlyNativeFloatTapFormatsOfOneToEightChannelsAreRendered) {
    auto withFlags = [](uint32_t flags) {
        AudioStreamFormat f = AudioStreamFormat::floats(48000, 2);
        f.flags = flags;
        return f;
    };
    AudioStreamFormat sixteenBit = AudioStreamFormat::floats(48000, 2);
    sixteenBit.flags = 0xC;
    sixteenBit.bitsPerChannel = 16;
    struct Case {
        AudioStreamFormat format;
        bool accepted;
    };
    const Case cases[] = {
        {AudioStreamFormat::floats(48000, 2), true},
        {AudioStreamFormat::floats(44100, 8), true},
        {withFlags(AudioStreamFormat::flagFloat | AudioStreamFormat::flagNonInterleaved), true},
        {sixteenBit, false},
        {withFlags(AudioStreamFormat::flagFloat | AudioStreamFormat::flagBigEndian), false},
        {AudioStreamFormat::floats(48000, 9), false},
        {AudioStreamFormat::floats(48000, 0), false},
        {AudioStreamFormat::floats(0, 2), false},
    };
    const int listeners = audio().listenerCount();
    for (const Case& c : cases) {
        audio().tapFormatOverride = c.format;
        TapEngine::Result result = make();
        if (auto* e = std::get_if<std::shared_ptr<TapEngine>>(&result)) {
            EXPECT_TRUE(c.accepted) << c.format.channelsPerFrame << " " << c.format.flags;
            (*e)->destroy();
        } else {
            EXPECT_FALSE(c.accepted) << c.format.channelsPerFrame << " " << c.format.flags;
            EXPECT_EQ(std::get<TapEngine::Failure>(result).kind, ProcessTapFailure::format);
        }
        expectNothingLeft(listeners);
    }
}

TEST_F(TapEngineTest, TheLevelCorrectionIsHalfTheWidthOfTheStreamThatCarriesTheStereoPair) {
    using namespace Platform::AudioTransport;
    auto device = [](uint32_t id, const char* uid, std::vector<int> streams,
                     std::optional<std::vector<uint32_t>> stereo = std::nullopt) {
        auto d = Platform::SimAudioDevice::make(id, QString::fromLatin1(uid), QString::fromLatin1(uid), usb,
                                                2, 0, false, 0.5f);
        d.outputStreams = std::move(streams);
        d.preferredStereo = std::move(stereo);
        return d;
    };
    auto group = [](uint32_t id, const char* uid, QStringList subs) {
        auto d = Platform::SimAudioDevice::make(id, QString::fromLatin1(uid), QString::fromLatin1(uid),
                                                Platform::AudioTransport::aggregate, 2, 0, false, 0.5f);
        d.subDevices = std::move(subs);
        return d;
    };
    audio().setDevices({
        device(1, "stereo", {2}),
        device(2, "six", {6}),
        device(3, "twelve", {12}),
        device(4, "split", {2, 4}, std::vector<uint32_t>{3, 4}),  // the pair lies in the second stream
        device(5, "zero-left", {4, 2}, std::vector<uint32_t>{0, 1}),
        device(6, "beyond", {2}, std::vector<uint32_t>{7, 8}),  // no stream holds channel 7
        group(10, "agg-inner", {"six"}),
        group(11, "agg-outer", {"agg-inner"}),
        group(12, "agg-unknown", {"nowhere"}),
        group(13, "agg-3", {"agg-outer"}),
        group(14, "agg-4", {"agg-3"}),
    });
    struct Case {
        std::optional<std::vector<uint32_t>> devices;
        float correction;
    };
    const Case cases[] = {
        {std::vector<uint32_t>{1}, 1},
        {std::vector<uint32_t>{2}, 3},
        {std::vector<uint32_t>{3}, 4},
        {std::vector<uint32_t>{4}, 2},
        {std::vector<uint32_t>{5}, 2},
        {std::vector<uint32_t>{6}, 1},
        {std::vector<uint32_t>{2, 3}, 3},  // the smallest factor wins
        {std::vector<uint32_t>{11}, 3},    // measured through two nested aggregates
        {std::vector<uint32_t>{14}, 1},    // a fourth level stays itself: its own stereo stream
        {std::vector<uint32_t>{12}, 1},    // an aggregate of nothing known contributes nothing
        {std::vector<uint32_t>{12, 2}, 3},
        {std::vector<uint32_t>{0, 99}, 1},  // no id, an unknown device
        {std::nullopt, 1},                  // unreadable
    };
    for (const Case& c : cases) {
        audio().setProcessOutputDevices(40, c.devices);
        EXPECT_FLOAT_EQ(TapEngine::measureCorrection(*hal(), {40}), c.correction)
            << (c.devices && !c.devices->empty() ? c.devices->front() : 0);
    }
    EXPECT_FLOAT_EQ(TapEngine::measureCorrection(*hal(), {}), 1);

    // The engine starts with the correction and follows its app to another device.
    audio().setDevices(
        {device(41, "builtin-speakers", {2}), device(2, "six", {6}), device(3, "twelve", {12})});
    audio().setProcessOutputDevices(40, std::vector<uint32_t>{2});
    auto e = engine();
    ASSERT_TRUE(e);
    EXPECT_FLOAT_EQ(e->renderer().correction(), 3);
    audio().setProcessOutputDevices(40, std::vector<uint32_t>{3});
    EXPECT_TRUE(waitUntil([&] { return e->renderer().correction() == 4; }));
    e->destroy();
}

TEST_F(TapEngineTest, ASilentAppIdlesWithItsTapMutedAndPlaysAgainThroughIt) {
    int resumeFailures = 0;
    auto e = engine([&] { ++resumeFailures; });
    ASSERT_TRUE(e);
    auto tap = [&] { return audio().taps().front(); };
    audio().setProcessPlaying(40, false);
    e->checkActivity();  // silence first seen at 100
    clock = 107.9;
    e->checkActivity();
    EXPECT_TRUE(tap().running);
    clock = 108.0;
    e->checkActivity();
    EXPECT_FALSE(tap().running);
    EXPECT_TRUE(e->isIdle());
    EXPECT_EQ(tap().muteWrites, std::vector<TapMuteBehavior>{TapMuteBehavior::muted});

    audio().setProcessPlaying(40, true);
    e->checkActivity();
    EXPECT_TRUE(tap().running);
    EXPECT_EQ(tap().muteBehavior, TapMuteBehavior::mutedWhenTapped);
    EXPECT_EQ(resumeFailures, 0);

    // A restart that fails hands the app its direct output and says so, once per attempt.
    audio().setProcessPlaying(40, false);
    clock = 200;
    e->checkActivity();
    clock = 210;
    e->checkActivity();
    audio().failTapRestart = true;
    audio().setProcessPlaying(40, true);
    e->checkActivity();
    e->checkActivity();
    EXPECT_EQ(resumeFailures, 2);
    EXPECT_FALSE(tap().running);
    EXPECT_TRUE(e->isIdle());
    EXPECT_EQ(tap().muteBehavior, TapMuteBehavior::mutedWhenTapped);

    // A refused description write stops every later mute change; starting and stopping go on.
    audio().failTapRestart = false;
    e->checkActivity();
    ASSERT_TRUE(tap().running);
    audio().failTapDescriptionWrites = true;
    audio().setProcessPlaying(40, false);
    clock = 300;
    e->checkActivity();
    clock = 310;
    e->checkActivity();
    EXPECT_FALSE(tap().running);
    audio().failTapDescriptionWrites = false;
    const size_t writes = tap().muteWrites.size();
    audio().setProcessPlaying(40, true);
    e->checkActivity();
    EXPECT_TRUE(tap().running);
    EXPECT_EQ(tap().muteWrites.size(), writes);
    e->destroy();
}

TEST_F(TapEngineTest, StoppingAnIdleEngineLetsItsAppPlayAndDestroyingTwiceDoesNothingMore) {
    const int listeners = audio().listenerCount();
    auto e = engine();
    ASSERT_TRUE(e);
    EXPECT_GT(audio().listenerCount(), listeners);
    audio().setProcessPlaying(40, false);
    e->checkActivity();
    clock = 120;
    e->checkActivity();
    ASSERT_TRUE(e->isIdle());
    e->stop();
    EXPECT_EQ(audio().taps().front().muteBehavior, TapMuteBehavior::mutedWhenTapped);
    EXPECT_FALSE(e->isIdle());
    const size_t writes = audio().taps().front().muteWrites.size();
    e->stop();
    EXPECT_EQ(audio().taps().front().muteWrites.size(), writes);
    // Stopped, the engine no longer reacts to its app.
    audio().setProcessPlaying(40, true);
    e->checkActivity();
    EXPECT_FALSE(audio().taps().front().running);

    audio().tapCalls.clear();
    e->destroy();
    EXPECT_EQ(audio().tapCalls, (QStringList{"destroyIOProc", "destroyAggregate", "destroyTap"}));
    expectNothingLeft(listeners);
    e->destroy();
    EXPECT_EQ(audio().tapCalls.size(), 3);
}

TEST_F(TapEngineTest, TheEnginesOwnTimerIdlesASilentApp) {
    audio().setProcessPlaying(40, false);
    QCoreApplication::processEvents();
    // Every check sees ten seconds more: the second timer tick finds 8 s of silence.
    std::atomic<int> checks{0};
    auto result = TapEngine::make(hal(), {{40}, QStringLiteral("builtin-speakers")}, 1.0f, {}, {},
                                  [&] { return 100.0 + 10.0 * checks++; });
    auto e = std::get<std::shared_ptr<TapEngine>>(result);
    EXPECT_TRUE(waitUntil([&] { return e->isIdle(); }));
    EXPECT_FALSE(audio().taps().front().running);
    e->destroy();
}

TEST_F(TapEngineTest, AFormatChangeSilencesTheRendererAndIsReported) {
    std::atomic<int> changes{0};
    auto e = engine({}, [&] { ++changes; });
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->formatUnchanged());
    audio().setTapFormat(QStringLiteral("builtin-speakers"), {44100, {2}, 2});
    ASSERT_TRUE(waitUntil([&] { return changes.load() > 0; }));
    EXPECT_TRUE(e->renderer().isSuspended());
    EXPECT_FALSE(e->formatUnchanged());
    audio().setTapFormat(QStringLiteral("builtin-speakers"), {48000, {2}, 2});
    EXPECT_TRUE(e->formatUnchanged());
    audio().setTapFormat(QStringLiteral("builtin-speakers"), {48000, {4}, 2});
    EXPECT_FALSE(e->formatUnchanged());
    e->destroy();
}

}  // namespace
}  // namespace quillmar::test
