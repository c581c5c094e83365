#pragma once

#include "Features/Capture/Media/AV.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

namespace quillmar {

/// Turns decoded pictures into images: scaled down (never up) to fit the bounds with their
/// proportions kept, and turned upright. One converter serves one thread at a time; it keeps
/// its scaler while the sizes stay the same.
class PictureConverter {
public:
    /// `format`: `QImage::Format_RGB32` or `QImage::Format_RGB888`; `sharp` scales with a
    /// Lanczos filter (text stays crisp) instead of a bicubic one.
    explicit PictureConverter(QImage::Format format = QImage::Format_RGB32, bool sharp = false);
    ~PictureConverter();
    /// Null when the picture cannot be converted.
    QImage convert(const AVFrame& frame, QSize bounds, int rotation);

private:
    QImage::Format m_format;
    bool m_sharp;
    AV::ScalerPtr m_scaler;
    QSize m_from, m_to;
    int m_pixelFormat = -1;
};

/// Reads the pictures of a movie file one after another from any point, as
/// images of a chosen size. One decoder serves one thread at a time.
class MovieDecoder {
public:
    /// None (with the reason) when the file cannot be read or has no picture.
    static std::unique_ptr<MovieDecoder> open(const QString& path, QString* error = nullptr);
    ~MovieDecoder();

    /// The length in seconds (the longest stream's end); 0 when unknown.
    double duration() const { return m_duration; }
    /// The picture's size in pixels, upright.
    QSize size() const { return m_size; }
    /// The frames a second the picture claims; 0 when unknown.
    double frameRate() const;
    int audioTracks() const { return m_audioTracks; }

    /// Goes back to the key frame at or before `seconds`; the next `next()` reads from there.
    bool seek(double seconds);
    /// Decodes the next picture; false at the end (or on an unreadable rest).
    /// `seconds` receives its time from the start of the movie.
    bool next(double* seconds);
    /// The picture last decoded as 32-bit pixels, scaled down (never up) to fit
    /// `bounds` with its proportions kept; null before the first `next()`.
    QImage image(QSize bounds) const;
    /// A reference to the picture last decoded (null before the first `next()`), which stays
    /// valid while the decoder reads on: for a `PictureConverter` on another thread.
    std::shared_ptr<const AVFrame> shareFrame() const;
    /// Degrees the pictures are turned to stand upright.
    int rotation() const { return m_rotation; }
    /// The picture shown at `seconds`: the last one that starts at or before it.
    QImage frameAt(double seconds, QSize bounds);

    /// The size that fits `size` into `bounds` with its proportions, never
    /// larger than `size`, each side even and at least 2 (encoders need both).
    static QSize fitted(QSize size, QSize bounds);

private:
    MovieDecoder() = default;

    AV::InputPtr m_input;
    AV::CodecPtr m_codec;
    AV::FramePtr m_frame;
    AV::PacketPtr m_packet;
    mutable std::unique_ptr<PictureConverter> m_converter;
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
