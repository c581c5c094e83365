#include "Platform/Camera/CameraLibrary.h"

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
class MultimediaStream : public CameraStream {
public:
    MultimediaStream() { m_capture.setVideoSink(&m_sink); }
    ~MultimediaStream() override { close(); }

    void start(const QString& deviceID, Handlers handlers) override {
        close();
        m_handlers = std::move(handlers);
        Done done = m_handlers.started;
        QCameraDevice device;
        for (const QCameraDevice& d : QMediaDevices::videoInputs())
            if (idOf(d) == deviceID) device = d;
        if (device.isNull()) {
            MainThread::post(&m_context, [done = std::move(done)] {
                done(QStringLiteral("The camera is not connected."));
            });
            return;
        }
        m_camera = std::make_unique<QCamera>(device);
        m_capture.setCamera(m_camera.get());
        m_done = std::move(done);
        QCamera* camera = m_camera.get();
        QObject::connect(camera, &QCamera::activeChanged, &m_context, [this](bool active) {
            if (active) finish(std::nullopt);
        });
        QObject::connect(
            camera, &QCamera::errorOccurred, &m_context, [this](QCamera::Error, const QString& text) {
                if (m_done) {
                    finish(text.isEmpty() ? QStringLiteral("The camera could not be opened.") : text);
                    close();
                    return;
                }
                if (m_running) {
                    close();
                    if (m_handlers.failed) m_handlers.failed();
                }
            });
        // Pictures arrive on the framework's thread; this object takes them on the main thread.
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_context,
                         [this](const QVideoFrame& frame) {
                             if (m_running && m_handlers.frame) m_handlers.frame(frame.toImage());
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
        m_camera->disconnect(&m_context);
        m_camera->stop();
        m_capture.setCamera(nullptr);
        m_camera.reset();
    }

    using Done = std::function<void(std::optional<QString>)>;
    QObject m_context;  ///< what the framework's signals are delivered to
    Handlers m_handlers;
    QMediaCaptureSession m_capture;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    Done m_done;
    bool m_running = false;
};

class MultimediaCameras : public CameraLibrary {
public:
    std::vector<CameraDevice> devices() override {
        std::vector<CameraDevice> result;
        for (const QCameraDevice& d : QMediaDevices::videoInputs())
            result.push_back({idOf(d), d.description()});
        return result;
    }

    std::optional<QString> defaultDeviceID() override {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) return std::nullopt;
        return idOf(device);
    }

    void watch(std::function<void()> changed) override {
        if (!m_devices) m_devices = std::make_unique<QMediaDevices>();
        QObject::connect(m_devices.get(), &QMediaDevices::videoInputsChanged, m_devices.get(),
                         [changed = std::move(changed)] { changed(); });
    }

    std::unique_ptr<CameraStream> openStream() override { return std::make_unique<MultimediaStream>(); }

private:
    std::unique_ptr<QMediaDevices> m_devices;
};

}  // namespace

}  // namespace quillmar::Platform

// The entry of the camera library (quillmar-camera.so).
extern "C" Q_DECL_EXPORT quillmar::Platform::CameraLibrary* quillmarCameraLibrary() {
    // Never destroyed: the framework's objects must not outlive the application object.
    static auto* s_library = new quillmar::Platform::MultimediaCameras;
    return s_library;
}
