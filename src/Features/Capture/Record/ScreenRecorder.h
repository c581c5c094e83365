#pragma once

#include "Features/Capture/CaptureSelector.h"
#include "Platform/ScreenCapture/CaptureStream.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class CountdownOverlay;
class MovieWriter;
class RecorderSink;

/// The one screen recorder: a display, an area of one or a window, with the
/// computer's sound and the microphone, into a QuickTime movie in the save
/// folder. It runs the countdown, the capture stream and its segments (one per
/// stretch between pauses, in a private folder under the user's caches), the
/// clock with its free-space watch, and the finish that joins the segments
/// without re-encoding and delivers the file. A recording that a crash cut
/// short stays recoverable (see `RecordingRecovery`). Main thread only.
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

    /// What the recorder asks of its surroundings. The defaults are the
    /// application's own; tests replace them.
    struct Environment {
        std::function<bool()> screenRecordingAllowed;
        /// Shows the permission guide (microphone: false for screen recording).
        std::function<void(bool microphone, bool failed)> showPermissionGuide;
        std::function<bool(const QString& title, const QString& message, const QString& action)> confirm;
        /// The bytes free for the segments on the volume of `folder`; none when unknown.
        std::function<std::optional<qint64>(const QString& folder)> freeSpace;
        /// Where finished recordings go; `why` (when given) receives why that is not the
        /// folder chosen, where it is not.
        std::function<QString(QString* why)> saveFolder;
        /// Hands a finished recording to the capture output, with what it lacks (sound,
        /// frames) and why it is not in the folder chosen, if anything.
        std::function<void(const QString& path, const std::optional<QString>& app,
                           const std::optional<QString>& shortfall, const std::optional<QString>& elsewhere)>
            deliver;
        /// The name of the last frontmost other application.
        std::function<std::optional<QString>()> frontmostAppName;
        /// Whether the sound server offers any input.
        std::function<bool()> microphoneAvailable;
        /// Puts up the recording controls for `target`, and takes them down; the
        /// capture module connects them to the controls (none until then).
        std::function<void(const RecordTarget& target)> showControls;
        std::function<void()> closeControls;
        /// Offers a recording whose save failed, kept under its record `record`, to be saved
        /// again now (none: it waits for the next start).
        std::function<void(const QString& record)> offerAgain;
        int countdownStepMs = 1000;
        int countdownGapMs = 120;
        int closeGuardMs = 3000;
        int tickMs = 250;
    };

    explicit ScreenRecorder(QObject* parent = nullptr);
    ~ScreenRecorder() override;
    static ScreenRecorder& shared();

    State state() const { return m_state; }
    /// Seconds recorded, pauses excluded; kept after the end until the next start.
    double elapsed() const { return m_elapsed; }
    /// The seconds recorded up to this moment, between the ticks that update `elapsed()`.
    double elapsedNow() const;
    /// Whether the current recording takes the microphone.
    bool hasMicrophone() const { return m_hasMicrophone; }
    /// What is recorded (while not idle).
    const std::optional<RecordTarget>& target() const { return m_target; }

    /// Starts a recording of `target`, after the countdown when the setting asks
    /// for it. Ignored unless idle; without the permission it shows the guide.
    void start(const RecordTarget& target);
    /// Cancels a countdown; while starting, finishes right after the start;
    /// recording or paused, finishes and saves; otherwise nothing.
    void stop();
    /// Pauses a running recording or resumes a paused one.
    void togglePause();
    /// After confirmation, ends the recording and deletes what was recorded.
    void discard();
    /// At termination: lets a save under way end first (waiting at most 8 s); ends an active
    /// recording at once (waiting at most 2 s for the open segment) and moves each segment into
    /// the save folder as its own movie.
    void stopForQuit();

    Environment& environment() { return m_environment; }
    /// The private folder of the segments ("Recording" in the user's caches unless set).
    QString workFolder() const;
    void setWorkFolder(const QString& folder) { m_workFolder = folder; }
    const std::vector<QString>& segments() const { return m_segments; }
    /// Frames the stream or the encoder could not keep, for the current recording.
    qint64 droppedFrames() const;
    /// The running recording's record of its segments; empty when none runs.
    QString runningRecord() const { return m_manifest; }

    /// Joins the segment files (those longer than 0.05 s, in order) without
    /// re-encoding into a movie at `destination`, which is never overwritten
    /// (a name taken meanwhile gets the next free number). Answers the path
    /// written, or the reason ("Nothing was recorded." when no segment counts). Once the movie
    /// is in place, their record `record` and the segments are deleted, when a record is given.
    /// A recording in which nothing counts is deleted by the one who asked, not kept to retry.
    struct JoinResult {
        std::optional<QString> path;
        QString error;
        bool nothingRecorded = false;  ///< every part was too short to keep
    };
    static JoinResult join(const std::vector<QString>& segments, const QString& destination,
                           const QString& record = {});
    /// What the saved movie's message says of its `repeated` frames (of `total`) that show the
    /// one before again because theirs came too late; none for a share no one would notice.
    static std::optional<QString> lateFrames(qint64 repeated, qint64 total);

    /// The stream's pixel size for a display of `points` at `scale`, for an area
    /// or window (at least 32 and even) or a whole screen (at least 2 and even).
    static int pixelLength(double points, double scale, bool wholeScreen);
    /// An area's extent along one axis, from `start` over `length` points of a display
    /// `limit` points long at `scale`: its first point and its length in pixels, at least
    /// 32 and even. An odd length takes in the next pixel where the display has one
    /// (after the area, else before it) and gives up its last one only where it has none,
    /// so an area the pointer dragged to the display's last pixel records that edge too.
    struct Span {
        double start = 0;
        int pixels = 0;
    };
    static Span evenSpan(double start, double length, double limit, double scale);
    /// The frames a second the stream is asked for: the setting when 16 or more, else 15.
    static int streamRate(qint64 setting);

