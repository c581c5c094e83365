#include "Features/Capture/VideoFile.h"

#include "Features/Capture/Media/AV.h"
#include "Features/Capture/Media/MovieDecoder.h"

namespace quillmar::VideoFile {

std::optional<double> duration(const QString& path) { return AV::duration(path); }

QImage firstFrame(const QString& path, int maxSide) {
    if (maxSide < 1) return {};
    const std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(path);
    if (!decoder) return {};
    return decoder->frameAt(0, QSize(maxSide, maxSide));
}

}  // namespace quillmar::VideoFile
