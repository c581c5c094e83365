#pragma once

#include "Platform/ScreenCapture/CaptureStream.h"

#include <QImage>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

namespace quillmar::Platform {

/// The frames of one screen cast, read from PipeWire on a loop thread of the stream's own:
/// only the newest picture is kept, converted to 32-bit pixels and turned upright.
/// Destroying it stops the loop and disconnects from the cast.
class ScreenCastFrames {
public:
    struct Picture {
        QImage image;  ///< RGB32
        qint64 arrivedAt = 0;
        quint64 serial = 0;  ///< counts pictures from 1, so a repeat is known
    };
    virtual ~ScreenCastFrames() = default;
    /// Connects to node `nodeId` of the remote behind `fd` (taken in every case), asking for
    /// pictures of `size` at `framesPerSecond`, and waits for the first picture: up to
    /// `firstFrameTimeoutMs`, and no longer than `stopRequested` answers false.
    virtual std::optional<StreamError> start(int fd, quint32 nodeId, QSize size, int framesPerSecond,
                                             int firstFrameTimeoutMs,
                                             const std::function<bool()>& stopRequested) = 0;
    /// The newest picture, or why the stream ended.
    virtual std::optional<StreamError> latest(Picture& picture) = 0;
};

/// PipeWire's screen casts, in a library of our own loaded by the first recording of a
/// Wayland desktop, so that no other session maps PipeWire.
class ScreenCastLibrary {
public:
    virtual ~ScreenCastLibrary() = default;
    /// `clock`: the clock pictures are stamped with when they arrive.
    virtual std::unique_ptr<ScreenCastFrames> open(qint64 (*clock)()) = 0;
};

}  // namespace quillmar::Platform
