#include "Features/Capture/Media/MediaBackend.h"

#include "Base/LoadableLibrary.h"
#include "Features/Capture/Media/MovieDecoder.h"
#include "Platform/ScreenCapture/CaptureStream.h"

#include <QDebug>

#include <mutex>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

const LoadableLibrary::Loaded<MediaBackend>& loaded() {
    static const auto s_loaded = LoadableLibrary::load<MediaBackend>(
        u"quillmar-media"_s, "quillmarMediaBackend", u"The media library can't be loaded (%1)."_s);
    return s_loaded;
}

}  // namespace

MediaBackend* MediaBackend::shared() { return loaded().library; }

QString MediaBackend::unavailableReason() { return loaded().reason; }

std::unique_ptr<MovieDecoder> MovieDecoder::open(const QString& path, QString* error) {
    MediaBackend* media = MediaBackend::shared();
    if (!media) {
        if (error) *error = MediaBackend::unavailableReason();
        return nullptr;
    }
    return media->openDecoder(path, error);
}

std::unique_ptr<PictureConverter> PictureConverter::make(QImage::Format format, bool sharp) {
    MediaBackend* media = MediaBackend::shared();
    return media ? media->pictureConverter(format, sharp) : nullptr;
}

std::unique_ptr<MovieWriter> MovieWriter::open(const Settings& settings, QString* error) {
    MediaBackend* media = MediaBackend::shared();
    if (!media) {
        if (error) *error = MediaBackend::unavailableReason();
        return nullptr;
    }
    return media->openWriter(settings, &Platform::streamClockNs, error);
}

QString MovieWriter::encoderName(bool hevc) {
    MediaBackend* media = MediaBackend::shared();
    return media ? media->encoderName(hevc) : QString();
}

namespace AV {

std::optional<double> duration(const QString& path) {
    MediaBackend* media = MediaBackend::shared();
    return media ? media->duration(path) : std::nullopt;
}

std::optional<QString> join(const std::vector<Piece>& pieces, const QString& destination) {
    MediaBackend* media = MediaBackend::shared();
    if (!media) return MediaBackend::unavailableReason();
    return media->join(pieces, destination);
}

}  // namespace AV

}  // namespace quillmar
