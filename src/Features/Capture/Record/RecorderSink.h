#pragma once

#include "Platform/ScreenCapture/CaptureStream.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillmar {

class MovieWriter;

/// The stream's receiver: hands frames and sound to the open segment's writer
/// (none while paused) and reports the stream's own end. Runs on the stream's
/// threads; its reports go to the recorder on the main thread.
class RecorderSink : public Platform::StreamOutput {
public:
    void setWriter(std::shared_ptr<MovieWriter> writer);
    /// A writer whose segment begins with the first frame taken at `fromNs` or later: no frame
    /// before it and no sound heard before that frame go to it, so the picture and the sound
    /// start together. `began` runs once with that frame's time, on the stream's thread.
    void setWriter(std::shared_ptr<MovieWriter> writer, qint64 fromNs, std::function<void(qint64)> began);
    /// Ends the writer's segment at `untilNs`: it takes no frame after that, but the sound
    /// heard until then, still on its way from the sources, goes on to it until each of
    /// `sources` (0: none, 1 or 2) handed over sound past that moment, the stream ended, or
    /// `endDrain`. Then `drained` runs once, on any thread.
    void drain(qint64 untilNs, int sources, std::function<void()> drained);
    /// Stops waiting for the sound of a drain (it is late): `drained` runs now.
    void endDrain();

    void streamFrame(const Platform::StreamFrame& frame) override;
    void streamAudio(const Platform::StreamAudio& audio) override;
    void streamStopped(const Platform::StreamError& error) override;
    std::function<void()> onStreamStop;

private:
    std::function<void()> takeDrained();  ///< with the lock held

    std::mutex m_lock;
    std::shared_ptr<MovieWriter> m_writer;
    std::shared_ptr<MovieWriter> m_draining;
    qint64 m_until = 0;
    int m_waitingFor = 0;  ///< sources that have not yet passed `m_until`
    bool m_passed[2] = {false, false};
    std::function<void()> m_drained;
    bool m_ended = false;
    /// Set while a writer waits for its first frame; then the segment's start (cleared).
    std::optional<qint64> m_from;
    std::optional<qint64> m_begunAt;
    std::function<void(qint64)> m_began;
};

}  // namespace quillmar
