#include "Features/Capture/Record/ScreenRecorder.h"

#include "Features/Capture/Record/RecordingRecovery.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/MainThread.h"
#include "Core/FloatingPanel.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Core/Permissions.h"
#include "Core/StoreNotice.h"
#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CapturePasteboard.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/Media/AV.h"
#include "Features/Capture/Media/Detached.h"
#include "Features/Capture/Media/MediaBackend.h"
#include "Features/Capture/Media/MediaFiles.h"
#include "Features/Capture/PermissionGuide.h"
#include "Features/Capture/Record/MovieWriter.h"
#include "Features/Capture/Record/RecorderSink.h"
#include "Features/Capture/Record/RecordingControls.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCapture/ScreenCapture.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cmath>
#include <mutex>

using namespace Qt::StringLiterals;

namespace quillmar {

using Kind = ScreenRecorder::State::Kind;

namespace {
constexpr qint64 kRunningSpace = 500000000;
constexpr double kShortestSegment = 0.05;
constexpr int kQuitWaitMs = 2000;
/// The longest a quit waits for a stopped recording's save (a join without re-encoding).
constexpr int kQuitSaveWaitMs = 8000;
/// The longest a closing segment waits for the sound heard before its end.
constexpr int kSoundTailMs = 1000;
const QString kRecordStore = QStringLiteral("screen recording's recovery record");

}  // namespace

ScreenRecorder::ScreenRecorder(QObject* parent) : QObject(parent) {
    // The clock ticks on the quarters of the time recorded, so its whole seconds turn on time
    // (after a pause too): each tick sets the next. Set before the tick, which may end it.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_timer.start(nextTickMs());
        tick();
    });
    m_countdownTimer.setSingleShot(true);
    Environment& e = m_environment;
    // Where the desktop records through its portal, the portal's own dialog asks the user.
    e.screenRecordingAllowed = [] {
        return Permissions::screenRecordingAllowed(false) ||
               Platform::services().screenCapture->recordsThroughDesktop();
    };
    e.showPermissionGuide = [](bool microphone, bool failed) {
        PermissionGuide::shared().show(
            microphone ? PermissionGuide::Kind::microphone : PermissionGuide::Kind::screenRecording, failed);
    };
    e.confirm = [](const QString& title, const QString& message, const QString& action) {
        return confirmDestructive(title, message, action);
    };
    e.freeSpace = [](const QString& folder) { return MediaFiles::freeSpace(folder); };
    e.saveFolder = [](QString* why) { return CaptureOutput::saveFolder(why); };
    e.offerAgain = [](const QString& record) { RecordingRecovery::offerAgain(record); };
    e.deliver = [](const QString& path, const std::optional<QString>& app, const std::optional<QString>& lack,
                   const std::optional<QString>& elsewhere) {
        CaptureOutput::deliverRecording(path, app, lack, elsewhere);
    };
    e.frontmostAppName = []() -> std::optional<QString> {
        const Platform::AppRef last = FrontmostApp::shared().last();
        if (!last || last->localizedName().isEmpty()) return std::nullopt;
        return last->localizedName();
    };
    e.microphoneAvailable = [] {
        const auto& audio = Platform::services().audio;
        if (!audio) return false;
        for (const auto& device : audio->devices())
            if (device.inputChannels > 0) return true;
        return false;
    };
}

QString ScreenRecorder::workFolder() const {
    return m_workFolder.isEmpty() ? AppPaths::caches() + u"/Recording"_s : m_workFolder;
}

ScreenRecorder::~ScreenRecorder() {
    if (m_countdown) m_countdown->close();
    if (m_sink) m_sink->setWriter(nullptr);
    if (m_stream) m_stream->stopCapture({});
}

ScreenRecorder& ScreenRecorder::shared() {
    static ScreenRecorder* s = new ScreenRecorder;  // lives as long as the process
    return *s;
}

