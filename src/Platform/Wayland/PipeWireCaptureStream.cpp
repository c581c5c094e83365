#include "Platform/Wayland/PipeWireCaptureStream.h"

#include "Platform/Wayland/PortalScreenCast.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTransform>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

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

}  // namespace

/// PipeWire's side, run on its own loop thread: the newest picture, converted to 32-bit pixels.
struct PipeWireCaptureStream::PW {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    spa_hook coreListener{};
    QString session;

    std::mutex lock;  ///< guards what follows
    std::condition_variable changed;
    QImage latest;  ///< the newest picture, RGB32
    QImage spare;   ///< the one before, to paint the next into
    qint64 latestAt = 0;
    quint64 serial = 0;  ///< counts pictures, so a repeat is known
    quint64 handed = 0;  ///< the serial of the picture handed last
    qint64 handedAt = 0;
    std::optional<StreamError> ended;
    // The negotiated format, loop thread only.
    spa_video_format format = SPA_VIDEO_FORMAT_UNKNOWN;
    QSize size;

    void end(StreamError error) {
        std::lock_guard guard(lock);
        if (!ended) ended = std::move(error);
        changed.notify_all();
    }

    void process() {
        pw_buffer* newest = nullptr;
        // Only the newest picture matters: older ones go back at once.
        while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
            if (newest) pw_stream_queue_buffer(stream, newest);
            newest = next;
        }
        if (!newest) return;
        const spa_buffer* buffer = newest->buffer;
        const spa_data& data = buffer->datas[0];
        const int width = size.width(), height = size.height();
        if (buffer->n_datas > 0 && data.data && data.chunk && data.chunk->size > 0 && width > 0 &&
            height > 0 && !(data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
            const int stride = data.chunk->stride > 0 ? data.chunk->stride : width * 4;
            const auto* bits = static_cast<const uchar*>(data.data) + data.chunk->offset;
            if (size_t(data.chunk->offset) + size_t(stride) * size_t(height - 1) + size_t(width) * 4 <=
                data.maxsize) {
                // The picture before the newest is painted over again once no one holds it any more.
                QImage picture;
                {
                    std::lock_guard guard(lock);
                    picture = std::move(spare);
                }
                if (picture.size() != QSize(width, height) || !picture.isDetached())
                    picture = QImage(width, height, QImage::Format_RGB32);
                if (!picture.isNull()) {
                    convert(bits, stride, picture);
                    const auto* turned =
                        static_cast<const spa_meta_videotransform*>(spa_buffer_find_meta_data(
                            buffer, SPA_META_VideoTransform, sizeof(spa_meta_videotransform)));
                    if (turned && turned->transform != SPA_META_TRANSFORMATION_None)
                        picture = upright(picture, turned->transform);
                    std::lock_guard guard(lock);
                    spare = std::move(latest);
                    latest = std::move(picture);
                    latestAt = streamClockNs();
                    ++serial;
                    changed.notify_all();
                }
            }
        }
        pw_stream_queue_buffer(stream, newest);
    }

    /// The buffer's pixels as 0xffRRGGBB, whatever order the compositor sends them in.
    void convert(const uchar* bits, int stride, QImage& picture) const {
        const int width = picture.width();
        for (int y = 0; y < picture.height(); ++y) {
            const uchar* in = bits + qsizetype(y) * stride;
            auto* out = reinterpret_cast<quint32*>(picture.scanLine(y));
            switch (format) {
                case SPA_VIDEO_FORMAT_BGRx:
                case SPA_VIDEO_FORMAT_BGRA:
                    for (int x = 0; x < width; ++x)
                        out[x] = 0xff000000u | quint32(in[4 * x + 2]) << 16 | quint32(in[4 * x + 1]) << 8 |
                                 in[4 * x];
                    break;
                case SPA_VIDEO_FORMAT_RGBx:
                case SPA_VIDEO_FORMAT_RGBA:
                    for (int x = 0; x < width; ++x)
                        out[x] = 0xff000000u | quint32(in[4 * x]) << 16 | quint32(in[4 * x + 1]) << 8 |
                                 in[4 * x + 2];
                    break;
                case SPA_VIDEO_FORMAT_xRGB:
                case SPA_VIDEO_FORMAT_ARGB:
                    for (int x = 0; x < width; ++x)
                        out[x] = 0xff000000u | quint32(in[4 * x + 1]) << 16 | quint32(in[4 * x + 2]) << 8 |
                                 in[4 * x + 3];
                    break;
                default:  // xBGR, ABGR
                    for (int x = 0; x < width; ++x)
                        out[x] = 0xff000000u | quint32(in[4 * x + 3]) << 16 | quint32(in[4 * x + 2]) << 8 |
                                 in[4 * x + 1];
                    break;
            }
        }
    }

