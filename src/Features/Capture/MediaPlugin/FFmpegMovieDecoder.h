#pragma once

#include "Features/Capture/Media/MovieDecoder.h"
#include "Features/Capture/MediaPlugin/FFmpeg.h"

namespace quillmar {

/// The movie decoder over FFmpeg's libraries.
class FFmpegMovieDecoder : public MovieDecoder {
public:
    static std::unique_ptr<MovieDecoder> open(const QString& path, QString* error);
    ~FFmpegMovieDecoder() override;

    double duration() const override { return m_duration; }
    QSize size() const override { return m_size; }
    double frameRate() const override;
    int audioTracks() const override { return m_audioTracks; }
    bool seek(double seconds) override;
    bool next(double* seconds) override;
    QImage image(QSize bounds) const override;
    QImage frameAt(double seconds, QSize bounds) override;

private:
    FFmpegMovieDecoder() = default;

    AV::InputPtr m_input;
    AV::CodecPtr m_codec;
    AV::FramePtr m_frame;
    AV::PacketPtr m_packet;
    mutable AV::ScalerPtr m_scaler;
    mutable QSize m_scalerFrom, m_scalerTo;
    mutable int m_scalerFormat = -1;
    int m_stream = -1;
    double m_duration = 0;
    double m_startTime = 0;
    QSize m_size;
    int m_audioTracks = 0;
    int m_rotation = 0;  ///< degrees the pictures are turned to stand upright
    bool m_draining = false;
    bool m_hasFrame = false;
};

}  // namespace quillmar