void ScreenRecorder::setState(State state) {
    if (m_state == state) return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void ScreenRecorder::setElapsed(double seconds) {
    if (m_elapsed == seconds) return;
    m_elapsed = seconds;
    Q_EMIT elapsedChanged(seconds);
}

void ScreenRecorder::tellMissingSound(const Platform::CaptureStream& stream, bool microphoneWanted,
                                      bool systemWanted) {
    using Source = Platform::StreamAudio::Source;
    const bool lostMicrophone = microphoneWanted && !stream.hasAudio(Source::microphone);
    const bool lostSystem = systemWanted && !stream.hasAudio(Source::system);
    m_missingSound.reset();
    if (!lostMicrophone && !lostSystem) return;
    if (lostMicrophone) setHasMicrophone(false);
    QString why = stream.audioProblem();
    if (why.isEmpty()) why = u"No microphone is connected"_s;  // the only loss found before the stream
    // A picture without the sound asked for is no success: the notice stays long
    // enough to be read, and the saved recording says it again.
    const bool silent = lostSystem && (lostMicrophone || !microphoneWanted);
    const QString what = silent ? u"sound"_s : lostSystem ? u"the computer's sound"_s : u"the microphone"_s;
    m_missingSound = MissingSound{what, why};
    HUD::show(u"Recording without "_s + what, lostSystem ? u"speaker.slash"_s : u"mic.slash"_s, why,
              HUD::Stay::failure);
}

void ScreenRecorder::setHasMicrophone(bool on) {
    if (m_hasMicrophone == on) return;
    m_hasMicrophone = on;
    Q_EMIT hasMicrophoneChanged(on);
}

double ScreenRecorder::secondsSince(qint64 startNs) const {
    return double(Platform::streamClockNs() - startNs) / 1e9;
}

qint64 ScreenRecorder::droppedFrames() const {
    qint64 dropped = m_droppedBefore + (m_stream ? m_stream->droppedFrames() : 0);
    if (m_output) dropped += m_output->droppedFrames();
    return dropped;
}

// --- commands ---

void ScreenRecorder::stop() {
    switch (m_state.kind) {
        case Kind::countdown: cancelCountdown(); return;
        case Kind::idle:
        case Kind::finishing: return;
        case Kind::starting: m_stopRequested = true; return;
        case Kind::recording:
        case Kind::paused: {
            QPointer<ScreenRecorder> self = this;
            m_finishQueued = true;
            MainThread::post(this, [self] {
                if (self) self->finish();
            });
            return;
        }
    }
}

void ScreenRecorder::togglePause() {
    QPointer<ScreenRecorder> self = this;
    if (m_state.kind == Kind::recording) {
        MainThread::post(this, [self] {
            if (self) self->pause();
        });
    } else if (m_state.kind == Kind::paused) {
        MainThread::post(this, [self] {
            if (self) self->resume();
        });
    }
}

void ScreenRecorder::discard() {
    if (!m_state.isActive()) return;
    if (!m_environment.confirm(u"Discard this recording?"_s, u"What you've recorded so far won't be saved."_s,
                               u"Discard"_s))
        return;
    if (!m_state.isActive() || m_state.kind == Kind::finishing)
        return;  // it ended while the question was open
    // The recording is over from this moment: nothing may pause, stop or
    // finish it any more, and a start still in progress gives up (it sees the
    // new generation) instead of beginning a recording that was thrown away.
    ++m_generation;
    setState(State::finishing());
    m_stopRequested = false;
    endCapture([this] {
        for (const QString& segment : m_segments) QFile::remove(segment);
        m_segments.clear();
        removeManifest();
        reset();
        HUD::show(u"Recording discarded"_s, u"trash"_s);
    });
}

void ScreenRecorder::stopForQuit() {
    const auto waitWhile = [](const std::function<bool()>& busy, int ms) {
        QElapsedTimer waited;
        waited.start();
        while (busy() && waited.elapsed() < ms) {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
    };
    // A recording stopped just before the quit is saved (or kept for a later try) before the quit
    // completes: cut off between the movie and the end of its record, it would be offered again at
    // the next start and saved a second time.
    const auto saveUnderWay = [&] {
        if (m_state.kind == Kind::finishing)
            waitWhile([this] { return m_state.kind == Kind::finishing; }, kQuitSaveWaitMs);
    };
    saveUnderWay();
    // A stop still queued is made now, and its save waited for: the quit's own ending would take
    // its writer away while that stop, run by the wait below, joined the parts still being
    // finished (the join failed and left them for the next start).
    if (m_finishQueued && (m_state.kind == Kind::recording || m_state.kind == Kind::paused)) {
        finish();
        return saveUnderWay();
    }
    if (!m_state.isActive() || !m_stream) return;
    if (m_output) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<MovieWriter> writer = std::exchange(m_output, nullptr);
        if (m_sink) m_sink->setWriter(nullptr);
        writer->finish([done](std::optional<QString>) { done->store(true); });
        waitWhile([done] { return !done->load(); }, kQuitWaitMs);
        m_closing.push_back(writer);
    }
    // The wait ran the event loop: a stop pressed meanwhile, or the capture ending by itself, may
    // have ended the capture, and its save then goes on as after any stop.
    if (!m_stream) return saveUnderWay();
    m_stream->stopCapture({});
    CaptureSettings& settings = CaptureSettings::shared();
    const QString folder = m_environment.saveFolder(nullptr);
    for (const QString& segment : m_segments) {
        if (!QFileInfo::exists(segment)) continue;
        const QString name = settings.nextName(true, m_app, QDateTime::currentDateTime());
        MediaFiles::placeNoReplace(segment, folder, name, MovieWriter::fileExtension());
    }
    m_segments.clear();
    removeManifest();
}

// --- segments ---

std::optional<QString> ScreenRecorder::addSegment() {
    if (!m_stream || !m_sink) return u"The capture is not running"_s;
    const QString path =
        QDir(workFolder())
            .filePath(u"segment-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u"."_s +
                      MovieWriter::fileExtension());
    CaptureSettings& settings = CaptureSettings::shared();
    MovieWriter::Settings movie;
    movie.path = path;
    movie.width = m_streamSize.width();
    movie.height = m_streamSize.height();
    movie.framesPerSecond = streamRate(settings.recordFPS.get());
    movie.hevc = settings.recordHEVC.get();
    movie.systemAudio = m_stream->hasAudio(Platform::StreamAudio::Source::system);
    movie.microphone = m_stream->hasAudio(Platform::StreamAudio::Source::microphone);
    // Listed before the file exists, so a crash from here on leaves nothing unaccounted for.
    m_segments.push_back(path);
    writeManifest();
    QString error;
    std::shared_ptr<MovieWriter> writer = MovieWriter::open(movie, &error);
    if (!writer) {
        m_segments.pop_back();
        writeManifest();
        QFile::remove(path);
        return error;
    }
    QPointer<ScreenRecorder> self = this;
    writer->setFailureHandler([self](const QString& why) {
        MainThread::post(self.data(), [self, why] {
            if (self) self->recordingFailed(why);
        });
    });
    m_output = writer;
    const quint64 generation = m_generation;
    m_sink->setWriter(writer, Platform::streamClockNs(), [self, generation](qint64 at) {
        MainThread::post(self.data(), [self, generation, at] {
            if (self && self->m_generation == generation) self->segmentBegan(at);
        });
    });
    return std::nullopt;
}

void ScreenRecorder::takeFinishWaiter() {
    if (auto waiter = std::exchange(m_finishWaiter, {})) waiter();
}

void ScreenRecorder::closeSegment(std::function<void()> then) {
    if (!m_stream || !m_output) return then();
    std::shared_ptr<MovieWriter> writer = std::exchange(m_output, nullptr);
    m_finishWaiter = std::move(then);
    const quint64 waiter = ++m_waiterID;
    m_closing.push_back(writer);
    QPointer<ScreenRecorder> self = this;
    MovieWriter* raw = writer.get();
    // The sound heard until now is still on its way from the sound server (its latency):
    // the segment takes it before it closes, so the sound lasts as long as the picture.
    const int sources = int(m_stream->hasAudio(Platform::StreamAudio::Source::system)) +
                        int(m_stream->hasAudio(Platform::StreamAudio::Source::microphone));
    auto close = std::make_shared<std::function<void()>>([self, writer, raw, waiter] {
        if (!self) return;
        self->m_droppedBefore += writer->droppedFrames();
        writer->finish([self, raw, waiter](std::optional<QString>) {
            // The file is complete: what it holds is known now.
            const qint64 written = raw->framesWritten(), repeated = raw->framesRepeated();
            MainThread::post(self.data(), [self, raw, waiter, written, repeated] {
                if (!self) return;
                self->m_framesInFiles += written;
                self->m_framesRepeated += repeated;
                std::erase_if(self->m_closing, [raw](const auto& w) { return w.get() == raw; });
                if (self->m_waiterID == waiter) self->takeFinishWaiter();
            });
        });
    });
    m_sink->drain(Platform::streamClockNs(), sources, [self, close] {
        MainThread::post(self.data(), [close] {
            if (auto run = std::exchange(*close, {})) run();
        });
    });
    QTimer::singleShot(kSoundTailMs, this, [self, waiter] {
        if (self && self->m_sink && self->m_waiterID == waiter) self->m_sink->endDrain();
    });
    // The file's end may never be reported (a stuck disk): go on once the writer has made no
    // progress for a while, but not while it still works through the frames of a busy moment
    // or empties its encoder (the file would be taken with its end still missing). Only this
    // close's wait: a later segment's close is not cut short.
    const std::weak_ptr<MovieWriter> watched = writer;
    auto guard = std::make_shared<std::function<void(qint64)>>();
    *guard = [self, waiter, watched, guard](qint64 before) {
        const std::shared_ptr<MovieWriter> w = watched.lock();
        if (self && self->m_waiterID == waiter && w && w->progress() > before) {
            const qint64 now = w->progress();
            QTimer::singleShot(self->m_environment.closeGuardMs, self, [guard, now] { (*guard)(now); });
            return;
        }
        if (self && self->m_waiterID == waiter) self->takeFinishWaiter();
        QTimer::singleShot(0, [guard] { *guard = {}; });  // lets go of itself
    };
    QTimer::singleShot(m_environment.closeGuardMs, this,
                       [guard, from = writer->progress()] { (*guard)(from); });
}

void ScreenRecorder::pause() {
    if (m_state.kind != Kind::recording) return;
    const quint64 generation = m_generation;
    closeSegment([this, generation] {
        if (m_generation != generation || m_state.kind != Kind::recording) return;
        if (m_segmentStarted) m_accumulated += secondsSince(*m_segmentStarted);
        m_segmentStarted.reset();
        setElapsed(m_accumulated);
        setState(State::paused());
    });
}

void ScreenRecorder::resume() {
    if (m_state.kind != Kind::paused) return;
    if (auto error = addSegment()) {
        report({Failure::Kind::other, *error}, true);
        finish();
        return;
    }
    m_segmentStarted = Platform::streamClockNs();
    if (m_timer.isActive()) m_timer.start(nextTickMs());
    setState(State::recording());
}

void ScreenRecorder::endCapture(std::function<void()> then) {
    m_timer.stop();
    closeSegment([this, then = std::move(then)] {
        if (m_stream) {
            m_droppedBefore += m_stream->droppedFrames();
            m_stream->stopCapture({});
        }
        m_stream.reset();
        m_sink.reset();
        closeControls();
        then();
    });
}

void ScreenRecorder::streamStopped() {
    if (m_state.kind != Kind::recording && m_state.kind != Kind::paused) return;
    // The stream is over; the open segment is closed by the finish below.
    // The stream's drops are counted once, when the finish ends the capture.
    if (m_stream) m_stream->stopCapture({});
    takeFinishWaiter();
    finish();
}

void ScreenRecorder::recordingFailed(const QString& error) {
    takeFinishWaiter();
    if (m_state.kind != Kind::recording && m_state.kind != Kind::starting) return;
    report({Failure::Kind::other, error}, m_state.kind != Kind::starting);
    QPointer<ScreenRecorder> self = this;
    MainThread::post(this, [self] {
        if (self) self->finish();
    });
}

// --- the finish ---

void ScreenRecorder::finish() {
    m_finishQueued = false;
    if (m_state.kind != Kind::recording && m_state.kind != Kind::paused) return;
    if (m_segmentStarted) m_accumulated += secondsSince(*m_segmentStarted);
    m_segmentStarted.reset();
    setElapsed(m_accumulated);
    setState(State::finishing());
    const quint64 generation = m_generation;
    endCapture([this, generation] {
        if (m_generation != generation) return;
        CaptureSettings& settings = CaptureSettings::shared();
        if (settings.playSound.get()) CaptureSound::play(u"end_record.caf"_s, u"Tink"_s);
        std::vector<QString> kept;
        for (const QString& segment : m_segments)
            if (QFileInfo::exists(segment)) kept.push_back(segment);
        m_segments.clear();
        const QString name = settings.nextName(true, m_app, QDateTime::currentDateTime());
        QString why;  // why the recording doesn't go to the chosen folder
        const QString destination =
            MediaFiles::freePath(m_environment.saveFolder(&why), name, MovieWriter::fileExtension());
        const std::optional<QString> app = m_app;
        const std::optional<QString> elsewhere = why.isEmpty() ? std::nullopt : std::optional<QString>(why);
        // A segment whose writer outlasted the wait may still grow: its length read now says
        // nothing of what it will hold.
        const bool stillWritten = !m_closing.empty();
        QPointer<ScreenRecorder> self = this;
        runDetached<JoinResult>(
            this, [kept, destination, record = m_manifest] { return join(kept, destination, record); },
            [self, kept, app, elsewhere, stillWritten](JoinResult result) {
                if (!self) return;
                if (!result.path && result.nothingRecorded && stillWritten)
                    result = {std::nullopt, u"A part of the recording was still being written"_s};
                if (!result.path && result.nothingRecorded) {
                    // Too little to keep is no failed save: nothing of it is offered again.
                    for (const QString& segment : kept) QFile::remove(segment);
                    self->removeManifest();
                    self->reset();
                    HUD::show(u"Couldn't save the recording"_s, u"exclamationmark.triangle"_s, result.error,
                              HUD::Stay::failure);
                    return;
                }
                if (!result.path) {
                    // The segments stay for a later try. Their record says the save failed (so
                    // the next start offers them as that, not as a recording cut short) and is
                    // let go of: nothing the next recording does touches it.
                    self->writeRecord(kept, result.error);
                    const QString record = std::exchange(self->m_manifest, QString());
                    self->reset();
                    // Nothing is lost: the question to save it elsewhere (or again) comes at once.
                    QString why = result.error.trimmed();
                    if (!why.isEmpty() && !why.endsWith(u'.')) why += u'.';
                    HUD::show(u"Couldn't save the recording"_s, u"exclamationmark.triangle"_s,
                              why + u" What was recorded is kept: choose where to save it."_s,
                              HUD::Stay::failure);
                    if (self->m_environment.offerAgain) self->m_environment.offerAgain(record);
                    return;
                }
                for (const QString& segment : kept) QFile::remove(segment);
                self->removeManifest();
                // What the movie lacks is said with it (a message of its own would give way to
                // the saved one's): a lost sound source, and how many of its frames show the
                // picture before again because theirs came too late. A gap is never silent.
                QStringList shortfall;
                if (const std::optional<MissingSound> missing = self->m_missingSound)
                    shortfall << u"Saved without "_s + missing->what + u": "_s + missing->why;
                // A segment whose writer outlasted the wait for it counts with what it has written.
                qint64 repeated = self->m_framesRepeated, inFiles = self->m_framesInFiles;
                for (const auto& writer : self->m_closing) {
                    repeated += writer->framesRepeated();
                    inFiles += writer->framesWritten();
                }
                if (const auto late = lateFrames(repeated, inFiles)) shortfall << *late;
                self->reset();
                self->m_environment.deliver(
                    *result.path, app,
                    shortfall.isEmpty() ? std::nullopt : std::optional<QString>(shortfall.join(u" · "_s)),
                    elsewhere);
            });
    });
}

std::optional<QString> ScreenRecorder::lateFrames(qint64 repeated, qint64 total) {
    total = std::max(repeated, total);
    // A frame now and then shows the one before again on any busy machine, unseen in the
    // movie: said (as a warning) only once more than one in a hundred did.
    if (repeated <= 0 || repeated * 100 <= total) return std::nullopt;
    return u"%1 of %2 frames couldn't be recorded in time"_s.arg(repeated).arg(total);
}

ScreenRecorder::JoinResult ScreenRecorder::join(const std::vector<QString>& segments,
                                                const QString& destination, const QString& record) {
    std::vector<AV::Piece> pieces;
    for (const QString& segment : segments) {
        const std::optional<double> length = AV::duration(segment);
        if (!length) {
            if (!QFileInfo::exists(segment)) continue;
            return {std::nullopt, u"A part of the recording can't be read"_s};
        }
        if (*length > kShortestSegment) pieces.push_back({segment, *length});
    }
    if (pieces.empty()) return {std::nullopt, u"Nothing was recorded."_s, true};
    const QString folder = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(folder)) return {std::nullopt, u"The folder %1 can't be made"_s.arg(folder)};
    // Written under a reserved name beside the destination and moved into place
    // only when complete: no half-written movie ever carries the real name.
    const auto partial = MediaFiles::reserve(folder, MovieWriter::fileExtension());
    if (!partial) return {std::nullopt, u"The save folder can't be written to"_s};
    if (auto error = AV::join(pieces, *partial)) {
        QFile::remove(*partial);
        return {std::nullopt, *error};
    }
    const QFileInfo wanted(destination);
    const auto placed =
        MediaFiles::placeNoReplace(*partial, folder, wanted.completeBaseName(), wanted.suffix());
    if (!placed) {
        QFile::remove(*partial);
        return {std::nullopt, u"The recording can't be saved in %1"_s.arg(folder)};
    }
    // Gone at once, on this thread: a quit that ends the process before the answer reaches the
    // main thread leaves nothing to offer again. The record first: parts without one are inert.
    if (!record.isEmpty()) {
        QFile::remove(record);
        for (const QString& segment : segments) QFile::remove(segment);
    }
    return {*placed, {}};
}

