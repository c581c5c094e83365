#include "Features/Capture/Record/ScreenRecorder.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

using namespace quillmar;
using State = ScreenRecorder::State;

namespace {

class ScreenRecorderTest : public test::QuillmarTest {
protected:
    /// Drives a fresh recorder into `state` the way the countdown and the stream report.
    void bringTo(const State& state) {
        switch (state.kind) {
            case State::Kind::idle: return;
            case State::Kind::countdown: recorder.captureCountdown(state.seconds); return;
            case State::Kind::starting: recorder.captureStarting(); return;
            case State::Kind::recording:
                recorder.captureStarting();
                recorder.captureBegan();
                return;
            case State::Kind::paused:
                bringTo(State::recording());
                recorder.capturePaused();
                return;
            case State::Kind::finishing:
                bringTo(State::recording());
                recorder.captureEnded();
                return;
        }
    }
    ScreenRecorder recorder;
};

}  // namespace

TEST_F(ScreenRecorderTest, StopDoesWhatEachStateCallsFor) {
    struct Case {
        State from;
        State after;
        bool finishes;
    };
    const Case cases[] = {
        {State::idle(), State::idle(), false},           {State::countdown(2), State::idle(), false},
        {State::starting(), State::starting(), false},  // kept for later
        {State::recording(), State::finishing(), true},  {State::paused(), State::finishing(), true},
        {State::finishing(), State::finishing(), false},
    };
    for (const Case& c : cases) {
        recorder.reset();
        bringTo(c.from);
        ASSERT_EQ(recorder.state(), c.from);
        QSignalSpy finishes(&recorder, &ScreenRecorder::finishRequested);
        recorder.stop();
        QCoreApplication::processEvents();  // the finish runs on the next turn
        EXPECT_EQ(recorder.state(), c.after) << int(c.from.kind);
        EXPECT_EQ(finishes.count(), c.finishes ? 1 : 0) << int(c.from.kind);
    }
}

TEST_F(ScreenRecorderTest, AStopWhileStartingFinishesOnceRecordingBegins) {
    QSignalSpy states(&recorder, &ScreenRecorder::stateChanged);
    QSignalSpy finishes(&recorder, &ScreenRecorder::finishRequested);
    recorder.captureStarting();
    recorder.stop();
    recorder.stop();
    EXPECT_TRUE(recorder.stopRequested());
    EXPECT_EQ(recorder.state(), State::starting());
    recorder.captureBegan();
    EXPECT_EQ(recorder.state(), State::finishing());
    EXPECT_EQ(finishes.count(), 1);
    recorder.stop();  // already finishing
    QCoreApplication::processEvents();
    EXPECT_EQ(finishes.count(), 1);
    recorder.captureFinished();
    EXPECT_EQ(recorder.state(), State::idle());

    std::vector<State> seen;
    for (const auto& args : states) seen.push_back(args[0].value<State>());
    EXPECT_EQ(seen, (std::vector{State::starting(), State::recording(), State::finishing(), State::idle()}));

    // The next recording starts without the old request.
    recorder.captureStarting();
    EXPECT_FALSE(recorder.stopRequested());
    recorder.captureBegan();
    EXPECT_EQ(recorder.state(), State::recording());
}

TEST_F(ScreenRecorderTest, ReportsOutOfTurnChangeNothing) {
    QSignalSpy states(&recorder, &ScreenRecorder::stateChanged);
    recorder.captureBegan();     // never started
    recorder.capturePaused();    // not recording
    recorder.captureResumed();   // not paused
    recorder.captureFinished();  // not finishing
    recorder.captureEnded();     // nothing to finish
    EXPECT_EQ(states.count(), 0);

    recorder.captureCountdown(3);
    recorder.captureCountdown(2);
    recorder.captureCountdown(2);
    EXPECT_EQ(states.count(), 2);  // 3, then 2; the same number again is no change
    EXPECT_NE(State::countdown(3), State::countdown(2));

    bringTo(State::recording());
    recorder.captureCountdown(1);  // a running recording is not interrupted by a stray countdown
    recorder.captureStarting();
    EXPECT_EQ(recorder.state(), State::recording());
    recorder.capturePaused();
    recorder.captureResumed();
    EXPECT_EQ(recorder.state(), State::recording());
}
