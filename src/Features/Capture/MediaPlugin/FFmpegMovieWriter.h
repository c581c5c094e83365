#pragma once

#include "Features/Capture/Record/MovieWriter.h"

namespace quillmar {

/// The movie writer over FFmpeg's libraries.
class FFmpegMovieWriter : public MovieWriter {
public:
    /// `clockNs` is the stream clock that frame and sound times are read on.
    static std::unique_ptr<MovieWriter> open(const Settings& settings, qint64 (*clockNs)(), QString* error);
    static QString encoderName(bool hevc);
    ~FFmpegMovieWriter() override;

    void addFrame(const Platform::StreamFrame& frame) override;
    void addAudio(const Platform::StreamAudio& audio) override;
    void finish(std::function<void(std::optional<QString>)> done) override;
    void setFailureHandler(std::function<void(const QString&)> handler) override;
    qint64 framesWritten() const override;
    qint64 progress() const override;
    qint64 framesRepeated() const override;
    qint64 droppedFrames() const override;

private:
    FFmpegMovieWriter();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace quillmar