Q_SIGNALS:
    void stateChanged(quillmar::ScreenRecorder::State state);
    void elapsedChanged(double seconds);
    void hasMicrophoneChanged(bool on);

private:
    struct Failure {
        enum class Kind { permission, windowGone, other };
        Kind kind = Kind::other;
        QString message;
    };
    struct Filter {
        Platform::StreamFilter filter;
        int width = 0;
        int height = 0;
        std::optional<QRectF> sourceRect;
    };

    void setState(State state);
    void closeControls() {
        if (m_environment.closeControls) m_environment.closeControls();
    }
    void setElapsed(double seconds);
    void setHasMicrophone(bool on);
    /// Tells at once which of the sound sources asked for the stream could not open.
    void tellMissingSound(const Platform::CaptureStream& stream, bool microphoneWanted, bool systemWanted);
    void runCountdown(const RecordTarget& target);
    void countdownStep(int number);
    void cancelCountdown();
    void begin(const RecordTarget& target);
    /// Makes the stream and starts it; it delivers to no file until the first segment opens.
    void prepareStream(const RecordTarget& target, quint64 generation);
    /// Opens the first segment once the stream runs and the controls are up.
    void beginSegment(quint64 generation);
    /// The first segment's first frame was taken at `firstFrameNs`: the recording runs from then.
    void segmentBegan(qint64 firstFrameNs);
    std::optional<Filter> makeFilter(const RecordTarget& target, Failure* failure) const;
    std::optional<QString> addSegment();
    void closeSegment(std::function<void()> then);
    void pause();
    void resume();
    void endCapture(std::function<void()> then);
    void streamStopped();
    void recordingFailed(const QString& error);
    void finish();
    void startTimer();
    /// Milliseconds to the clock's next tick: just past the next quarter of the time recorded.
    int nextTickMs() const;
    void tick();
    /// What the stream leaves out now: this process's windows at the start, the capture's
    /// chrome as it comes and goes, and our notice while it shows.
    std::vector<quint32> leftOut() const;
    void checkFreeSpace(qint64 minimum, std::function<void(bool)> then);
    void reset();
    /// Tells why the recording ended: one that `began` (its clock ran) stopped, any other
    /// never started.
    void report(const Failure& failure, bool began);
    void takeFinishWaiter();
    void writeManifest();
    /// The record of `segments`, with why saving them failed when it did.
    void writeRecord(const std::vector<QString>& segments, const std::optional<QString>& saveFailure);
    void removeManifest();
    double secondsSince(qint64 startNs) const;

    Environment m_environment;
    State m_state;
    double m_elapsed = 0;
    bool m_hasMicrophone = false;
    struct MissingSound {
        QString what;  ///< "sound", "the microphone", …
        QString why;
    };
    std::optional<MissingSound> m_missingSound;
    std::unique_ptr<Platform::CaptureStream> m_stream;
    std::shared_ptr<MovieWriter> m_output;
    std::shared_ptr<RecorderSink> m_sink;
    std::vector<QString> m_segments;
    std::optional<qint64> m_segmentStarted;  ///< stream clock, nanoseconds
    double m_accumulated = 0;
    QTimer m_timer;
    int m_ticks = 0;
    std::optional<RecordTarget> m_target;
    std::optional<QString> m_app;
    std::function<void()> m_finishWaiter;
    quint64 m_waiterID = 0;  ///< which segment's close `m_finishWaiter` waits for
    QTimer m_countdownTimer;
    QPointer<CountdownOverlay> m_countdown;
    bool m_stopRequested = false;
    /// A stop posted to the main thread that has not run yet.
    bool m_finishQueued = false;
    bool m_streamStarting = false;  ///< the stream's start has not answered yet
    bool m_streamRunning = false;   ///< the stream delivers (to no file before the first segment)
    bool m_controlsShown = false;
    quint64 m_generation = 0;  ///< changes when a discard or reset takes over a start in progress
    QString m_workFolder;
    QString m_manifest;  ///< the current recording's record of its segments
    QSize m_streamSize;
    std::vector<quint32> m_excludedAtStart;  ///< this process's windows the stream leaves out
    QDateTime m_startedAt;
    qint64 m_droppedBefore = 0;
    qint64 m_framesInFiles = 0;   ///< the frames the closed segments' files hold
    qint64 m_framesRepeated = 0;  ///< of those, stand-ins for frame times without a picture
    std::vector<std::shared_ptr<MovieWriter>> m_closing;  ///< segments still being written out
};

}  // namespace quillmar

Q_DECLARE_METATYPE(quillmar::ScreenRecorder::State)
