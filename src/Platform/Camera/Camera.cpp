#include "Platform/Camera/Camera.h"

#include "Base/MainThread.h"

namespace quillmar::Platform {

SimCameraSession::SimCameraSession(SimCamera& camera) : m_camera(camera) { m_camera.m_sessions.insert(this); }

SimCameraSession::~SimCameraSession() { m_camera.m_sessions.erase(this); }

void SimCameraSession::start(const QString& deviceID, Done done) {
    m_running = false;
    m_device = deviceID;
    const quint64 generation = ++m_generation;
    ++m_camera.m_starts;
    MainThread::post(this, [this, generation, done = std::move(done)] {
        if (generation != m_generation) return;
        const auto failure = m_camera.m_failures.find(m_device);
        const bool exists = std::any_of(m_camera.m_devices.begin(), m_camera.m_devices.end(),
                                        [&](const CameraDevice& d) { return d.id == m_device; });
        if (failure != m_camera.m_failures.end()) {
            done(failure->second);
        } else if (!exists) {
            done(QStringLiteral("The camera is not connected."));
        } else {
            m_running = true;
            done(std::nullopt);
        }
    });
}

void SimCameraSession::stop() {
    ++m_generation;
    m_running = false;
}

void SimCameraSession::fail() {
    if (!m_running) return;
    m_running = false;
    Q_EMIT runtimeError();
}

void SimCamera::requestAccess(std::function<void(bool)> done) {
    ++m_requests;
    m_pending.push_back(std::move(done));
    if (m_answer) MainThread::post(this, [this, granted = *m_answer] { answerRequests(granted); });
}

void SimCamera::answerRequests(bool granted) {
    m_access = granted ? CameraAccess::authorized : CameraAccess::denied;
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& done : pending) done(granted);
}

void SimCamera::setDevices(std::vector<CameraDevice> devices) {
    m_devices = std::move(devices);
    for (SimCameraSession* session : std::vector<SimCameraSession*>(m_sessions.begin(), m_sessions.end())) {
        const bool present = std::any_of(m_devices.begin(), m_devices.end(),
                                         [&](const CameraDevice& d) { return d.id == session->deviceID(); });
        if (!present) session->stop();
    }
    Q_EMIT devicesChanged();
}

void SimCamera::setFailure(const QString& deviceID, const QString& failure) {
    if (failure.isEmpty())
        m_failures.erase(deviceID);
    else
        m_failures[deviceID] = failure;
}

std::vector<SimCameraSession*> SimCamera::running() const {
    std::vector<SimCameraSession*> result;
    for (SimCameraSession* s : m_sessions)
        if (s->isRunning()) result.push_back(s);
    return result;
}

std::unique_ptr<CameraSession> SimCamera::makeSession() { return std::make_unique<SimCameraSession>(*this); }

}  // namespace quillmar::Platform
