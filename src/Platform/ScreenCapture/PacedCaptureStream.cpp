#include "Platform/ScreenCapture/PacedCaptureStream.h"

#include "Platform/ScreenCapture/StreamSoundRecorder.h"

#include <pthread.h>

#include <ctime>

namespace quillmar::Platform {

namespace {
constexpr qint64 kSoundWaitNs = 3000000000LL;
}

PacedCaptureStream::PacedCaptureStream(StreamConfiguration configuration,
                                       std::shared_ptr<StreamOutput> output)
    : m_configuration(std::move(configuration)), m_output(std::move(output)) {}

PacedCaptureStream::~PacedCaptureStream() {
    // Subclasses stop their sources in their own destructors; the thread must be
    // gone before their members are.
    m_stopping = true;
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

qint64 PacedCaptureStream::intervalNs(int framesPerSecond) {
    return 1000000000LL / std::max(1, framesPerSecond);
}

void PacedCaptureStream::setAudioSources(bool system, bool microphone, QString problem) {
    m_systemAudio = system;
    m_microphone = microphone;
    m_audioProblem = std::move(problem);
}

bool PacedCaptureStream::hasAudio(StreamAudio::Source source) const {
    return source == StreamAudio::Source::system ? m_systemAudio : m_microphone;
}

void PacedCaptureStream::setExcludedWindows(std::vector<quint32> windows) {
    std::lock_guard lock(m_lock);
    m_excluded = std::move(windows);
}

void PacedCaptureStream::deliverAudio(const StreamAudio& audio) {
    std::lock_guard lock(m_lock);
    if (!m_audioOpen || !m_output || m_audioFrom == 0 || audio.frames <= 0 || audio.sampleRate <= 0) return;
    // The sound starts with the first picture: what was heard before it (a source hands
    // over what it heard a little earlier) is not part of the recording.
    const qint64 early = (m_audioFrom - audio.timeNs) * audio.sampleRate / 1000000000LL;
    if (early <= 0) return m_output->streamAudio(audio);
    if (early >= audio.frames) return;
    StreamAudio rest = audio;
    rest.samples += early * audio.channels;
    rest.frames -= int(early);
    rest.timeNs = audio.timeNs + early * 1000000000LL / audio.sampleRate;
    m_output->streamAudio(rest);
}

void PacedCaptureStream::startCapture(std::function<void(std::optional<StreamError>)> done) {
    if (m_running.exchange(true)) {
        done(StreamError{StreamError::Code::failed, QStringLiteral("The capture is already running")});
        return;
    }
    m_stopping = false;
    m_thread = std::thread([this, done = std::move(done)]() mutable { run(std::move(done)); });
    pthread_setname_np(m_thread.native_handle(), "capture.frames");
}

void PacedCaptureStream::stopCapture(std::function<void()> done) {
    m_stopping = true;
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    {
        std::lock_guard lock(m_lock);
        m_audioOpen = false;
    }
    stopAudio();
    m_running = false;
    if (done) done();
}

void PacedCaptureStream::run(std::function<void(std::optional<StreamError>)> started) {
    if (auto error = prepareFrames()) {
        finishFrames();
        started(error);
        return;
    }
    const int width = std::max(2, m_configuration.width), height = std::max(2, m_configuration.height);
    QImage frame(width, height, QImage::Format_RGB32);
    frame.fill(Qt::black);
    {
        std::lock_guard lock(m_lock);
        m_audioOpen = true;
        m_audioFrom = 0;
    }
    startAudio();
    started(std::nullopt);
    const qint64 interval = intervalNs(m_configuration.framesPerSecond);
    qint64 next = streamClockNs();
    qint64 slot = 0;  ///< the frame time `next` is
    while (!m_stopping) {
        // Timed before the windows to leave out are read, unless the stream dates the frame
        // itself nearer the moment its pixels are read.
        qint64 takenAt = streamClockNs();
        std::vector<quint32> excluded;
        {
            std::lock_guard lock(m_lock);
            excluded = m_excluded;
        }
        m_stamp = 0;
        if (auto error = takeFrame(frame, excluded)) {
            finishFrames();
            {
                std::lock_guard lock(m_lock);
                m_audioOpen = false;
            }
            if (m_output) m_output->streamStopped(*error);
            return;
        }
        if (m_stamp > 0) takenAt = m_stamp;
        if (slot == 0) {
            std::lock_guard lock(m_lock);
            m_audioFrom = takenAt;
        }
        if (frame.isNull())
            ++m_dropped;  // every buffer is still on its way to the file
        else if (m_output)
            m_output->streamFrame({frame.constBits(), int(frame.bytesPerLine()), frame.width(),
                                   frame.height(), takenAt, frameOwner(), slot});
        next += interval;
        ++slot;
        const qint64 now = streamClockNs();
        if (now >= next + interval) {
            // A frame that took long (a stalled server, a busy processor) passes over the
            // frame times it overran: the next picture is taken at once, for the latest time
            // that is due, and the receiver shows the one before it for those passed over
            // (counted), so the movie keeps a frame for every time and its pictures their times.
            const qint64 behind = (now - next) / interval;
            m_dropped += behind;
            next += behind * interval;
            slot += behind;
        }
        std::unique_lock lock(m_lock);
        m_wake.wait_for(lock, std::chrono::nanoseconds(next - streamClockNs()),
                        [this] { return m_stopping.load(); });
    }
    finishFrames();
}

void PacedCaptureStream::recordServerSound() {
    if (!m_configuration.capturesAudio && !m_configuration.capturesMicrophone) return;
    m_sound = std::make_unique<StreamSoundRecorder>(
        m_configuration.capturesAudio, m_configuration.capturesMicrophone,
        m_configuration.microphoneCaptureDeviceID, m_configuration.sampleRate, m_configuration.channelCount,
        [this](const StreamAudio& audio) { deliverAudio(audio); });
    setAudioSources(m_sound->hasSystem(), m_sound->hasMicrophone(), m_sound->problem());
}

void PacedCaptureStream::startAudio() {
    if (!m_sound) return;
    m_sound->start();
    // A picture without its sound would start the movie's sound late: the first frame waits
    // (the server's longest block, and some) until the sound server hands sound over.
    if (!m_sound->waitUntilFlowing(kSoundWaitNs, [this] { return m_stopping.load(); }))
        qWarning("Screen recording: the sound server gave no sound in time; the sound starts later");
}

void PacedCaptureStream::stopAudio() {
    if (m_sound) m_sound->stop();
}

}  // namespace quillmar::Platform
