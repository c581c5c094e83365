#include "Features/Capture/Record/ScreenRecorder.h"

#include "Core/MainThread.h"

#include <QPointer>

namespace quillmar {

using Kind = ScreenRecorder::State::Kind;

ScreenRecorder::ScreenRecorder(QObject* parent) : QObject(parent) {}

ScreenRecorder& ScreenRecorder::shared() {
    static ScreenRecorder* s = new ScreenRecorder;  // lives as long as the process
    return *s;
}

void ScreenRecorder::setState(State state) {
    if (m_state == state) return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void ScreenRecorder::stop() {
    switch (m_state.kind) {
        case Kind::countdown: reset(); return;
        case Kind::idle:
        case Kind::finishing: return;
        case Kind::starting: m_stopRequested = true; return;
        case Kind::recording:
        case Kind::paused: {
            QPointer<ScreenRecorder> self = this;
            MainThread::post(this, [self] {
                if (self) self->finish();
            });
            return;
        }
    }
}

void ScreenRecorder::finish() {
    // A second request while finishing finds nothing to do.
    if (m_state.kind != Kind::recording && m_state.kind != Kind::paused) return;
    setState(State::finishing());
    Q_EMIT finishRequested();
}

void ScreenRecorder::captureCountdown(int seconds) {
    if (m_state.kind != Kind::idle && m_state.kind != Kind::countdown) return;
    setState(State::countdown(seconds));
}

void ScreenRecorder::captureStarting() {
    if (m_state.kind != Kind::idle && m_state.kind != Kind::countdown) return;
    m_stopRequested = false;
    setState(State::starting());
}

void ScreenRecorder::captureBegan() {
    if (m_state.kind != Kind::starting) return;
    setState(State::recording());
    if (m_stopRequested) finish();
}

void ScreenRecorder::capturePaused() {
    if (m_state.kind == Kind::recording) setState(State::paused());
}

void ScreenRecorder::captureResumed() {
    if (m_state.kind == Kind::paused) setState(State::recording());
}

void ScreenRecorder::captureEnded() { finish(); }

void ScreenRecorder::captureFinished() {
    if (m_state.kind == Kind::finishing) reset();
}

void ScreenRecorder::reset() { setState(State::idle()); }

}  // namespace quillmar
