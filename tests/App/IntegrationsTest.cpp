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
    std::optional<QDateTime> heldAt;
    bool paused = false;

    /// The recording as the island holds it.
    IslandRecording recording() const { return {startedAt.value_or(QDateTime()), stop, heldAt, paused}; }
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
            [this](std::optional<QDateTime> startedAt, std::function<void()> stop,
                   std::optional<QDateTime> heldAt, bool paused) {
                calls.push_back({startedAt, std::move(stop), heldAt, paused});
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

TEST_F(IntegrationsTest, OnlyTheStatesOfARecordingCountAndTheIslandsClockIsTheRecordedTime) {
    EXPECT_TRUE(calls.empty());  // idle at start: nothing to say
    // Seconds recorded as the island counts them from its last report, against the recorder's
    // own count at the same moment (at most a little apart: the report is made on the main queue).
    auto islandLead = [&] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const IslandRecording r = calls.back().recording();
        return r.startedAt.msecsTo(r.heldAt.value_or(now)) / 1000.0 - recorder->elapsedNow();
    };
    auto reported = [&](bool running) {
        return waitUntil([&] {
            return !calls.empty() && calls.back().startedAt && calls.back().heldAt.has_value() != running;
        });
    };

    recorder->start(area());
    ASSERT_TRUE(reach(State::countdown(1)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.empty()) << "the countdown is not a recording";

    // Starting: the island shows the recording with its clock standing at nought, as the
    // controls show no time yet; from the first frame on it counts with the recorder.
    ASSERT_TRUE(reach(State::recording()));
    ASSERT_TRUE(reported(true));
    EXPECT_TRUE(calls.back().stop);
    for (const IslandCall& call : calls)
        if (call.heldAt) {
            EXPECT_EQ(call.recording().seconds(call.heldAt->addSecs(30)), 0) << "starting";
            EXPECT_FALSE(call.paused) << "starting is no pause";
        }
    EXPECT_NEAR(islandLead(), 0, 0.05);
    ASSERT_TRUE(waitUntil([&] { return recorder->elapsedNow() > 0.3; }));

    // Paused: the island's clock stands where the recorder's does.
    recorder->togglePause();
    ASSERT_TRUE(reach(State::paused()));
    ASSERT_TRUE(reported(false));
    const IslandRecording paused = calls.back().recording();
    EXPECT_TRUE(paused.paused) << "the island is told it is paused, not only that its clock stands";
    EXPECT_NEAR(paused.startedAt.msecsTo(*paused.heldAt) / 1000.0, recorder->elapsed(), 0.01);
    EXPECT_EQ(paused.seconds(QDateTime::currentDateTimeUtc().addSecs(60)), qint64(recorder->elapsed()));
    EXPECT_FALSE(paused.msToNextSecond(QDateTime::currentDateTimeUtc()).has_value());

    // Resumed: it goes on from there, not from the wall clock.
    ASSERT_TRUE(waitUntil([&] { return paused.heldAt->msecsTo(QDateTime::currentDateTimeUtc()) > 200; }));
    recorder->togglePause();
    ASSERT_TRUE(reach(State::recording()));
    ASSERT_TRUE(reported(true));
    EXPECT_FALSE(calls.back().paused);
    EXPECT_NEAR(islandLead(), 0, 0.05);
    EXPECT_GT(calls.back().startedAt->msecsTo(QDateTime::currentDateTimeUtc()), 0);
    EXPECT_GT(paused.startedAt.msecsTo(*calls.back().startedAt), 150) << "moved on by the pause";

    // The end reaches the island once; a countdown cancelled later not at all.
    recorder->stop();
    ASSERT_TRUE(reach(State::idle()));
    ASSERT_TRUE(waitUntil([&] { return !calls.back().startedAt; }));
    EXPECT_FALSE(calls.back().stop);
    EXPECT_FALSE(Integrations::wasRecording);
    const size_t ended = calls.size();
    recorder->start(area());
    ASSERT_TRUE(reach(State::countdown(3)));
    recorder->stop();
    ASSERT_TRUE(reach(State::idle()));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.size(), ended);
}

TEST_F(IntegrationsTest, TheIslandsStopActionStopsTheRecorder) {
    recorder->start(area());
    ASSERT_TRUE(reach(State::recording()));
    ASSERT_TRUE(waitUntil([&] { return !calls.empty() && calls.back().startedAt && !calls.back().heldAt; }));
    calls.back().stop();
    ASSERT_TRUE(reach(State::idle()));
    ASSERT_TRUE(waitUntil([&] { return !calls.back().startedAt; }));

    // A stop while starting waits for the recording to begin, then finishes it.
    recorder->start(area());
    ASSERT_TRUE(reach(State::starting()));
    ASSERT_TRUE(waitUntil([&] { return calls.back().startedAt.has_value(); }));
    auto stop = calls.back().stop;
    stop();
    EXPECT_EQ(recorder->state(), State::starting());
    ASSERT_TRUE(reach(State::idle()));

    // Once the recorder is gone, the action does nothing.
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
