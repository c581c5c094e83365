// The entry of the media library (quillmar-media.so): FFmpeg's decoders,
// encoders and muxers behind the application's media interface.
#include "Features/Capture/MediaPlugin/FFmpeg.h"
#include "Features/Capture/MediaPlugin/FFmpegMovieDecoder.h"
#include "Features/Capture/MediaPlugin/FFmpegMovieWriter.h"
#include "Features/Capture/MediaPlugin/FFmpegSoundTrack.h"
#include "Features/Capture/MediaPlugin/Transcoder.h"

namespace quillmar {

namespace {

class FFmpegBackend : public MediaBackend {
public:
    std::unique_ptr<MovieDecoder> openDecoder(const QString& path, QString* error) override {
        return FFmpegMovieDecoder::open(path, error);
    }
    std::unique_ptr<PictureConverter> pictureConverter(QImage::Format format, bool sharp) override {
        return std::make_unique<FFmpegPictureConverter>(format, sharp);
    }
    std::unique_ptr<MovieWriter> openWriter(const MovieWriter::Settings& settings, qint64 (*clockNs)(),
                                            QString* error) override {
        return FFmpegMovieWriter::open(settings, clockNs, error);
    }
    QString encoderName(bool hevc) override { return FFmpegMovieWriter::encoderName(hevc); }
    std::optional<double> duration(const QString& path) override { return AV::probeDuration(path); }
    std::optional<QString> join(const std::vector<AV::Piece>& pieces, const QString& destination) override {
        return AV::joinPieces(pieces, destination);
    }
    std::optional<MediaError> transcode(const QString& source, const std::optional<TimeRange>& range,
                                        ExportPreset preset, const QString& staged, const Progress& progress,
                                        const std::atomic<bool>* cancelled) override {
        return quillmar::transcode(source, range, preset, staged, progress, cancelled);
    }
    std::unique_ptr<SoundTrack> soundTrack(const QString& path) override { return makeSoundTrack(path); }
};

}  // namespace

}  // namespace quillmar

extern "C" Q_DECL_EXPORT quillmar::MediaBackend* quillmarMediaBackend() {
    // Never destroyed: media work runs on threads of its own (a filmstrip, an export) that can
    // still be inside it while the process ends, and a backend destroyed under them aborts the
    // process ("pure virtual method called") instead of letting it end.
    static quillmar::FFmpegBackend* const s_backend = new quillmar::FFmpegBackend;
    return s_backend;
}
