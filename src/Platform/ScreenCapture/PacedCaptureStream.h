#pragma once

#include "Platform/ScreenCapture/CaptureStream.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace quillmar::Platform {

class StreamSoundRecorder;

/// The common engine of capture streams: a thread that takes a frame at the
/// configured rate (never faster; a frame time it could not take in time is passed
/// over, and its number in `StreamFrame::slot` with it) and hands it to the output, and sound that sources
/// deliver from their own threads. Subclasses say how a frame is taken and where sound comes from.
class PacedCaptureStream : public CaptureStream {
public:
    PacedCaptureStream(StreamConfiguration configuration, std::shared_ptr<StreamOutput> output);
    ~PacedCaptureStream() override;

    void startCapture(std::function<void(std::optional<StreamError>)> done) override;
    void stopCapture(std::function<void()> done) override;
    void setExcludedWindows(std::vector<quint32> windows) override;
    qint64 droppedFrames() const override { return m_dropped.load(); }
    bool hasAudio(StreamAudio::Source source) const override;
    QString audioProblem() const override { return m_audioProblem; }

    /// The frame interval in nanoseconds for a rate (at least 1 frame a second).
    static qint64 intervalNs(int framesPerSecond);

protected:
    /// On the frame thread, before the first frame: an error refuses the start.
    virtual std::optional<StreamError> prepareFrames() = 0;
    /// On the frame thread: paints the picture of now into `frame` (the
    /// configured size, RGB32), or points `frame` at pixels of its own. A null
    /// `frame` afterwards is a frame that could not be taken (counted as dropped).
    /// An error ends the stream by itself.
    virtual std::optional<StreamError> takeFrame(QImage& frame, const std::vector<quint32>& excluded) = 0;
    /// On the frame thread, after `takeFrame`: what keeps the frame's pixels valid
    /// once handed over; none when they are `frame`'s own (receivers copy them).
    virtual std::shared_ptr<const void> frameOwner() { return nullptr; }
    /// On the frame thread, after the last frame.
    virtual void finishFrames() {}
    /// Sound sources: started with the capture, before its first picture, and stopped
    /// before `stopCapture` answers. They deliver through `deliverAudio` from any thread
    /// (sound heard before the first picture is left out). By default the desktop's sound
    /// server, where `recordServerSound` opened it: the start returns once it hands sound over.
    virtual void startAudio();
    virtual void stopAudio();
    void deliverAudio(const StreamAudio& audio);
    /// While a subclass is made: the configured sources from the desktop's sound server.
    void recordServerSound();

    /// Set by subclasses while they are made: which sources sound will come from.
    void setAudioSources(bool system, bool microphone, QString problem);
    /// Whether the capture is being stopped (a `prepareFrames` that waits looks at it).
    bool stopRequested() const { return m_stopping.load(); }
    /// In `takeFrame`: the frame's picture was taken at `timeNs` (monotonic clock) rather than
    /// now, as a source that delivers pictures of its own says.
    void stampFrame(qint64 timeNs) { m_stamp = timeNs; }

    const StreamConfiguration m_configuration;

private:
    void run(std::function<void(std::optional<StreamError>)> started);

    std::shared_ptr<StreamOutput> m_output;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<qint64> m_dropped{0};
    qint64 m_stamp = 0;  ///< frame thread only
    std::mutex m_lock;   ///< guards the excluded windows and the audio gate
    std::condition_variable m_wake;
    std::vector<quint32> m_excluded;
    bool m_audioOpen = false;
    qint64 m_audioFrom = 0;  ///< when the first picture was taken: sound from then on is recorded
    bool m_systemAudio = false;
    bool m_microphone = false;
    QString m_audioProblem;
    std::unique_ptr<StreamSoundRecorder> m_sound;
};

}  // namespace quillmar::Platform
