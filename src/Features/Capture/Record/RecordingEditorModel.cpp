#include "Features/Capture/Record/RecordingEditorModel.h"

#include "Base/MainThread.h"
#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Features/Capture/CapturePasteboard.h"
#include "Features/Capture/Media/AV.h"
#include "Features/Capture/Media/Detached.h"
#include "Features/Capture/Media/MediaFiles.h"
#include "Features/Capture/Media/MovieDecoder.h"
#include "Features/Capture/Media/MoviePlayer.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <cmath>
#include <thread>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
constexpr int kObserverMs = 33;  // the playhead follows at 1/30 s

}  // namespace

RecordingEditorModel::RecordingEditorModel(const QString& url, QObject* parent)
    : QObject(parent), m_url(url) {
    m_isMissing = !QFileInfo(url).isFile();
    m_fileSize = quillmar::fileSize(url);
    m_player = std::make_unique<MoviePlayer>(url);
    m_observer.setInterval(kObserverMs);
    connect(&m_observer, &QTimer::timeout, this,
            [this] { tick(m_player->currentTime(), m_player->rate() > 0); });
    m_observer.start();
    load();
}

RecordingEditorModel::~RecordingEditorModel() {
    if (m_exportCancel) m_exportCancel->store(true);
}

bool RecordingEditorModel::isTrimmed() const {
    return m_start > trimmedThreshold || m_end < m_duration - trimmedThreshold;
}

std::vector<double> RecordingEditorModel::filmstripTimes(double duration) {
    std::vector<double> times;
    for (int i = 0; i < thumbnails; ++i)
        times.push_back(std::round((i + 0.5) * duration / thumbnails * 600) / 600);
    return times;
}

void RecordingEditorModel::load() {
    if (m_isMissing) return;
    struct Facts {
        double duration = 0;
        QSize size;
        int audio = 0;
        bool video = false;
    };
    const QString url = m_url;
    runDetached<Facts>(
        this,
        [url] {
            Facts f;
            f.duration = AV::duration(url).value_or(0);
            if (auto decoder = MovieDecoder::open(url)) {
                f.size = decoder->size();
                f.audio = decoder->audioTracks();
                f.video = true;
            }
            return f;
        },
        [this, url](Facts f) {
            if (!(f.duration > 0) || !std::isfinite(f.duration)) return;
            m_duration = f.duration;
            m_end = f.duration;
            if (f.video) m_videoSize = f.size;
            m_audioTracks = f.audio;
            Q_EMIT changed();
            const std::vector<double> times = filmstripTimes(f.duration);
            runDetached<std::vector<QImage>>(
                this,
                [url, times] {
                    std::vector<QImage> strip;
                    // Pictures that cannot be made are left out.
                    for (double t : times)
                        if (auto decoder = MovieDecoder::open(url)) {
                            QImage image = decoder->frameAt(t, QSize(200, 120));
                            if (!image.isNull()) strip.push_back(std::move(image));
                        }
                    return strip;
                },
                [this](std::vector<QImage> strip) {
                    m_filmstrip = std::move(strip);
                    Q_EMIT filmstripChanged();
                });
        });
}

void RecordingEditorModel::tick(double seconds, bool playerPlaying) {
    if (!std::isfinite(seconds)) return;
    bool dirty = m_currentTime != seconds || m_isPlaying != playerPlaying;
    m_currentTime = seconds;
    m_isPlaying = playerPlaying;
    if (playerPlaying && seconds >= m_end - endStop) {
        // The end of the range: playback stops and the playhead returns to its start.
        m_player->pause();
        m_isPlaying = false;
        seek(m_start);
        dirty = true;
    }
    if (dirty) Q_EMIT changed();
}

void RecordingEditorModel::seek(double seconds) {
    double target = std::isnan(seconds) || seconds < 0 ? 0 : seconds;
    if (target > m_duration) target = m_duration;
    m_currentTime = target;
    m_player->seek(target);
    Q_EMIT changed();
}

void RecordingEditorModel::togglePlay() {
    if (m_player->rate() > 0) {
        m_player->pause();
        m_isPlaying = false;
    } else {
        if (m_currentTime >= m_end - replayThreshold || m_currentTime < m_start) seek(m_start);
        m_player->play();
        m_isPlaying = true;
    }
    Q_EMIT changed();
}

void RecordingEditorModel::setStart(double seconds) {
    const double t = std::isnan(seconds) ? 0 : seconds;
    m_start = std::min(m_end - minimumTrim, std::max(t, 0.0));
    if (!m_isPlaying) seek(m_start);
    Q_EMIT changed();
}

void RecordingEditorModel::setEnd(double seconds) {
    const double t = std::isnan(seconds) ? m_duration : seconds;
    m_end = std::max(m_start + minimumTrim, std::min(t, m_duration));
    if (!m_isPlaying) seek(m_end);
    Q_EMIT changed();
}

