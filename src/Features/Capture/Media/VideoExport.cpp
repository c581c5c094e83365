#include "Features/Capture/Media/VideoExport.h"

#include "Features/Capture/Media/MediaBackend.h"
#include "Features/Capture/Media/MediaFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

struct QualityInfo {
    VideoQuality quality;
    const char* raw;
    const char* title;
    const char* detail;
    ExportPreset preset;
};

// The descriptions name what the formats play on here, without a maker's devices.
const QualityInfo kQualities[] = {
    {VideoQuality::best,
     "best",
     "Best quality (HEVC)",
     "Full size, plays on any recent device",
     {true, 0, 0}},
    {VideoQuality::hevc1080,
     "hevc1080",
     "1080p, small file (HEVC)",
     "Great quality at a fraction of the size",
     {true, 1920, 1080}},
    {VideoQuality::p1080, "p1080", "1080p (H.264)", "Plays everywhere", {false, 1920, 1080}},
    {VideoQuality::p720, "p720", "720p (H.264)", "Good for chat and email", {false, 1280, 720}},
    {VideoQuality::p540,
     "p540",
     "540p, smallest (H.264)",
     "Small enough for almost anything",
     {false, 960, 540}},
};

const QualityInfo& info(VideoQuality quality) {
    for (const QualityInfo& q : kQualities)
        if (q.quality == quality) return q;
    return kQualities[0];
}

}  // namespace

QString rawValue(VideoQuality quality) { return QString::fromLatin1(info(quality).raw); }
std::optional<VideoQuality> videoQualityFromRaw(const QString& raw) {
    for (const QualityInfo& q : kQualities)
        if (raw == QLatin1String(q.raw)) return q.quality;
    return std::nullopt;
}
QString title(VideoQuality quality) { return QString::fromUtf8(info(quality).title); }
QString detail(VideoQuality quality) { return QString::fromUtf8(info(quality).detail); }
ExportPreset preset(VideoQuality quality) { return info(quality).preset; }

QString MediaError::description() const {
    switch (kind) {
        case Kind::unsupported: return u"This "_s + noun + u" can't be converted."_s;
        case Kind::tooLong:
            return u"Too long for a GIF. Trim it to under "_s + QString::number(seconds) + u" seconds."_s;
        case Kind::failed: return u"The conversion didn't finish."_s;
        case Kind::cancelled: return u"Cancelled"_s;
        case Kind::file: return message;
    }
    return {};
}

std::optional<qint64> fileSize(const QString& path) {
    const QFileInfo file(path);
    if (!file.exists() || !file.isFile()) return std::nullopt;
    return file.size();
}

// --- staging and placing ---

namespace VideoExporter {

QString stagingFolder() { return MediaFiles::stagingFolder(); }

void ensureStagingFolder() { stagingFolder(); }

QString stagingURL(const QString& destination) {
    return QDir(stagingFolder())
        .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' +
                  QFileInfo(destination).suffix());
}

MediaResult<QString> place(const QString& staged, const QString& destination) {
    const QFileInfo wanted(destination);
    if (!QDir().mkpath(wanted.absolutePath()))
        return {std::nullopt,
                MediaError::file(u"The folder “%1” can't be made."_s.arg(wanted.absolutePath()))};
    const auto placed = MediaFiles::moveIntoPlace(staged, destination);
    if (!placed)
        return {std::nullopt,
                MediaError::file(u"The file can't be saved in “%1”."_s.arg(wanted.absolutePath()))};
    return {*placed, {}};
}

}  // namespace VideoExporter

MediaResult<QString> VideoExporter::exportMovie(const QString& source, const std::optional<TimeRange>& range,
                                                VideoQuality quality, const QString& destination,
                                                const Progress& progress,
                                                const std::atomic<bool>* cancelled) {
    MediaBackend* media = MediaBackend::shared();
    if (!media) return {std::nullopt, MediaError::file(MediaBackend::unavailableReason())};
    ensureStagingFolder();
    const QString staged = stagingURL(destination);
    const std::optional<MediaError> problem =
        media->transcode(source, range, preset(quality), staged, progress, cancelled);
    if (problem) {
        QFile::remove(staged);
        return {std::nullopt, *problem};
    }
    MediaResult<QString> placed = place(staged, destination);
    if (!placed)
        QFile::remove(staged);
    else if (progress)
        progress(1.0);
    return placed;
}

}  // namespace quillmar
