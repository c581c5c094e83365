#pragma once

#include "Platform/ScreenCapture/CaptureStream.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

/// Writes one segment of a recording: a QuickTime movie with H.264 (or HEVC)
/// video and one AAC track per sound source, encoded on a thread of its own.
/// The movie is written in fragments of a second, so a file cut short by a
/// crash still plays up to its last fragment. Frames and sound may come from
/// different threads; times are the stream clock's, measured from the moment
/// the writer was opened. The encoding lives in the media library, loaded on the
/// first `open`.
class MovieWriter {
public:
    struct Settings {
        QString path;
        int width = 0;
        int height = 0;
        int framesPerSecond = 60;
        bool hevc = false;
        bool systemAudio = false;
        bool microphone = false;
        int sampleRate = 48000;
        int channels = 2;
        int queueDepth = 6;  ///< frames waiting for the encoder before new ones are dropped
    };

    /// Opens the file and starts the encoder; none with the reason in `error`
    /// (also when the media library is missing).
    static std::unique_ptr<MovieWriter> open(const Settings& settings, QString* error);
    virtual ~MovieWriter() = default;

    /// One frame (32-bit xRGB pixels of the configured size).
    virtual void addFrame(const Platform::StreamFrame& frame) = 0;
    /// A run of interleaved float samples of one source.
    virtual void addAudio(const Platform::StreamAudio& audio) = 0;
    /// Encodes what is queued, closes the file and then calls `done` (on the
    /// writer's thread) with the error, if any. Nothing is taken after this.
    virtual void finish(std::function<void(std::optional<QString>)> done) = 0;
    /// Called once, on the writer's thread, when writing fails midway (a full disk).
    virtual void setFailureHandler(std::function<void(const QString&)> handler) = 0;

    /// The frames in the file, each frame time's one (final once `finish` is done).
    virtual qint64 framesWritten() const = 0;
    /// Of those, the frames that show the picture before again for frame times that had
    /// no picture of their own (taken too late, or left out here).
    virtual qint64 framesRepeated() const = 0;
    virtual qint64 droppedFrames() const = 0;
    /// Grows with every frame taken in and every piece of the movie put in the file: a writer
    /// whose progress stands still is stuck, while one that empties its encoder is not.
    virtual qint64 progress() const { return framesWritten(); }

    /// The file-name extension of what it writes: a QuickTime movie, whichever the codec.
    static QString fileExtension() { return QStringLiteral("mov"); }

    /// The encoder the movie uses for H.264 or HEVC: the first one FFmpeg has;
    /// empty when there is none (or no media library).
    static QString encoderName(bool hevc);
};

}  // namespace quillmar
