// The entry of the screen-cast library (quillmar-screencast.so): a Wayland desktop's screen
// cast read through PipeWire, which no other session needs mapped.
#include "Platform/Wayland/ScreenCastLibrary.h"

#include <QCoreApplication>
#include <QTransform>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillmar::Platform {

namespace {

StreamError streamError(StreamError::Code code, const char* text) {
    return {code, QCoreApplication::translate("Capture", text)};
}

/// The buffer's pixels as 0xffRRGGBB, whatever order the compositor sends them in.
void convert(spa_video_format format, const uchar* bits, int stride, QImage& picture) {
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* in = bits + qsizetype(y) * stride;
        auto* out = reinterpret_cast<quint32*>(picture.scanLine(y));
        switch (format) {
            case SPA_VIDEO_FORMAT_BGRx:
            case SPA_VIDEO_FORMAT_BGRA:
                for (int x = 0; x < width; ++x)
                    out[x] =
                        0xff000000u | quint32(in[4 * x + 2]) << 16 | quint32(in[4 * x + 1]) << 8 | in[4 * x];
                break;
            case SPA_VIDEO_FORMAT_RGBx:
            case SPA_VIDEO_FORMAT_RGBA:
                for (int x = 0; x < width; ++x)
                    out[x] =
                        0xff000000u | quint32(in[4 * x]) << 16 | quint32(in[4 * x + 1]) << 8 | in[4 * x + 2];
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
QImage upright(const QImage& picture, uint32_t transform) {
    const bool mirrored = transform >= SPA_META_TRANSFORMATION_Flipped;
    const uint32_t turns = transform % 4;  // quarter turns counter-clockwise
    QImage out = picture;
    if (turns != 0) out = out.transformed(QTransform().rotate(90.0 * turns));
    if (mirrored) out = out.mirrored(true, false);
    return out;
}

/// One cast, run on its own loop thread: the newest picture, converted to 32-bit pixels.
class PipeWireFrames : public ScreenCastFrames {
public:
    explicit PipeWireFrames(qint64 (*clock)()) : m_clock(clock) {}

    ~PipeWireFrames() override {
        if (m_loop) pw_thread_loop_stop(m_loop);
        if (m_stream) pw_stream_destroy(m_stream);
        if (m_core) pw_core_disconnect(m_core);
        if (m_context) pw_context_destroy(m_context);
        if (m_loop) pw_thread_loop_destroy(m_loop);
    }

    std::optional<StreamError> start(int fd, quint32 nodeId, QSize size, int framesPerSecond,
                                     int firstFrameTimeoutMs,
                                     const std::function<bool()>& stopRequested) override {
        static std::once_flag s_init;
        std::call_once(s_init, [] { pw_init(nullptr, nullptr); });
        m_loop = pw_thread_loop_new("capture.pw", nullptr);
        m_context = m_loop ? pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0) : nullptr;
        if (!m_context || pw_thread_loop_start(m_loop) < 0) {
            ::close(fd);
            return streamError(StreamError::Code::failed, "PipeWire could not be started for the recording");
        }
        pw_thread_loop_lock(m_loop);
        m_core = pw_context_connect_fd(m_context, fd, nullptr, 0);  // takes the descriptor
        if (!m_core) {
            pw_thread_loop_unlock(m_loop);
            return streamError(StreamError::Code::failed, "The desktop's screen stream could not be reached");
        }
        static const pw_core_events kCoreEvents = coreEvents();
        pw_core_add_listener(m_core, &m_coreListener, &kCoreEvents, this);
        m_stream = pw_stream_new(m_core, "Quillmar screen recording",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                   "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!m_stream) {
            pw_thread_loop_unlock(m_loop);
            return streamError(StreamError::Code::failed, "The desktop's screen stream could not be read");
        }
        static const pw_stream_events kStreamEvents = streamEvents();
        pw_stream_add_listener(m_stream, &m_streamListener, &kStreamEvents, this);
        uint8_t space[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof(space));
        spa_rectangle defaultSize =
            SPA_RECTANGLE(uint32_t(std::max(1, size.width())), uint32_t(std::max(1, size.height())));
        spa_rectangle smallest = SPA_RECTANGLE(1, 1), largest = SPA_RECTANGLE(16384, 16384);
        spa_fraction defaultRate = SPA_FRACTION(uint32_t(std::max(1, framesPerSecond)), 1);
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
            m_stream, PW_DIRECTION_INPUT, nodeId,
            pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        pw_thread_loop_unlock(m_loop);
        if (connected < 0)
            return streamError(StreamError::Code::failed, "The desktop's screen stream could not be read");
        // The recording begins with the screen's first picture, or fails with why none came.
        std::unique_lock guard(m_lock);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(firstFrameTimeoutMs);
        while (m_serial == 0 && !m_ended && !stopRequested()) {
            if (m_changed.wait_until(guard, std::min(limit, std::chrono::steady_clock::now() +
                                                                std::chrono::milliseconds(100))) ==
                    std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= limit)
                return streamError(StreamError::Code::failed, "The desktop sent no picture of the screen");
        }
        if (m_ended) return m_ended;
        if (stopRequested())
            return streamError(StreamError::Code::failed, "The recording was stopped before it began");
        return std::nullopt;
    }

    std::optional<StreamError> latest(Picture& picture) override {
        std::lock_guard guard(m_lock);
        if (m_ended) return m_ended;
        picture = {m_latest, m_latestAt, m_serial};
        return std::nullopt;
    }

private:
    void end(StreamError error) {
        std::lock_guard guard(m_lock);
        if (!m_ended) m_ended = std::move(error);
        m_changed.notify_all();
    }

    void process() {
        pw_buffer* newest = nullptr;
        // Only the newest picture matters: older ones go back at once.
        while (pw_buffer* next = pw_stream_dequeue_buffer(m_stream)) {
            if (newest) pw_stream_queue_buffer(m_stream, newest);
            newest = next;
        }
        if (!newest) return;
        const spa_buffer* buffer = newest->buffer;
        const spa_data& data = buffer->datas[0];
        const int width = m_size.width(), height = m_size.height();
        if (buffer->n_datas > 0 && data.data && data.chunk && data.chunk->size > 0 && width > 0 &&
            height > 0 && !(data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
            const int stride = data.chunk->stride > 0 ? data.chunk->stride : width * 4;
            const auto* bits = static_cast<const uchar*>(data.data) + data.chunk->offset;
            if (size_t(data.chunk->offset) + size_t(stride) * size_t(height - 1) + size_t(width) * 4 <=
                data.maxsize) {
                // The picture before the newest is painted over again once no one holds it any more.
                QImage picture;
                {
                    std::lock_guard guard(m_lock);
                    picture = std::move(m_spare);
                }
                if (picture.size() != QSize(width, height) || !picture.isDetached())
                    picture = QImage(width, height, QImage::Format_RGB32);
                if (!picture.isNull()) {
                    convert(m_format, bits, stride, picture);
                    const auto* turned =
                        static_cast<const spa_meta_videotransform*>(spa_buffer_find_meta_data(
                            buffer, SPA_META_VideoTransform, sizeof(spa_meta_videotransform)));
                    if (turned && turned->transform != SPA_META_TRANSFORMATION_None)
                        picture = upright(picture, turned->transform);
                    std::lock_guard guard(m_lock);
                    m_spare = std::move(m_latest);
                    m_latest = std::move(picture);
                    m_latestAt = m_clock();
                    ++m_serial;
                    m_changed.notify_all();
                }
            }
        }
        pw_stream_queue_buffer(m_stream, newest);
    }

    void paramChanged(uint32_t id, const spa_pod* param) {
        if (!param || id != SPA_PARAM_Format) return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        m_format = info.format;
        m_size = QSize(int(info.size.width), int(info.size.height));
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
        pw_stream_update_params(m_stream, params, 2);
    }

    void stateChanged(pw_stream_state state, const char* error) {
        if (state == PW_STREAM_STATE_ERROR)
            end({StreamError::Code::failed,
                 QCoreApplication::translate("Capture", "The desktop's screen stream failed: %1")
                     .arg(QString::fromUtf8(error ? error : "no reason given"))});
        else if (state == PW_STREAM_STATE_UNCONNECTED)
            end(streamError(StreamError::Code::targetGone, "The desktop ended the screen recording"));
    }

    static void onProcess(void* data) { static_cast<PipeWireFrames*>(data)->process(); }
    static void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
        static_cast<PipeWireFrames*>(data)->paramChanged(id, param);
    }
    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        static_cast<PipeWireFrames*>(data)->stateChanged(state, error);
    }
    static void onCoreError(void* data, uint32_t id, int, int res, const char* message) {
        // The remote went away (the portal closed the cast) or refused the stream.
        if (id == PW_ID_CORE || res == -EPIPE)
            static_cast<PipeWireFrames*>(data)->end(
                {StreamError::Code::targetGone,
                 QCoreApplication::translate("Capture", "The desktop ended the screen recording: %1")
                     .arg(QString::fromUtf8(message ? message : "the stream closed"))});
    }

    static pw_stream_events streamEvents() {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = onStateChanged;
        events.param_changed = onParamChanged;
        events.process = onProcess;
        return events;
    }
    static pw_core_events coreEvents() {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = onCoreError;
        return events;
    }
    qint64 (*const m_clock)();
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_streamListener{};
    spa_hook m_coreListener{};

    std::mutex m_lock;  ///< guards what follows
    std::condition_variable m_changed;
    QImage m_latest;  ///< the newest picture, RGB32
    QImage m_spare;   ///< the one before, to paint the next into
    qint64 m_latestAt = 0;
    quint64 m_serial = 0;
    std::optional<StreamError> m_ended;
    // The negotiated format, loop thread only.
    spa_video_format m_format = SPA_VIDEO_FORMAT_UNKNOWN;
    QSize m_size;
};

class PipeWireScreenCasts : public ScreenCastLibrary {
public:
    std::unique_ptr<ScreenCastFrames> open(qint64 (*clock)()) override {
        return std::make_unique<PipeWireFrames>(clock);
    }
};

}  // namespace

}  // namespace quillmar::Platform

extern "C" Q_DECL_EXPORT quillmar::Platform::ScreenCastLibrary* quillmarScreenCast() {
    static quillmar::Platform::PipeWireScreenCasts s_library;
    return &s_library;
}
