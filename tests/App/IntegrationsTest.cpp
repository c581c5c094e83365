#include "App/Integrations.h"
#include "Core/TrackChanges.h"
#include "Features/Capture/CaptureSettings.h"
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

/// A recorder on the simulated screen that records into a private folder and
/// delivers nowhere, with a short countdown.
void prepare(ScreenRecorder& recorder, const QString& folder) {
    CaptureSettings::shared().recordCountdown.set(true);
    CaptureSettings::shared().playSound.set(false);
    recorder.setWorkFolder(folder + QStringLiteral("/work"));
    ScreenRecorder::Environment& e = recorder.environment();
    e.screenRecordingAllowed = [] { return true; };
    e.showPermissionGuide = [](bool, bool) {};
    e.confirm = [](const QString&, const QString&, const QString&) { return true; };
    e.freeSpace = [](const QString&) { return std::optional<qint64>(); };
    e.saveFolder = [folder](QString*) { return folder + QStringLiteral("/saved"); };
    e.deliver = [](const QString&, const std::optional<QString>&, const std::optional<QString>&,
                   const std::optional<QString>&) {};
    e.frontmostAppName = [] { return std::optional<QString>(); };
    e.microphoneAvailable = [] { return false; };
    e.countdownStepMs = 20;
    e.countdownGapMs = 5;
}

RecordTarget area() { return RecordTarget::area(1, QRectF(0, 0, 96, 64)); }

class IntegrationsTest : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        Integrations::wasRecording = false;
        context = std::make_unique<QObject>();
        recorder = std::make_unique<ScreenRecorder>();
        prepare(*recorder, root());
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
    bool reach(State state) {
        return waitUntil([&] { return recorder->state() == state; }, 10000);
    }

    std::unique_ptr<QObject> context;
    std::unique_ptr<ScreenRecorder> recorder;
    std::vector<IslandCall> calls;
};

}  // namespace

TEST_F(IntegrationsTest, OnlyTheStatesOfARecordingCountAndOnlyChangesReachTheIsland) {
    EXPECT_TRUE(calls.empty());  // idle at start: nothing to say
    const QDateTime before = QDateTime::currentDateTimeUtc();
    struct Step {
        const char* what;
        std::function<void()> act;
        State expected;
        size_t callsAfter;
    };
    const Step steps[] = {
        {"countdown", [&] { recorder->start(area()); }, State::countdown(3), 0},
        {"countdown 1", [] {}, State::countdown(1), 0},
        {"starting", [] {}, State::starting(), 1},
        {"recording", [] {}, State::recording(), 1},
        {"paused", [&] { recorder->togglePause(); }, State::paused(), 1},
        {"resumed", [&] { recorder->togglePause(); }, State::recording(), 1},
        {"idle", [&] { recorder->stop(); }, State::idle(), 2},
        {"countdown again", [&] { recorder->start(area()); }, State::countdown(3), 2},
        {"cancelled", [&] { recorder->stop(); }, State::idle(), 2},
    };
    for (const Step& step : steps) {
        step.act();
        ASSERT_TRUE(reach(step.expected)) << step.what;
        QCoreApplication::processEvents();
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
    recorder->start(area());
    ASSERT_TRUE(reach(State::recording()));
    QCoreApplication::processEvents();
    ASSERT_EQ(calls.size(), 1u);
    calls[0].stop();
    ASSERT_TRUE(reach(State::idle()));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.size(), 2u);

    // A stop while starting waits for the recording to begin, then finishes it.
    recorder->start(area());
    ASSERT_TRUE(reach(State::starting()));
    QCoreApplication::processEvents();
    ASSERT_EQ(calls.size(), 3u);
    calls[2].stop();
    EXPECT_EQ(recorder->state(), State::starting());
    ASSERT_TRUE(reach(State::idle()));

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

TEST_F(IntegrationsTest, TrackChangesRunsNowAndOnceMoreAfterEachBurstOfChanges) {
    ScreenRecorder observed;
    prepare(observed, root());
    observed.environment().countdownStepMs = 60000;  // the countdown holds still
    QObject watcher;
    int runs = 0;
    trackChanges([&] { ++runs; }, {ObservedChange(&observed, &ScreenRecorder::stateChanged)}, &watcher);
    EXPECT_EQ(runs, 1);
    observed.start(area());  // countdown(3)
    observed.stop();         // idle
    EXPECT_EQ(runs, 1);      // the re-run comes on the main queue
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 2);  // two changes together: one re-run, armed again
    observed.start(area());
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 3);  // nothing changed since
}
