#pragma once

#include "Platform/Camera/Camera.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar::Platform {

/// One capture stream of the multimedia framework, behind plain calls. Main thread.
class CameraStream {
public:
    struct Handlers {
        /// Once per start, with a sentence when it failed.
        std::function<void(std::optional<QString> failure)> started;
        std::function<void(const QImage& image)> frame;
        /// The running camera failed; the stream has stopped.
        std::function<void()> failed;
    };
    virtual ~CameraStream() = default;
    virtual void start(const QString& deviceID, Handlers handlers) = 0;
    /// Stops and closes the camera; nothing is reported for a start under way.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

/// The computer's cameras through the multimedia framework, in a library of our
/// own that is loaded when a camera is first wanted. Main thread.
class CameraLibrary {
public:
    virtual ~CameraLibrary() = default;
    virtual std::vector<CameraDevice> devices() = 0;
    virtual std::optional<QString> defaultDeviceID() = 0;
    /// `changed` runs on the main thread whenever cameras come or go from now on.
    virtual void watch(std::function<void()> changed) = 0;
    virtual std::unique_ptr<CameraStream> openStream() = 0;
};

}  // namespace quillmar::Platform