    /// The picture as the screen shows it, where the compositor sent it turned or mirrored (an
    /// output drawn upside down, a rotated one): the transform named is undone.
    static QImage upright(const QImage& picture, uint32_t transform) {
        const bool mirrored = transform >= SPA_META_TRANSFORMATION_Flipped;
        const uint32_t turns = transform % 4;  // quarter turns counter-clockwise
        QImage out = picture;
        if (turns != 0) out = out.transformed(QTransform().rotate(90.0 * turns));
        if (mirrored) out = out.mirrored(true, false);
        return out;
    }

    void paramChanged(uint32_t id, const spa_pod* param) {
        if (!param || id != SPA_PARAM_Format) return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        format = info.format;
        size = QSize(int(info.size.width), int(info.size.height));
        // Buffers this process can read in place: shared memory, not GPU buffers.
        uint8_t space[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof(space));
        const spa_pod* params[2];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        // How the compositor turned the picture (an output drawn upside down), to undo it.
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoTransform), SPA_PARAM_META_size,
            SPA_POD_Int(int(sizeof(spa_meta_videotransform)))));
        pw_stream_update_params(stream, params, 2);
    }

    void stateChanged(pw_stream_state state, const char* error) {
        if (state == PW_STREAM_STATE_ERROR)
            end({StreamError::Code::failed,
                 QCoreApplication::translate("Capture", "The desktop's screen stream failed: %1")
                     .arg(QString::fromUtf8(error ? error : "no reason given"))});
        else if (state == PW_STREAM_STATE_UNCONNECTED)
            end(streamError(StreamError::Code::targetGone, "The desktop ended the screen recording"));
    }
};

namespace {

void onProcess(void* data) { static_cast<PipeWireCaptureStream::PW*>(data)->process(); }
void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
    static_cast<PipeWireCaptureStream::PW*>(data)->paramChanged(id, param);
}
void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    static_cast<PipeWireCaptureStream::PW*>(data)->stateChanged(state, error);
}
void onCoreError(void* data, uint32_t id, int, int res, const char* message) {
    // The remote went away (the portal closed the cast) or refused the stream.
    if (id == PW_ID_CORE || res == -EPIPE)
        static_cast<PipeWireCaptureStream::PW*>(data)->end(
            {StreamError::Code::targetGone,
             QCoreApplication::translate("Capture", "The desktop ended the screen recording: %1")
                 .arg(QString::fromUtf8(message ? message : "the stream closed"))});
}

pw_stream_events streamEvents() {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    events.process = onProcess;
    return events;
}
const pw_stream_events kStreamEvents = streamEvents();

pw_core_events coreEvents() {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}
const pw_core_events kCoreEvents = coreEvents();

}  // namespace

PipeWireCaptureStream::PipeWireCaptureStream(QRectF display, StreamConfiguration configuration,
                                             std::shared_ptr<StreamOutput> output)
    : PacedCaptureStream(std::move(configuration), std::move(output)),
      m_display(display),
      m_pw(std::make_unique<PW>()) {
    recordServerSound();
}

PipeWireCaptureStream::~PipeWireCaptureStream() { stopCapture({}); }

