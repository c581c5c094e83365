#include "App/Integrations.h"
#include "Core/TrackChanges.h"
#include "Features/Capture/Record/ScreenRecorder.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/IslandModule.h"
#include "support/QuillmarTest.h"

using namespace quillmar;
using namespace quillmar::test;
using State = ScreenRecorder::State;

namespace {

struct IslandCall {
    std::optional<QDateTime> startedAt;
    std::function<void()> stop;
};

class IntegrationsTest : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        Integrations::wasRecording = false;
        context = std::make_unique<QObject>();
        recorder = std::make_unique<ScreenRecorder>();
        Integrations::start(
            *recorder,
            [this](std::optional<QDateTime> startedAt, std::function<void()> stop) {
                calls.push_back({startedAt, std::move(stop)});
            },
            context.get());
    }
    void TearDown() override {
        context.reset();
        recorder.reset();
        Integrations::wasRecording = false;
        QuillmarTest::TearDown();
    }
    /// Lets the re-run that a change scheduled happen.
    static void settle() { QCoreApplication::processEvents(); }

    std::unique_ptr<QObject> context;
    std::unique_ptr<ScreenRecorder> recorder;
    std::vector<IslandCall> calls;
};

}  // namespace

TEST_F(IntegrationsTest, OnlyTheStatesOfARecordingCountAndOnlyChangesReachTheIsland) {
    EXPECT_TRUE(calls.empty());  // idle at start: nothing to say
    struct Step {
        const char* what;
        std::function<void()> act;
        State expected;
        size_t callsAfter;
    };
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Step steps[] = {
        {"countdown", [&] { recorder->captureCountdown(3); }, State::countdown(3), 0},
        {"countdown 1", [&] { recorder->captureCountdown(1); }, State::countdown(1), 0},
        {"starting", [&] { recorder->captureStarting(); }, State::starting(), 1},
        {"recording", [&] { recorder->captureBegan(); }, State::recording(), 1},
        {"paused", [&] { recorder->capturePaused(); }, State::paused(), 1},
        {"resumed", [&] { recorder->captureResumed(); }, State::recording(), 1},
        {"finishing", [&] { recorder->captureEnded(); }, State::finishing(), 1},
        {"idle", [&] { recorder->captureFinished(); }, State::idle(), 2},
        {"countdown again", [&] { recorder->captureCountdown(3); }, State::countdown(3), 2},
        {"cancelled", [&] { recorder->stop(); }, State::idle(), 2},
    };
    for (const Step& step : steps) {
        step.act();
        settle();
        EXPECT_EQ(recorder->state(), step.expected) << step.what;
        EXPECT_EQ(calls.size(), step.callsAfter) << step.what;
        EXPECT_EQ(Integrations::wasRecording, step.expected.isActive()) << step.what;
    }
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_TRUE(calls[0].startedAt.has_value());
    EXPECT_GE(*calls[0].startedAt, before);
    EXPECT_TRUE(calls[0].stop);
    EXPECT_FALSE(calls[1].startedAt.has_value());
    EXPECT_FALSE(calls[1].stop);
}

TEST_F(IntegrationsTest, TheIslandsStopActionStopsTheRecorder) {
    recorder->captureStarting();
    recorder->captureBegan();
    settle();
    ASSERT_EQ(calls.size(), 1u);
    calls[0].stop();
    ASSERT_TRUE(waitUntil([&] { return recorder->state() == State::finishing(); }));
    recorder->captureFinished();
    settle();
    EXPECT_EQ(calls.size(), 2u);

    // A stop while starting waits for the recording to begin.
    recorder->captureStarting();
    settle();
    ASSERT_EQ(calls.size(), 3u);
    calls[2].stop();
    EXPECT_EQ(recorder->state(), State::starting());
    recorder->captureBegan();
    EXPECT_EQ(recorder->state(), State::finishing());

    // Once the recorder is gone, the action does nothing.
    auto stop = calls[2].stop;
    recorder.reset();
    stop();
}

TEST_F(IntegrationsTest, TheIslandModuleKeepsTheRecordingInTheHub) {
    int changes = 0;
    QObject::connect(&IslandHub::shared(), &IslandHub::recordingChanged, context.get(), [&] { ++changes; });
    int stops = 0;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    IslandModule::shared().setScreenRecording(at, [&] { ++stops; });
    ASSERT_TRUE(IslandHub::shared().recording().has_value());
    EXPECT_EQ(IslandHub::shared().recording()->startedAt, at);
    IslandHub::shared().recording()->stop();
    EXPECT_EQ(stops, 1);
    IslandModule::shared().setScreenRecording(std::nullopt, {});
    EXPECT_FALSE(IslandHub::shared().recording().has_value());
    IslandModule::shared().setScreenRecording(std::nullopt, {});
    EXPECT_EQ(changes, 3);  // every report is announced
}

TEST(TrackChanges, RunsNowAndOnceMoreAfterEachBurstOfChanges) {
    ScreenRecorder observed;
    QObject context;
    int runs = 0;
    trackChanges([&] { ++runs; }, {ObservedChange(&observed, &ScreenRecorder::stateChanged)}, &context);
    EXPECT_EQ(runs, 1);
    observed.captureStarting();
    observed.captureBegan();
    EXPECT_EQ(runs, 1);  // the re-run comes on the main queue
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 2);  // two changes together: one re-run, armed again
    observed.capturePaused();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 3);  // nothing changed since
}