// --- the clock ---

void ScreenRecorder::startTimer() {
    m_timer.stop();
    m_ticks = 0;
    m_timer.start(nextTickMs());
}

double ScreenRecorder::elapsedNow() const {
    if (m_state.kind != Kind::recording || !m_segmentStarted) return m_elapsed;
    return m_accumulated + secondsSince(*m_segmentStarted);
}

int ScreenRecorder::nextTickMs() const {
    const int tick = std::max(1, m_environment.tickMs);
    if (m_state.kind != Kind::recording || !m_segmentStarted) return tick;
    // Just past the next quarter, never just before it.
    const auto recorded = qint64(std::floor(elapsedNow() * 1000));
    return int(tick - recorded % tick) + 2;
}

std::vector<quint32> ScreenRecorder::leftOut() const {
    std::vector<quint32> excluded = m_excludedAtStart;
    excluded.insert(excluded.end(), CaptureChrome::windowNumbers().begin(),
                    CaptureChrome::windowNumbers().end());
    // A notice of ours (the recording's own "Recording without sound" among them) may come up
    // after the start's list was made.
    if (const QWidget* notice = HUD::shared().panel(); notice && notice->testAttribute(Qt::WA_WState_Created))
        excluded.push_back(quint32(notice->winId()));
    return excluded;
}

