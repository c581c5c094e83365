#include "Platform/Camera/HostCamera.h"

#include "Base/MainThread.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

namespace quillmar::Platform {

namespace {

QString idOf(const QCameraDevice& device) { return QString::fromUtf8(device.id()); }

/// One camera opened through the multimedia framework, which does the device
/// work on its own threads.
class HostCameraSession : public CameraSession {
public:
    HostCameraSession() { m_capture.setVideoSink(&m_sink); }
    ~HostCameraSession() override { close(); }

    void start(const QString& deviceID, Done done) override {
        close();
        QCameraDevice device;
        for (const QCameraDevice& d : QMediaDevices::videoInputs())
            if (idOf(d) == deviceID) device = d;
        if (device.isNull()) {
            MainThread::post(
                this, [done = std::move(done)] { done(QStringLiteral("The camera is not connected.")); });
            return;
        }
        m_camera = std::make_unique<QCamera>(device);
        m_capture.setCamera(m_camera.get());
        m_done = std::move(done);
        QCamera* camera = m_camera.get();
        connect(camera, &QCamera::activeChanged, this, [this](bool active) {
            if (active) finish(std::nullopt);
        });
        connect(camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
            if (m_done) {
                finish(text.isEmpty() ? QStringLiteral("The camera could not be opened.") : text);
                close();
                return;
            }
            if (m_running) {
                close();
                Q_EMIT runtimeError();
            }
        });
        // Pictures arrive on the framework's thread; this object takes them on the main thread.
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            if (m_running) Q_EMIT this->frame(frame.toImage());
        });
        camera->start();
    }

    void stop() override {
        m_done = nullptr;
        close();
    }

    bool isRunning() const override { return m_running; }

private:
    void finish(std::optional<QString> failure) {
        if (!m_done) return;
        m_running = !failure;
        auto done = std::move(m_done);
        m_done = nullptr;
        done(std::move(failure));
    }

    /// Lets the camera go at once.
    void close() {
        m_running = false;
        if (!m_camera) return;
        m_camera->disconnect(this);
        m_camera->stop();
        m_capture.setCamera(nullptr);
        m_camera.reset();
    }

    QMediaCaptureSession m_capture;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    Done m_done;
    bool m_running = false;
};

}  // namespace

HostCamera::HostCamera() = default;

void HostCamera::watch() const {
    // The multimedia framework loads only once a camera is wanted.
    if (m_devices) return;
    auto* self = const_cast<HostCamera*>(this);
    m_devices = new QMediaDevices(self);
    connect(m_devices, &QMediaDevices::videoInputsChanged, self, &Camera::devicesChanged);
}

HostCamera::~HostCamera() = default;

void HostCamera::requestAccess(std::function<void(bool)> done) {
    MainThread::post(this, [done = std::move(done)] { done(true); });
}

std::vector<CameraDevice> HostCamera::devices() const {
    watch();
    std::vector<CameraDevice> result;
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) result.push_back({idOf(d), d.description()});
    return result;
}

std::optional<QString> HostCamera::defaultDeviceID() const {
    watch();
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) return std::nullopt;
    return idOf(device);
}

std::unique_ptr<CameraSession> HostCamera::makeSession() { return std::make_unique<HostCameraSession>(); }

}  // namespace quillmar::Platform
