#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

/// The MP4 export qualities, in the order every menu lists them.
enum class VideoQuality { best, hevc1080, p1080, p720, p540 };

constexpr std::array<VideoQuality, 5> allVideoQualities = {
    VideoQuality::best, VideoQuality::hevc1080, VideoQuality::p1080, VideoQuality::p720, VideoQuality::p540};
QString rawValue(VideoQuality quality);
std::optional<VideoQuality> videoQualityFromRaw(const QString& raw);
/// "Best quality (HEVC)", "1080p, small file (HEVC)" …
QString title(VideoQuality quality);
/// "Full size, plays on any recent device" …
QString detail(VideoQuality quality);

/// What an export writes for a quality: the codec and the largest picture.
struct ExportPreset {
    bool hevc = false;
    int maxWidth = 0;  ///< 0: full size
    int maxHeight = 0;
};
ExportPreset preset(VideoQuality quality);

/// The media errors, with the sentences users read.
struct MediaError {
    enum class Kind { unsupported, tooLong, failed, cancelled, file };
    Kind kind = Kind::failed;
    QString noun;     ///< unsupported: "video", "image" or "file"
    int seconds = 0;  ///< tooLong: the longest a GIF may be, in whole seconds
    QString message;  ///< file: the system's own sentence

    static MediaError unsupported(QString noun) { return {Kind::unsupported, std::move(noun), 0, {}}; }
    static MediaError tooLong(int seconds) { return {Kind::tooLong, {}, seconds, {}}; }
    static MediaError failed() { return {Kind::failed, {}, 0, {}}; }
    static MediaError cancelled() { return {Kind::cancelled, {}, 0, {}}; }
    static MediaError file(QString message) { return {Kind::file, {}, 0, std::move(message)}; }
    QString description() const;
    bool operator==(const MediaError&) const = default;
};

/// A result or the error that stopped it.
template <typename T>
struct MediaResult {
    std::optional<T> value;
    MediaError error;
    explicit operator bool() const { return value.has_value(); }
};

/// A time range of a movie, in seconds.
struct TimeRange {
    double start = 0;
    double duration = 0;
};

/// Reports progress (0…1) from the working thread.
using Progress = std::function<void(double)>;

/// The size of a file in bytes; none when it cannot be read.
std::optional<qint64> fileSize(const QString& path);

/// Writing movies: an MP4 of a movie or a range of it at a quality, and the
/// staging and placing that every media output goes through.
namespace VideoExporter {

/// The private folder where results are written before they are placed.
QString stagingFolder();
/// Creates the staging folder when missing.
void ensureStagingFolder();
/// A fresh file name in the staging folder with the extension of `destination`.
QString stagingURL(const QString& destination);
/// Moves a finished staged file to `destination`, or to the next free
/// numbered name beside it when that is taken: nothing is replaced and no
/// partial file ever carries the name. Answers the path it now has.
MediaResult<QString> place(const QString& staged, const QString& destination);

/// Writes `source` (or `range` of it) as an MPEG-4 movie at `quality` and
/// places it at `destination`. `cancelled` stops it (the result is then the
/// cancelled error); `progress` runs on the working thread.
MediaResult<QString> exportMovie(const QString& source, const std::optional<TimeRange>& range,
                                 VideoQuality quality, const QString& destination, const Progress& progress,
                                 const std::atomic<bool>* cancelled = nullptr);

}  // namespace VideoExporter

/// Animated GIFs from movies: a palette of its own for each scene, dithered.
namespace GIFEncoder {

constexpr int maxFrames = 400;

/// The middle of each frame interval: start + (i + 0.5) / fps, for
/// floor(duration × fps) frames (at least one).
std::vector<double> sampleTimes(double start, double duration, double fps);
/// Delays in hundredths of a second by cumulative rounding, each at least 1.
std::vector<int> delays(int frameCount, double fps);

/// Encodes `range` of `source` (the whole movie without one) at `fps` and at
/// most `maxWidth` pixels wide (no limit at 0 or less) and places it at
/// `destination`.
MediaResult<QString> make(const QString& source, const std::optional<TimeRange>& range, int fps, int maxWidth,
                          const QString& destination, const Progress& progress,
                          const std::atomic<bool>* cancelled = nullptr);

/// Puts a GIF file on the clipboard as GIF data together with the file (a
/// file reference only when it is 64,000,000 bytes or larger, unreadable or
/// not a GIF), and confirms. Main thread.
void copy(const QString& path);

}  // namespace GIFEncoder

}  // namespace quillmar
