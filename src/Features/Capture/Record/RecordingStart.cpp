// The start of a recording: the countdown, the stream (made and running while the countdown
// shows, so its slow parts, the sound server's first sound above all, are over before the
// recording begins) and the first segment, whose first frame starts the clock.
#include "Base/AtomicFile.h"
#include "Base/MainThread.h"
#include "Core/HUD.h"
#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CapturePasteboard.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/Media/MediaBackend.h"
#include "Features/Capture/Record/RecorderSink.h"
#include "Features/Capture/Record/RecordingControls.h"
#include "Features/Capture/Record/ScreenRecorder.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QDir>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace quillmar {

using Kind = ScreenRecorder::State::Kind;

namespace {
constexpr qint64 kStartSpace = 2000000000;
/// The longest the clock waits for the first frame (a window recorded while minimised
/// gives none until it shows again).
constexpr int kFirstFrameWaitMs = 1500;
}  // namespace

void ScreenRecorder::start(const RecordTarget& target) {
    if (m_state.kind != Kind::idle) return;
    if (!m_environment.screenRecordingAllowed()) {
        m_environment.showPermissionGuide(false, false);
        return;
    }
    // Without the encoder no countdown: nothing would be recorded after it.
    if (!MediaBackend::shared()) {
        HUD::show(u"Couldn't start the recording"_s, u"exclamationmark.triangle"_s,
                  MediaBackend::unavailableReason());
        return;
    }
    m_target = target;
    m_app = target.kind == RecordTarget::Kind::window ? std::optional<QString>(target.appName)
                                                      : m_environment.frontmostAppName();
    if (m_app && m_app->isEmpty()) m_app.reset();
    m_stopRequested = false;
    m_streamStarting = m_streamRunning = m_controlsShown = false;
    const quint64 generation = ++m_generation;
    if (CaptureSettings::shared().recordCountdown.get()) {
        runCountdown(target);
        // While the countdown shows: nothing it takes is kept before the recording begins.
        prepareStream(target, generation);
    } else {
        QPointer<ScreenRecorder> self = this;
        MainThread::post(this, [self, target] {
            if (self) self->begin(target);
        });
    }
}

// --- countdown ---

void ScreenRecorder::runCountdown(const RecordTarget& target) {
    QPointer<ScreenRecorder> self = this;
    auto* overlay = new CountdownOverlay(target, [self] {
        if (self && self->m_state.kind == Kind::countdown) self->cancelCountdown();
    });
    m_countdown = overlay;
    overlay->show();
    countdownStep(3);
}
void ScreenRecorder::countdownStep(int number) {
    setState(State::countdown(number));
    if (m_countdown) m_countdown->setNumber(number);
    m_countdownTimer.disconnect();
    m_countdownTimer.setInterval(m_environment.countdownStepMs);
    connect(&m_countdownTimer, &QTimer::timeout, this, [this, number] {
        if (m_state != State::countdown(number)) return;
        if (number > 1) return countdownStep(number - 1);
        if (m_countdown) m_countdown->close();
        m_countdownTimer.disconnect();
        m_countdownTimer.setInterval(m_environment.countdownGapMs);
        connect(&m_countdownTimer, &QTimer::timeout, this, [this] {
            if (m_state != State::countdown(1) || !m_target) return;
            begin(*m_target);
        });
        m_countdownTimer.start();
    });
    m_countdownTimer.start();
}

void ScreenRecorder::cancelCountdown() {
    ++m_generation;  // the stream made for it answers no more
    m_countdownTimer.stop();
    m_countdownTimer.disconnect();
    if (m_countdown) m_countdown->close();
    reset();
}

// --- the start ---

void ScreenRecorder::begin(const RecordTarget& target) {
    if (m_countdown) m_countdown->close();
    setState(State::starting());
    const quint64 generation = m_generation;
    if (!m_stream && !m_streamStarting) prepareStream(target, generation);
    if (m_state.kind != Kind::starting) return;  // the stream could not be made
    QPointer<ScreenRecorder> self = this;
    checkFreeSpace(kStartSpace, [self, generation](bool enough) {
        if (!self || self->m_generation != generation) return;
        if (!enough) {
            HUD::show(u"Not enough free space"_s, u"externaldrive.badge.exclamationmark"_s,
                      u"Recording needs at least 2 GB"_s);
            self->reset();
            return;
        }
        if (self->m_environment.showControls && self->m_target)
            self->m_environment.showControls(*self->m_target);
        // Left out before the server shows them: no frame holds them as someone else's window.
        if (self->m_stream) self->m_stream->setExcludedWindows(self->leftOut());
        // A moment for the controls to reach the screen before the segment lists what to leave out.
        QTimer::singleShot(60, self, [self, generation] {
            if (!self || self->m_generation != generation) return;
            self->m_controlsShown = true;
            self->beginSegment(generation);
        });
    });
}

