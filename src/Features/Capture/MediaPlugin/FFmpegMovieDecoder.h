#pragma once

#include "Features/Capture/Media/MovieDecoder.h"
#include "Features/Capture/MediaPlugin/FFmpeg.h"

namespace quillmar {

/// A decoded frame of FFmpeg's, freed with the picture when it is its own.
struct FFmpegPicture : DecodedPicture {
    FFmpegPicture(AVFrame* frame, bool owned) : frame(frame), owned(owned) {}
    ~FFmpegPicture() override;
    FFmpegPicture(const FFmpegPicture&) = delete;
    FFmpegPicture& operator=(const FFmpegPicture&) = delete;

    AVFrame* frame;
    bool owned;
};

/// Converts FFmpeg's frames with libswscale; it keeps its scaler while the sizes stay the same.
class FFmpegPictureConverter : public PictureConverter {
public:
    explicit FFmpegPictureConverter(QImage::Format format = QImage::Format_RGB32, bool sharp = false);
    ~FFmpegPictureConverter() override;
    QImage convert(const DecodedPicture& picture, QSize bounds, int rotation) override;

private:
    QImage::Format m_format;
    bool m_sharp;
    AV::ScalerPtr m_scaler;
    QSize m_from, m_to;
    int m_pixelFormat = -1;
    int m_colour = -1;  ///< the matrix and range the scaler was made for
};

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
    std::shared_ptr<const DecodedPicture> shareFrame() const override;
    int rotation() const override { return m_rotation; }
    QImage frameAt(double seconds, QSize bounds) override;

private:
    FFmpegMovieDecoder() = default;

    AV::InputPtr m_input;
    AV::CodecPtr m_codec;
    AV::FramePtr m_frame;
    AV::PacketPtr m_packet;
    mutable std::unique_ptr<FFmpegPictureConverter> m_converter;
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