std::optional<StreamError> PipeWireCaptureStream::openCast() {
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
    PW& pw = *m_pw;
    pw.session = result.session;
    static std::once_flag s_init;
    std::call_once(s_init, [] { pw_init(nullptr, nullptr); });
    pw.loop = pw_thread_loop_new("capture.pw", nullptr);
    pw.context = pw.loop ? pw_context_new(pw_thread_loop_get_loop(pw.loop), nullptr, 0) : nullptr;
    if (!pw.context || pw_thread_loop_start(pw.loop) < 0) {
        ::close(result.fd);
        return streamError(StreamError::Code::failed, "PipeWire could not be started for the recording");
    }
    pw_thread_loop_lock(pw.loop);
    pw.core = pw_context_connect_fd(pw.context, result.fd, nullptr, 0);  // takes the descriptor
    if (!pw.core) {
        pw_thread_loop_unlock(pw.loop);
        return streamError(StreamError::Code::failed, "The desktop's screen stream could not be reached");
    }
    pw_core_add_listener(pw.core, &pw.coreListener, &kCoreEvents, &pw);
    pw.stream = pw_stream_new(pw.core, "Quillmar screen recording",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!pw.stream) {
        pw_thread_loop_unlock(pw.loop);
        return streamError(StreamError::Code::failed, "The desktop's screen stream could not be read");
    }
    pw_stream_add_listener(pw.stream, &pw.streamListener, &kStreamEvents, &pw);
    uint8_t space[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof(space));
    spa_rectangle defaultSize = SPA_RECTANGLE(uint32_t(std::max(1, result.size.width())),
                                              uint32_t(std::max(1, result.size.height())));
    spa_rectangle smallest = SPA_RECTANGLE(1, 1), largest = SPA_RECTANGLE(16384, 16384);
    spa_fraction defaultRate = SPA_FRACTION(uint32_t(std::max(1, m_configuration.framesPerSecond)), 1);
    spa_fraction slowest = SPA_FRACTION(0, 1), fastest = SPA_FRACTION(1000, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                               SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &slowest, &fastest)));
    const int connected = pw_stream_connect(
        pw.stream, PW_DIRECTION_INPUT, result.nodeId,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(pw.loop);
    if (connected < 0)
        return streamError(StreamError::Code::failed, "The desktop's screen stream could not be read");
    // The recording begins with the screen's first picture, or fails with why none came.
    std::unique_lock guard(pw.lock);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstFrameTimeoutMs);
    while (pw.serial == 0 && !pw.ended && !stopRequested()) {
        if (pw.changed.wait_until(
                guard, std::min(limit, std::chrono::steady_clock::now() + std::chrono::milliseconds(100))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= limit)
            return streamError(StreamError::Code::failed, "The desktop sent no picture of the screen");
    }
    if (pw.ended) return pw.ended;
    if (stopRequested())
        return streamError(StreamError::Code::failed, "The recording was stopped before it began");
    return std::nullopt;
}

std::optional<StreamError> PipeWireCaptureStream::prepareFrames() { return openCast(); }

std::optional<StreamError> PipeWireCaptureStream::takeFrame(QImage& frame, const std::vector<quint32>&) {
    PW& pw = *m_pw;
    QImage picture;
    {
        std::lock_guard guard(pw.lock);
        if (pw.ended) return pw.ended;
        picture = pw.latest;
        if (pw.serial != pw.handed) {
            // A new picture keeps the time it arrived; a repeat takes the frame time.
            pw.handed = pw.serial;
            pw.handedAt = std::max(pw.latestAt, pw.handedAt + 1);
            stampFrame(pw.handedAt);
        }
    }
    const QSize size(std::max(2, m_configuration.width), std::max(2, m_configuration.height));
    QRect source = picture.rect();
    if (m_configuration.sourceRect && m_display.width() > 0 && m_display.height() > 0) {
        // The stream's pixels per point may differ from the display's (a scaled output).
        const double sx = picture.width() / m_display.width(), sy = picture.height() / m_display.height();
        const QRectF& r = *m_configuration.sourceRect;
        source =
            QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy).toAlignedRect() & picture.rect();
    }
    if (source.isEmpty()) {
        frame = QImage();
        return std::nullopt;
    }
    QImage cut = source == picture.rect() ? picture : picture.copy(source);
    frame = cut.size() == size ? cut : cut.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return std::nullopt;
}

void PipeWireCaptureStream::finishFrames() {
    PW& pw = *m_pw;
    if (pw.loop) pw_thread_loop_stop(pw.loop);
    if (pw.stream) pw_stream_destroy(pw.stream);
    if (pw.core) pw_core_disconnect(pw.core);
    if (pw.context) pw_context_destroy(pw.context);
    if (pw.loop) pw_thread_loop_destroy(pw.loop);
    pw.stream = nullptr;
    pw.core = nullptr;
    pw.context = nullptr;
    pw.loop = nullptr;
    // The portal's session ends with the recording: the desktop's sharing indicator goes.
    PortalScreenCast::close(std::exchange(pw.session, {}));
}

}  // namespace quillmar::Platform
