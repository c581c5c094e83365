#pragma once

#include "Platform/Camera/Camera.h"

class QMediaDevices;

namespace quillmar::Platform {

/// The computer's video inputs (V4L2 devices) through the multimedia framework.
/// Linux asks no permission for cameras: a camera whose device file we may not
/// open fails to start and says so.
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

private:
    void watch() const;
    mutable QMediaDevices* m_devices = nullptr;
};

}  // namespace quillmar::Platform
