#pragma once

#include "Platform/ScreenCapture/CaptureStream.h"

#include <functional>
#include <memory>

namespace quillmar::Platform {

/// Records from the sound server for a capture stream: what the default output
/// plays (its monitor) and an input, as float samples with the moment each run
/// was heard. Connecting happens when it is made, so the stream knows at once
/// which sources it has and the server is already handing sound over when the
/// recording begins; the samples are delivered between `start` and `stop`, every
/// one of them, each run dated where the one before it ended.
class StreamSoundRecorder {
public:
    using Deliver = std::function<void(const StreamAudio&)>;

    /// `microphone`: the source's name, empty for the default input; recording
    /// the system's sound or the microphone only when asked.
    StreamSoundRecorder(bool system, bool microphone, const QString& microphoneName, int sampleRate,
                        int channels, Deliver deliver);
    ~StreamSoundRecorder();

    bool hasSystem() const;
    bool hasMicrophone() const;
    /// Why a source that was asked for is missing; empty when none is.
    QString problem() const;

    void start();
    /// Waits until every source has handed over sound (a server may take a while after
    /// the connection), at most `limitNs` or until `cancelled`; whether they all did.
    bool waitUntilFlowing(qint64 limitNs, const std::function<bool()>& cancelled);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace quillmar::Platform
