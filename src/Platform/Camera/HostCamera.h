#pragma once

#include "Platform/Camera/Camera.h"

namespace quillmar::Platform {

class CameraLibrary;

/// The computer's video inputs (V4L2 devices) through the multimedia framework,
/// which lives in the camera library of ours loaded when a camera is first wanted.
/// Linux asks no permission for cameras: a camera whose device file we may not
/// open fails to start and says so; without the library there are no cameras
/// and a start says why.
class HostCamera : public Camera {
    Q_OBJECT
public:
    HostCamera();
    ~HostCamera() override;
    CameraAccess access() const override { return CameraAccess::authorized; }
    void requestAccess(std::function<void(bool)> done) override;
    std::vector<CameraDevice> devices() const override;
    std::optional<QString> defaultDeviceID() const override;
    std::unique_ptr<CameraSession> makeSession() override;
    QString unavailableReason() const override;

private:
    /// The library (watching for cameras from the first call on); null when it cannot load.
    CameraLibrary* library() const;
    mutable bool m_watching = false;
};

}  // namespace quillmar::Platform
