#include "Platform/Wayland/PipeWireCaptureStream.h"

#include "Base/LoadableLibrary.h"
#include "Platform/Wayland/PortalScreenCast.h"
#include "Platform/Wayland/ScreenCastLibrary.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <unistd.h>

#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

namespace {

StreamError streamError(StreamError::Code code, const char* text) {
    return {code, QCoreApplication::translate("Capture", text)};
}

/// The portal's answer, handed from the main thread to the frame thread that waits for it.
struct CastHandOver {
    std::mutex lock;
    std::condition_variable ready;
    std::optional<PortalScreenCast::Result> result;
    bool abandoned = false;  ///< the frame thread stopped waiting: whoever answers later cleans up
};

const LoadableLibrary::Loaded<ScreenCastLibrary>& screenCast() {
    static const auto s_loaded = LoadableLibrary::load<ScreenCastLibrary>(
        u"quillmar-screencast"_s, "quillmarScreenCast",
        QCoreApplication::translate("Capture", "The screen-cast library can't be loaded (%1)."));
    return s_loaded;
}

}  // namespace

PipeWireCaptureStream::PipeWireCaptureStream(QRectF display, StreamConfiguration configuration,
                                             std::shared_ptr<StreamOutput> output)
    : PacedCaptureStream(std::move(configuration), std::move(output)), m_display(display) {
    recordServerSound();
}

PipeWireCaptureStream::~PipeWireCaptureStream() { stopCapture({}); }

std::optional<StreamError> PipeWireCaptureStream::openCast() {
    // Without PipeWire's library the desktop is not asked at all: its dialog would ask for a
    // recording that cannot be made.
    ScreenCastLibrary* library = screenCast().library;
    if (!library) return StreamError{StreamError::Code::unavailable, screenCast().reason};
    // The portal is asked from the main thread, whose event loop hears its answers; this thread
    // waits, and gives up when the capture is stopped meanwhile (the person closed the controls
    // while the portal's dialog was open).
    auto handOver = std::make_shared<CastHandOver>();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return streamError(StreamError::Code::unavailable, "The desktop's portal cannot be asked");
    const bool cursor = m_configuration.showsCursor;
    QMetaObject::invokeMethod(
        app,
        [handOver, cursor] {
            PortalScreenCast::open(cursor, [handOver](const PortalScreenCast::Result& result) {
                std::lock_guard guard(handOver->lock);
                if (handOver->abandoned) {
                    if (result.fd >= 0) ::close(result.fd);
                    PortalScreenCast::close(result.session);
                    return;
                }
                handOver->result = result;
                handOver->ready.notify_all();
            });
        },
        Qt::QueuedConnection);
    PortalScreenCast::Result result;
    {
        std::unique_lock guard(handOver->lock);
        while (!handOver->result) {
            if (stopRequested()) {
                handOver->abandoned = true;
                return streamError(StreamError::Code::failed, "The recording was stopped before it began");
            }
            handOver->ready.wait_for(guard, std::chrono::milliseconds(100));
        }
        result = *handOver->result;
    }
    if (result.fd < 0)
        return StreamError{result.cancelled ? StreamError::Code::unavailable : StreamError::Code::failed,
                           result.error};
    m_session = result.session;
    m_frames = library->open(streamClockNs);
    return m_frames->start(result.fd, result.nodeId, result.size, m_configuration.framesPerSecond,
                           kFirstFrameTimeoutMs, [this] { return stopRequested(); });
}

std::optional<StreamError> PipeWireCaptureStream::prepareFrames() { return openCast(); }

std::optional<StreamError> PipeWireCaptureStream::takeFrame(QImage& frame, const std::vector<quint32>&) {
    if (!m_frames)
        return streamError(StreamError::Code::failed, "The desktop's screen stream could not be read");
    ScreenCastFrames::Picture picture;
    if (auto ended = m_frames->latest(picture)) return ended;
    if (picture.serial != m_handed) {
        // A new picture keeps the time it arrived; a repeat takes the frame time.
        m_handed = picture.serial;
        m_handedAt = std::max(picture.arrivedAt, m_handedAt + 1);
        stampFrame(m_handedAt);
    }
    const QImage& image = picture.image;
    const QSize size(std::max(2, m_configuration.width), std::max(2, m_configuration.height));
    QRect source = image.rect();
    if (m_configuration.sourceRect && m_display.width() > 0 && m_display.height() > 0) {
        // The stream's pixels per point may differ from the display's (a scaled output).
        const double sx = image.width() / m_display.width(), sy = image.height() / m_display.height();
        const QRectF& r = *m_configuration.sourceRect;
        source =
            QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy).toAlignedRect() & image.rect();
    }
    if (source.isEmpty()) {
        frame = QImage();
        return std::nullopt;
    }
    QImage cut = source == image.rect() ? image : image.copy(source);
    frame = cut.size() == size ? cut : cut.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return std::nullopt;
}

void PipeWireCaptureStream::finishFrames() {
    // The loop, the connection and the pictures go with the recording.
    m_frames.reset();
    // The portal's session ends with the recording: the desktop's sharing indicator goes.
    PortalScreenCast::close(std::exchange(m_session, {}));
}

}  // namespace quillmar::Platform
