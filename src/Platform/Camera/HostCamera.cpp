#include "Platform/Camera/HostCamera.h"

#include "Base/LoadableLibrary.h"
#include "Base/MainThread.h"
#include "Platform/Camera/CameraLibrary.h"

#include <QDebug>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

namespace {

const LoadableLibrary::Loaded<CameraLibrary>& loaded() {
    static const auto s_loaded = LoadableLibrary::load<CameraLibrary>(
        u"quillmar-camera"_s, "quillmarCameraLibrary", u"The camera library can't be loaded (%1)."_s);
    return s_loaded;
}

/// A session over one stream of the library; without the library every start fails with its reason.
class HostCameraSession : public CameraSession {
public:
    HostCameraSession() {
        if (CameraLibrary* library = loaded().library) m_stream = library->openStream();
    }

    void start(const QString& deviceID, Done done) override {
        if (!m_stream) {
            MainThread::post(this, [done = std::move(done)] { done(loaded().reason); });
            return;
        }
        QPointer<HostCameraSession> self(this);
        CameraStream::Handlers handlers;
        handlers.started = std::move(done);
        handlers.frame = [self](const QImage& image) {
            if (self) Q_EMIT self->frame(image);
        };
        handlers.failed = [self] {
            if (self) Q_EMIT self->runtimeError();
        };
        m_stream->start(deviceID, std::move(handlers));
    }

    void stop() override {
        if (m_stream) m_stream->stop();
    }

    bool isRunning() const override { return m_stream && m_stream->isRunning(); }

private:
    std::unique_ptr<CameraStream> m_stream;
};

}  // namespace

HostCamera::HostCamera() = default;

HostCamera::~HostCamera() = default;

CameraLibrary* HostCamera::library() const {
    CameraLibrary* library = loaded().library;
    if (library && !m_watching) {
        m_watching = true;
        QPointer<HostCamera> self(const_cast<HostCamera*>(this));
        library->watch([self] {
            if (self) Q_EMIT self->devicesChanged();
        });
    }
    return library;
}

void HostCamera::requestAccess(std::function<void(bool)> done) {
    MainThread::post(this, [done = std::move(done)] { done(true); });
}

std::vector<CameraDevice> HostCamera::devices() const {
    CameraLibrary* cameras = library();
    return cameras ? cameras->devices() : std::vector<CameraDevice>{};
}

std::optional<QString> HostCamera::defaultDeviceID() const {
    CameraLibrary* cameras = library();
    return cameras ? cameras->defaultDeviceID() : std::nullopt;
}

std::unique_ptr<CameraSession> HostCamera::makeSession() { return std::make_unique<HostCameraSession>(); }

QString HostCamera::unavailableReason() const { return loaded().library ? QString() : loaded().reason; }

}  // namespace quillmar::Platform