void ScreenRecorder::prepareStream(const RecordTarget& target, quint64 generation) {
    CaptureSettings& settings = CaptureSettings::shared();
    auto fail = [this](const Failure& failure) {
        endCapture([this, failure] {
            reset();
            report(failure, false);
        });
    };
    // Linux asks no one's leave for the microphone: what matters is whether
    // the sound server has an input to record. What is missing is told once the stream is up.
    setHasMicrophone(settings.recordMicrophone.get() && m_environment.microphoneAvailable());
    Failure failure;
    const std::optional<Filter> filter = makeFilter(target, &failure);
    if (!filter) return fail(failure);
    m_excludedAtStart = filter->filter.excludedWindows;
    Platform::StreamConfiguration configuration;
    configuration.width = filter->width;
    configuration.height = filter->height;
    configuration.sourceRect = filter->sourceRect;
    configuration.framesPerSecond = streamRate(settings.recordFPS.get());
    configuration.showsCursor = settings.recordShowCursor.get();
    configuration.showsMouseClicks = settings.recordHighlightClicks.get();
    configuration.queueDepth = 6;
    configuration.capturesAudio = settings.recordSystemAudio.get();
    configuration.excludesCurrentProcessAudio = true;
    configuration.sampleRate = 48000;
    configuration.channelCount = 2;
    configuration.capturesMicrophone = m_hasMicrophone;
    if (m_hasMicrophone) configuration.microphoneCaptureDeviceID = settings.microphoneID.get();
    configuration.scalesToFit = target.kind == RecordTarget::Kind::window;

    auto sink = std::make_shared<RecorderSink>();
    QPointer<ScreenRecorder> self = this;
    sink->onStreamStop = [self] {
        MainThread::post(self.data(), [self] {
            if (self) self->streamStopped();
        });
    };
    Platform::StreamError streamError;
    std::unique_ptr<Platform::CaptureStream> stream =
        Platform::services().screenCapture->makeStream(filter->filter, configuration, sink, &streamError);
    if (!stream) {
        failure.kind = streamError.code == Platform::StreamError::Code::permissionDenied
                           ? Failure::Kind::permission
                       : streamError.code == Platform::StreamError::Code::targetGone &&
                               target.kind == RecordTarget::Kind::window
                           ? Failure::Kind::windowGone
                           : Failure::Kind::other;
        failure.message = streamError.message;
        return fail(failure);
    }
    tellMissingSound(*stream, settings.recordMicrophone.get(), configuration.capturesAudio);
    m_sink = sink;
    m_stream = std::move(stream);
    m_streamSize = QSize(filter->width, filter->height);
    m_streamStarting = true;
    m_stream->startCapture([self, generation](std::optional<Platform::StreamError> error) {
        MainThread::post(self.data(), [self, generation, error] {
            if (!self) return;
            if (self->m_generation != generation) return;  // discarded meanwhile: its own teardown runs
            self->m_streamStarting = false;
            if (error) {
                Failure f{error->code == Platform::StreamError::Code::permissionDenied
                              ? Failure::Kind::permission
                              : Failure::Kind::other,
                          error->message};
                self->endCapture([self, f] {
                    if (!self) return;
                    self->reset();
                    self->report(f, false);
                });
                return;
            }
            self->m_streamRunning = true;
            self->beginSegment(generation);
        });
    });
}

void ScreenRecorder::beginSegment(quint64 generation) {
    if (m_generation != generation || m_state.kind != Kind::starting || !m_streamRunning ||
        !m_controlsShown || m_output || !m_target)
        return;
    auto fail = [this](const Failure& failure) {
        endCapture([this, failure] {
            reset();
            report(failure, false);
        });
    };
    // The controls are up now: the stream leaves them out from the segment's first frame on.
    Failure failure;
    if (const std::optional<Filter> filter = makeFilter(*m_target, &failure))
        m_excludedAtStart = filter->filter.excludedWindows;
    m_stream->setExcludedWindows(leftOut());
    m_startedAt = QDateTime::currentDateTimeUtc();
    m_segments.clear();
    m_accumulated = 0;
    // The stream's drops are counted at its end: those of the countdown are none of the recording's.
    m_droppedBefore = -m_stream->droppedFrames();
    m_framesInFiles = 0;
    m_framesRepeated = 0;
    setElapsed(0);
    const QString folder = workFolder();
    if (!AtomicFile::makePrivateDirectory(folder))
        return fail({Failure::Kind::other, u"The folder for the recording can't be made"_s});
    m_manifest = QDir(folder).filePath(u"recording-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                       u".json"_s);
    if (auto error = addSegment()) return fail({Failure::Kind::other, *error});
    // The clock starts with the first frame the file keeps, or a little later without one.
    QTimer::singleShot(kFirstFrameWaitMs, this, [this, generation] {
        if (m_generation == generation) segmentBegan(Platform::streamClockNs());
    });
}

void ScreenRecorder::segmentBegan(qint64 firstFrameNs) {
    if (m_state.kind != Kind::starting || !m_output) return;
    m_segmentStarted = firstFrameNs;
    setState(State::recording());
    // Not while the computer's sound is recorded: the desktop's sound server mixes ours
    // into what is recorded, and the recording takes the sound of apps, not of Quillmar.
    const CaptureSettings& capture = CaptureSettings::shared();
    if (capture.playSound.get() && !capture.recordSystemAudio.get())
        CaptureSound::play(u"begin_record.caf"_s, u"Tink"_s);
    startTimer();
    if (m_stopRequested) finish();
}

}  // namespace quillmar
