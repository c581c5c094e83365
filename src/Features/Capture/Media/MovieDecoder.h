#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <algorithm>
#include <memory>

namespace quillmar {

/// A decoded picture as the media library keeps it: opaque here, shared between threads
/// and turned into an image by a `PictureConverter`.
class DecodedPicture {
public:
    virtual ~DecodedPicture() = default;
};

/// Turns decoded pictures into images: scaled down (never up) to fit the bounds with their
/// proportions kept, and turned upright. One converter serves one thread at a time; it keeps
/// its scaler while the sizes stay the same.
class PictureConverter {
public:
    /// `format`: `QImage::Format_RGB32` or `QImage::Format_RGB888`; `sharp` scales with a
    /// Lanczos filter (text stays crisp) instead of a bicubic one. Made by the media
    /// library; null when it is missing.
    static std::unique_ptr<PictureConverter> make(QImage::Format format = QImage::Format_RGB32,
                                                  bool sharp = false);
    virtual ~PictureConverter() = default;
    /// Null when the picture cannot be converted.
    virtual QImage convert(const DecodedPicture& picture, QSize bounds, int rotation) = 0;
};

/// Reads the pictures of a movie file one after another from any point, as
/// images of a chosen size. One decoder serves one thread at a time. The
/// decoding itself lives in the media library, loaded on the first `open`.
class MovieDecoder {
public:
    /// None (with the reason) when the file cannot be read, has no picture or
    /// the media library is missing.
    static std::unique_ptr<MovieDecoder> open(const QString& path, QString* error = nullptr);
    virtual ~MovieDecoder() = default;

    /// The length in seconds (the longest stream's end); 0 when unknown.
    virtual double duration() const = 0;
    /// The picture's size in pixels, upright.
    virtual QSize size() const = 0;
    /// The frames a second the picture claims; 0 when unknown.
    virtual double frameRate() const = 0;
    virtual int audioTracks() const = 0;

    /// Goes back to the key frame at or before `seconds`; the next `next()` reads from there.
    virtual bool seek(double seconds) = 0;
    /// Decodes the next picture; false at the end (or on an unreadable rest).
    /// `seconds` receives its time from the start of the movie.
    virtual bool next(double* seconds) = 0;
    /// The picture last decoded as 32-bit pixels, scaled down (never up) to fit
    /// `bounds` with its proportions kept; null before the first `next()`.
    virtual QImage image(QSize bounds) const = 0;
    /// The picture last decoded (null before the first `next()`), which stays valid while
    /// the decoder reads on: for a `PictureConverter` on another thread.
    virtual std::shared_ptr<const DecodedPicture> shareFrame() const = 0;
    /// Degrees the pictures are turned to stand upright.
    virtual int rotation() const = 0;
    /// The picture shown at `seconds`: the last one that starts at or before it.
    virtual QImage frameAt(double seconds, QSize bounds) = 0;

    /// The size that fits `size` into `bounds` with its proportions, never
    /// larger than `size`, each side even and at least 2 (encoders need both).
    static QSize fitted(QSize size, QSize bounds) {
        QSize out = size;
        if (bounds.isValid() && (size.width() > bounds.width() || size.height() > bounds.height()))
            out = size.scaled(bounds, Qt::KeepAspectRatio);
        return QSize(std::max(2, out.width() & ~1), std::max(2, out.height() & ~1));
    }
};

}  // namespace quillmar
