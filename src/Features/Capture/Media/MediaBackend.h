#pragma once

#include "Features/Capture/Media/AV.h"
#include "Features/Capture/Media/VideoExport.h"
#include "Features/Capture/Record/MovieWriter.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class MovieDecoder;
class PictureConverter;

/// The first sound track of a file, played through the sound server from a
/// moment on until stopped. Without a server it stays silent.
class SoundTrack {
public:
    virtual ~SoundTrack() = default;
    virtual void start(double from) = 0;
    virtual void stop() = 0;
};

/// Everything that reads or writes movies, in a library of its own (it brings
/// FFmpeg and its codecs): loaded when recording or a media tool first needs it,
/// so that starting maps none of them. Every call may run on any thread.
class MediaBackend {
public:
    virtual ~MediaBackend() = default;

    /// The library, loaded on the first call; null when it cannot be loaded
    /// (`unavailableReason()` then says why).
    static MediaBackend* shared();
    /// The sentence users read when the library is missing; empty once it loaded.
    static QString unavailableReason();

    virtual std::unique_ptr<MovieDecoder> openDecoder(const QString& path, QString* error) = 0;
    virtual std::unique_ptr<PictureConverter> pictureConverter(QImage::Format format, bool sharp) = 0;
    virtual std::unique_ptr<MovieWriter> openWriter(const MovieWriter::Settings& settings,
                                                    qint64 (*clockNs)(), QString* error) = 0;
    virtual QString encoderName(bool hevc) = 0;
    virtual std::optional<double> duration(const QString& path) = 0;
    virtual std::optional<QString> join(const std::vector<AV::Piece>& pieces, const QString& destination) = 0;
    virtual std::optional<MediaError> transcode(const QString& source, const std::optional<TimeRange>& range,
                                                ExportPreset preset, const QString& staged,
                                                const Progress& progress,
                                                const std::atomic<bool>* cancelled) = 0;
    virtual std::unique_ptr<SoundTrack> soundTrack(const QString& path) = 0;
};

}  // namespace quillmar
