#pragma once

#include "Platform/Camera/Camera.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class MirrorSettings;

/// One owner's camera for the mirror (the island's page, the floating mirror):
/// asks for access, chooses the camera, follows cameras being plugged in and
/// out, and publishes what the views show. Only one runs at a time: starting one
/// stops the other. The camera is let go the moment it stops. Main thread only.
class MirrorCamera : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, starting, running, denied, noCamera, failed };
    struct State {
        Phase phase = Phase::idle;
        QString message;  ///< what failed, for `failed`
        bool operator==(const State&) const = default;
        static State failed(QString text) { return {Phase::failed, std::move(text)}; }
    };
    using Device = Platform::CameraDevice;

    /// `camera` none: the platform's; `settings` none: the shared ones.
    explicit MirrorCamera(std::shared_ptr<Platform::Camera> camera = {}, MirrorSettings* settings = nullptr,
                          QObject* parent = nullptr);
    ~MirrorCamera() override;

    const State& state() const { return m_state; }
    const std::vector<Device>& devices() const { return m_devices; }
    const std::optional<QString>& currentDeviceID() const { return m_currentDeviceID; }
    /// The latest picture while running; null otherwise.
    const QImage& frame() const { return m_frame; }
    bool wantsRunning() const { return m_wantsRunning; }

    /// Asks for the camera to run; nothing while it already should.
    void start();
    /// Stops the camera and lets it go; safe at any time.
    void stop();
    /// Makes `device` the chosen camera (and switches to it while running).
    void select(const Device& device);

    /// The camera most recently started, if it is still there.
    static MirrorCamera* active();

Q_SIGNALS:
    void stateChanged();
    void devicesChanged();
    void currentDeviceChanged();
    void frameChanged();

private:
    void configureAndRun();
    std::vector<Device> refreshDevices();
    void watchDevices();
    void devicesMoved();
    void setState(State state);
    MirrorSettings& settings() const;

    std::shared_ptr<Platform::Camera> m_camera;
    MirrorSettings* m_settings = nullptr;
    std::unique_ptr<Platform::CameraSession> m_session;
    State m_state;
    std::vector<Device> m_devices;
    std::optional<QString> m_currentDeviceID;
    QImage m_frame;
    bool m_wantsRunning = false;
    bool m_watching = false;
    quint64 m_generation = 0;
};

}  // namespace quillmar