void ScreenRecorder::tick() {
    // The chrome comes and goes (a thumbnail, a pin): the stream follows. The panels left out
    // at the start stay out with it.
    if (m_stream) m_stream->setExcludedWindows(leftOut());
    if (m_state.kind != Kind::recording || !m_segmentStarted) return;
    setElapsed(m_accumulated + secondsSince(*m_segmentStarted));
    if (++m_ticks % 40 != 0) return;
    QPointer<ScreenRecorder> self = this;
    checkFreeSpace(kRunningSpace, [self](bool enough) {
        if (!self || enough || self->m_state.kind != Kind::recording) return;
        HUD::show(u"Disk almost full"_s, u"externaldrive.badge.exclamationmark"_s, u"Recording stopped"_s);
        self->finish();
    });
}

void ScreenRecorder::checkFreeSpace(qint64 minimum, std::function<void(bool)> then) {
    auto reader = m_environment.freeSpace;
    const QString folder = workFolder();
    runDetached<bool>(
        this,
        [reader, folder, minimum] {
            const std::optional<qint64> free = reader ? reader(folder) : std::nullopt;
            return !free || *free >= minimum;  // unknown counts as unlimited
        },
        std::move(then));
}

void ScreenRecorder::reset() {
    m_timer.stop();
    closeControls();
    m_stream.reset();
    m_output.reset();
    m_sink.reset();
    m_target.reset();
    m_segmentStarted.reset();
    m_countdownTimer.stop();
    if (m_countdown) m_countdown->close();
    m_streamStarting = m_streamRunning = m_controlsShown = false;
    setState(State::idle());
    setHasMicrophone(false);
    m_missingSound.reset();
}

