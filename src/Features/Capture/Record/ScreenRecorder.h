#pragma once

#include <QMetaType>
#include <QObject>

namespace quillmar {

/// The one screen recorder. This holds where a recording stands and what a
/// stop means in each state; the capture stream that produces the frames and
/// the file reports its progress through the `capture…` calls below.
/// Main thread only.
class ScreenRecorder : public QObject {
    Q_OBJECT
public:
    /// Where the recorder stands. Compared by value: two countdown states are
    /// equal only with the same number.
    struct State {
        enum class Kind { countdown, idle, starting, recording, paused, finishing };
        Kind kind = Kind::idle;
        /// The number the countdown shows (3, 2 or 1); 0 in every other state.
        int seconds = 0;

        static State countdown(int seconds) { return {Kind::countdown, seconds}; }
        static State idle() { return {Kind::idle, 0}; }
        static State starting() { return {Kind::starting, 0}; }
        static State recording() { return {Kind::recording, 0}; }
        static State paused() { return {Kind::paused, 0}; }
        static State finishing() { return {Kind::finishing, 0}; }

        /// A recording exists from its start until its file is produced; the
        /// countdown before it and idle do not count.
        bool isActive() const {
            return kind == Kind::starting || kind == Kind::recording || kind == Kind::paused ||
                   kind == Kind::finishing;
        }
        bool operator==(const State&) const = default;
    };

    explicit ScreenRecorder(QObject* parent = nullptr);
    static ScreenRecorder& shared();

    State state() const { return m_state; }
    /// Whether a stop arrived while the recording was still starting.
    bool stopRequested() const { return m_stopRequested; }

    /// Ends what is going on: a countdown is cancelled; a stop while starting
    /// is kept and applied as soon as the recording has begun; a recording,
    /// running or paused, goes on to be finished (on the next turn of the main
    /// queue); idle or already finishing, nothing happens.
    void stop();

    // --- reports of the countdown and the capture stream ---

    /// The countdown shows `seconds`.
    void captureCountdown(int seconds);
    /// The capture is being prepared (from idle or the end of a countdown).
    void captureStarting();
    /// Frames are being written; a stop that came while starting finishes the
    /// recording right away.
    void captureBegan();
    /// The open segment closed for a pause, or a new one opened on resuming.
    void capturePaused();
    void captureResumed();
    /// The capture ended by itself (the stream stopped, the disk filled up):
    /// the recording made so far is finished.
    void captureEnded();
    /// The file was delivered or could not be made: back to idle.
    void captureFinished();

    /// Back to idle from anywhere, without finishing anything.
    void reset();

Q_SIGNALS:
    void stateChanged(quillmar::ScreenRecorder::State state);
    /// The recording moved to finishing: the stream closes its segment and
    /// produces the file, then reports `captureFinished()`.
    void finishRequested();

private:
    void setState(State state);
    /// Recording or paused: on to finishing; any other state: nothing.
    void finish();

    State m_state;
    bool m_stopRequested = false;
};

}  // namespace quillmar

Q_DECLARE_METATYPE(quillmar::ScreenRecorder::State)
