#pragma once

#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar::Platform {

/// What a capture stream shows: one display (all of it or a rectangle of it,
/// see `StreamConfiguration::sourceRect`) or one window on its own.
struct StreamFilter {
    enum class Kind { display, window };
    Kind kind = Kind::display;
    quint32 displayID = 0;  ///< display
    quint32 windowID = 0;   ///< window
    /// This process's windows that never show in the frames (its capture chrome).
    std::vector<quint32> excludedWindows;
};

/// How a stream captures. Sizes are pixels of the delivered frames.
struct StreamConfiguration {
    int width = 0;
    int height = 0;
    /// Points from the display's top-left corner (display filters only).
    std::optional<QRectF> sourceRect;
    int framesPerSecond = 60;  ///< the most frames a second
    bool showsCursor = true;
    bool showsMouseClicks = true;
    int queueDepth = 6;  ///< frames that may wait for the receiver before new ones are dropped
    bool capturesAudio = false;
    bool excludesCurrentProcessAudio = true;
    int sampleRate = 48000;
    int channelCount = 2;
    bool capturesMicrophone = false;
    /// The input to record; empty: the system's default input.
    QString microphoneCaptureDeviceID;
    /// Window filters: a window of another size is scaled into the frame, its
    /// proportions kept, centred on black.
    bool scalesToFit = false;
};

/// One frame: 32-bit pixels (0xffRRGGBB in native order) of exactly the
/// configured size, valid during the call that hands it over and, when `owner`
/// is set, for as long as a copy of `owner` is held (the stream takes no new
/// picture into those pixels meanwhile, so a receiver may work on them later
/// without copying them; holding many leaves the stream without buffers).
struct StreamFrame {
    const uchar* bits = nullptr;
    int bytesPerLine = 0;
    int width = 0;
    int height = 0;
    qint64 timeNs = 0;  ///< when it was taken, on the monotonic clock
    std::shared_ptr<const void> owner;
    /// Its place among the frame times of a stream that keeps a rate: numbers count up by
    /// one a frame, and a number passed over is a frame time left without a picture (the
    /// grab was late or found no buffer). -1 from sources without a schedule.
    qint64 slot = -1;
};

/// A run of interleaved float samples, valid only during the call.
struct StreamAudio {
    enum class Source { system, microphone };
    Source source = Source::system;
    const float* samples = nullptr;
    int frames = 0;  ///< samples per channel
    int channels = 2;
    int sampleRate = 48000;
    qint64 timeNs = 0;  ///< when the first sample was heard, on the monotonic clock
};

/// The monotonic clock the stream stamps its samples with.
qint64 streamClockNs();

/// Why a stream could not start or stopped.
struct StreamError {
    enum class Code { unavailable, permissionDenied, targetGone, failed };
    Code code = Code::failed;
    QString message;  ///< a short sentence for the user
};

/// Receives a stream's samples and its end. The samples arrive on the stream's
/// own threads, in order per kind; `streamStopped` on any thread, once.
class StreamOutput {
public:
    virtual ~StreamOutput() = default;
    virtual void streamFrame(const StreamFrame& frame) = 0;
    virtual void streamAudio(const StreamAudio& audio) = 0;
    /// The stream ended by itself (the window closed, the display went away).
    virtual void streamStopped(const StreamError& error) = 0;
};

/// A running capture of a display or a window, with the sound of the system and
/// the microphone when configured.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    /// Starts capturing; `done` runs once, on any thread, with the error when it failed.
    virtual void startCapture(std::function<void(std::optional<StreamError>)> done) = 0;
    /// Stops capturing; after `done` (any thread) no sample arrives any more.
    virtual void stopCapture(std::function<void()> done) = 0;
    /// Replaces the windows left out of the frames (the owner's chrome changes).
    virtual void setExcludedWindows(std::vector<quint32> windows) = 0;
    /// Frames that could not be taken in time (or found no free buffer), since the start.
    virtual qint64 droppedFrames() const = 0;
    /// Whether sound of that source will arrive (known once the stream is made:
    /// a source the sound server does not give is left out).
    virtual bool hasAudio(StreamAudio::Source source) const = 0;
    /// Why configured sound will not arrive; empty when it will.
    virtual QString audioProblem() const = 0;
};

}  // namespace quillmar::Platform