void ScreenRecorder::report(const Failure& failure, bool began) {
    switch (failure.kind) {
        case Failure::Kind::permission: m_environment.showPermissionGuide(false, true); return;
        case Failure::Kind::windowGone: HUD::show(u"That window closed"_s, u"macwindow"_s); return;
        case Failure::Kind::other:
            // Nothing was recorded before a failed start: it is not told as a recording that stopped.
            HUD::show(began ? u"Recording stopped"_s : u"Couldn't start the recording"_s,
                      u"exclamationmark.triangle"_s, failure.message, HUD::Stay::failure);
            return;
    }
}

// --- the record of a recording's segments, for recovery after a crash ---

void ScreenRecorder::writeManifest() { writeRecord(m_segments, std::nullopt); }

void ScreenRecorder::writeRecord(const std::vector<QString>& segments,
                                 const std::optional<QString>& saveFailure) {
    if (m_manifest.isEmpty()) return;
    QJsonArray files;
    for (const QString& segment : segments) files.append(QFileInfo(segment).fileName());
    QJsonObject record{{u"segments"_s, files}, {u"startedAt"_s, m_startedAt.toString(Qt::ISODate)}};
    if (m_app) record.insert(u"app"_s, *m_app);
    if (saveFailure) record.insert(u"saveFailed"_s, *saveFailure);
    // Without this record a crash would leave parts no one offers to save.
    QString error;
    if (AtomicFile::write(m_manifest, QJsonDocument(record).toJson(QJsonDocument::Compact), &error))
        StoreNotice::written(kRecordStore);
    else
        StoreNotice::cannotWrite(kRecordStore, m_manifest, error);
}

void ScreenRecorder::removeManifest() {
    if (m_manifest.isEmpty()) return;
    QFile::remove(m_manifest);
    m_manifest.clear();
}

}  // namespace quillmar
