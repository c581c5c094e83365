#include "Features/Island/Mirror/MirrorCamera.h"

#include "Features/Island/IslandSettings.h"
#include "Platform/Platform.h"

namespace quillmar {

namespace {
QPointer<MirrorCamera>& activeCamera() {
    static QPointer<MirrorCamera> camera;
    return camera;
}
}  // namespace

MirrorCamera::MirrorCamera(std::shared_ptr<Platform::Camera> camera, MirrorSettings* settings,
                           QObject* parent)
    : QObject(parent),
      m_camera(camera ? std::move(camera) : Platform::services().camera),
      m_settings(settings),
      m_session(m_camera->makeSession()) {
    connect(m_session.get(), &Platform::CameraSession::frame, this, [this](const QImage& image) {
        if (m_state.phase != Phase::running) return;
        m_frame = image;
        Q_EMIT frameChanged();
    });
    connect(m_session.get(), &Platform::CameraSession::runtimeError, this, [this] {
        if (m_wantsRunning) setState(State::failed(QStringLiteral("The camera stopped unexpectedly.")));
    });
}

MirrorCamera::~MirrorCamera() {
    // Whatever the owner did, the camera is not kept open by a model that is gone.
    m_session->stop();
}

MirrorCamera* MirrorCamera::active() { return activeCamera().data(); }

MirrorSettings& MirrorCamera::settings() const { return m_settings ? *m_settings : MirrorSettings::shared(); }

void MirrorCamera::setState(State state) {
    if (state == m_state) return;
    m_state = std::move(state);
    if (m_state.phase != Phase::running && !m_frame.isNull()) {
        m_frame = QImage();
        Q_EMIT frameChanged();
    }
    Q_EMIT stateChanged();
}

void MirrorCamera::start() {
    if (m_wantsRunning) return;
    m_wantsRunning = true;
    if (MirrorCamera* other = active(); other && other != this) other->stop();
    activeCamera() = this;
    switch (m_camera->access()) {
        case Platform::CameraAccess::authorized: configureAndRun(); break;
        case Platform::CameraAccess::denied: setState({Phase::denied, {}}); break;
        case Platform::CameraAccess::notDetermined: {
            setState({Phase::starting, {}});
            QPointer<MirrorCamera> self = this;
            const quint64 generation = m_generation;
            m_camera->requestAccess([self, generation](bool granted) {
                // An answer to a start that was stopped meanwhile changes nothing.
                if (!self || !self->m_wantsRunning || self->m_generation != generation) return;
                if (granted)
                    self->configureAndRun();
                else
                    self->setState({Phase::denied, {}});
            });
            break;
        }
    }
}

std::vector<MirrorCamera::Device> MirrorCamera::refreshDevices() {
    std::vector<Device> found = m_camera->devices();
    if (found != m_devices) {
        m_devices = found;
        Q_EMIT devicesChanged();
    }
    return found;
}

void MirrorCamera::configureAndRun() {
    const std::vector<Device> found = refreshDevices();
    auto has = [&](const std::optional<QString>& id) {
        return id && !id->isEmpty() &&
               std::any_of(found.begin(), found.end(), [&](const Device& d) { return d.id == *id; });
    };
    std::optional<QString> chosen;
    if (const QString stored = settings().deviceID(); has(stored))
        chosen = stored;
    else if (const auto preferred = m_camera->preferredDeviceID(); has(preferred))
        chosen = preferred;
    else if (const auto fallback = m_camera->defaultDeviceID(); has(fallback))
        chosen = fallback;
    else if (!found.empty())
        chosen = found.front().id;
    if (!chosen) {
        // No camera can be used at all: say why, not that none is plugged in.
        if (const QString why = m_camera->unavailableReason(); !why.isEmpty()) {
            setState({Phase::failed, why});
            return;
        }
        setState({Phase::noCamera, {}});
        watchDevices();
        return;
    }
    if (m_currentDeviceID != chosen) {
        m_currentDeviceID = chosen;
        Q_EMIT currentDeviceChanged();
    }
    setState({Phase::starting, {}});
    watchDevices();
    QPointer<MirrorCamera> self = this;
    const quint64 generation = ++m_generation;
    m_session->start(*chosen, [self, generation](std::optional<QString> failure) {
        if (!self || generation != self->m_generation) return;
        if (!self->m_wantsRunning) {
            self->m_session->stop();
            return;
        }
        self->setState(failure ? State::failed(*failure) : State{Phase::running, {}});
    });
}

void MirrorCamera::watchDevices() {
    if (m_watching) return;
    m_watching = true;
    connect(m_camera.get(), &Platform::Camera::devicesChanged, this, &MirrorCamera::devicesMoved);
}

void MirrorCamera::devicesMoved() {
    if (!m_wantsRunning) return;
    const std::vector<Device> found = refreshDevices();
    const bool currentPresent =
        m_currentDeviceID &&
        std::any_of(found.begin(), found.end(), [&](const Device& d) { return d.id == *m_currentDeviceID; });
    // The camera in use stays; only a lost camera or a first one plugged in reconfigures.
    if (currentPresent && m_state.phase != Phase::noCamera) return;
    configureAndRun();
}

void MirrorCamera::stop() {
    m_wantsRunning = false;
    ++m_generation;
    if (active() == this) activeCamera() = nullptr;
    if (m_watching) {
        disconnect(m_camera.get(), &Platform::Camera::devicesChanged, this, &MirrorCamera::devicesMoved);
        m_watching = false;
    }
    m_session->stop();
    if (m_state.phase == Phase::running || m_state.phase == Phase::starting) setState({Phase::idle, {}});
}

void MirrorCamera::select(const Device& device) {
    settings().setDeviceID(device.id);
    const auto found = m_camera->devices();
    if (std::any_of(found.begin(), found.end(), [&](const Device& d) { return d.id == device.id; }))
        m_camera->setPreferredDeviceID(device.id);
    if (m_wantsRunning) configureAndRun();
}

}  // namespace quillmar