void RecordingEditorModel::resetTrim() {
    m_start = 0;
    m_end = m_duration;
    Q_EMIT changed();
}

void RecordingEditorModel::tearDown() {
    cancelExport();
    m_player->pause();
    m_isPlaying = false;
    m_observer.stop();
}

// --- exports ---

QString RecordingEditorModel::destination(const QString& recording, const QString& extension,
                                          bool trimmedSuffix) {
    const QFileInfo info(recording);
    return MediaFiles::freePath(info.absolutePath(),
                                info.completeBaseName() + (trimmedSuffix ? u" (trimmed)"_s : QString()),
                                extension);
}

void RecordingEditorModel::exportMP4(VideoQuality quality) {
    const bool trimmed = isTrimmed();
    const QString target = destination(m_url, u"mp4"_s, trimmed);
    const std::optional<TimeRange> range =
        trimmed ? std::optional<TimeRange>(TimeRange{m_start, m_end - m_start}) : std::nullopt;
    const QString source = m_url;
    run(u"Exporting MP4"_s, target,
        [source, range, quality, target](const Progress& progress, const std::atomic<bool>* cancel) {
            return VideoExporter::exportMovie(source, range, quality, target, progress, cancel);
        });
}

void RecordingEditorModel::exportGIF(int fps, int width) {
    const QString target = destination(m_url, u"gif"_s, false);
    const TimeRange range{m_start, m_end - m_start};
    const QString source = m_url;
    run(u"Making GIF"_s, target,
        [source, range, fps, width, target](const Progress& progress, const std::atomic<bool>* cancel) {
            return GIFEncoder::make(source, range, fps, width, target, progress, cancel);
        });
}

void RecordingEditorModel::run(
    const QString& title, const QString&,
    std::function<MediaResult<QString>(const Progress&, const std::atomic<bool>*)> work) {
    if (m_exportRunning) return;  // one export at a time
    m_player->pause();
    m_isPlaying = false;
    m_exportTitle = title;
    m_exportProgress = 0;
    m_exportRunning = true;
    m_exportCancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = ++m_exportGeneration;
    Q_EMIT exportChanged();
    QPointer<RecordingEditorModel> self = this;
    auto cancel = m_exportCancel;
    const Progress progress = [self, generation](double value) {
        MainThread::post(self.data(), [self, generation, value] {
            // A value that arrives after the export ended changes nothing.
            if (!self || !self->m_exportRunning || self->m_exportGeneration != generation) return;
            self->m_exportProgress = value;
            Q_EMIT self->exportChanged();
        });
    };
    runDetached<MediaResult<QString>>(
        this, [work, progress, cancel] { return work(progress, cancel.get()); },
        [this, generation](MediaResult<QString> result) {
            if (m_exportGeneration != generation) return;
            if (result.value) {
                m_lastExport = *result.value;
                const auto size = quillmar::fileSize(*result.value);
                HUD::show(u"Exported "_s + QFileInfo(*result.value).suffix().toUpper(), u"checkmark.circle"_s,
                          size ? Format::bytes(uint64_t(*size), Format::ByteStyle::file) : QString());
            } else if (result.error.kind == MediaError::Kind::cancelled) {
                HUD::show(u"Export cancelled"_s, u"xmark.circle"_s);
            } else {
                HUD::show(u"Export failed"_s, u"exclamationmark.triangle"_s, result.error.description());
            }
            m_exportProgress.reset();
            m_exportRunning = false;
            m_exportCancel.reset();
            Q_EMIT exportChanged();
        });
}

void RecordingEditorModel::cancelExport() {
    if (m_exportCancel) m_exportCancel->store(true);
}

void RecordingEditorModel::copyFile() {
    const QString file = m_lastExport.value_or(m_url);
    if (QFileInfo(file).suffix().toLower() == u"gif"_s)
        GIFEncoder::copy(file);
    else
        CapturePasteboard::copyFile(file);
}

void RecordingEditorModel::reveal() {
    Platform::services().workspace->revealFile(m_lastExport.value_or(m_url));
}

void RecordingEditorModel::moveToTrash(QWidget* window) {
    const auto ask = confirm ? confirm : [](const QString& t, const QString& m, const QString& a) {
        return confirmDestructive(t, m, a);
    };
    if (!ask(u"Move this recording to the Trash?"_s, QFileInfo(m_url).fileName(), u"Move to Trash"_s)) return;
    QString error;
    if (!Platform::services().workspace->recycle(m_url, &error)) {
        // The window stays; the user hears why the recording is still there.
        HUD::show(u"Couldn't move to the Trash"_s, u"exclamationmark.triangle"_s, error);
        return;
    }
    HUD::show(u"Moved to the Trash"_s, u"trash"_s);
    if (window) window->close();
}

}  // namespace quillmar
