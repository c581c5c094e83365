#include "Platform/ScreenCapture/StreamSoundRecorder.h"

#include <QCoreApplication>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace quillmar::Platform {

namespace {
constexpr auto kConnectTimeout = std::chrono::seconds(2);
/// How far the server's date of a read may stray from the run of dates before they follow it.
constexpr qint64 kDriftNs = 4000000;
/// The most a sink is taken to render ahead of what it plays.
constexpr qint64 kMostAheadNs = 1000000000;
/// The most an input is taken to hold what it heard before handing it over.
constexpr qint64 kMostHeldNs = 250000000;
/// How long the server's dates are kept after its clock last gave one.
constexpr qint64 kClockTrustNs = 2000000000LL;
/// Slack for the server's interpolation beside a date by arrival.
constexpr qint64 kClockSlackNs = 3000000;

/// When the first sample of the read at hand was heard, by the server's clock (its latency,
/// which for a sink's monitor is negative by what the sink renders ahead); none where it
/// cannot be believed. For the first second or so of a stream on a quiet server the claim is
/// most of a second that the sound does not have (a null output's monitor: 0.7 s, falling to
/// nothing): a monitor's sound was heard no earlier than it arrived less its length.
std::optional<qint64> serverDate(pa_stream* stream, StreamAudio::Source kind, qint64 now, qint64 arrived) {
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) < 0) return std::nullopt;
    const qint64 date = now + (negative ? 1 : -1) * qint64(latency) * 1000;
    const qint64 earliest = arrived - (kind == StreamAudio::Source::system ? kClockSlackNs : kMostHeldNs);
    if (date < earliest || date > now + kMostAheadNs) return std::nullopt;
    return date;
}
}  // namespace

struct StreamSoundRecorder::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* system = nullptr;
    pa_stream* microphone = nullptr;
    int rate = 48000;
    int channels = 2;
    Deliver deliver;
    QString problem;
    bool running = false;
    std::vector<float> silence;  ///< for the holes the server marks

    struct Source {
        Impl* owner;
        StreamAudio::Source kind;
        /// When the sample `frames` counts from was heard. Until the recording starts each
        /// read is dated anew; from then on every sample follows the one before by the rate,
        /// so jitter never opens a hole in the sound or folds it over itself. The dates move
        /// when the server's clock says they drifted, or, without it, earlier when sound
        /// arrives sooner than they allow.
        qint64 anchorNs = 0;
        qint64 frames = 0;
        /// The server dropped samples (our buffer overflowed): the next read is dated anew.
        bool overflowed = false;
        /// When the server's clock last dated a read; its dates are kept through a moment
        /// without it (a stream starting or ending on the output makes it unsure for a read
        /// or two), where arrivals, a frame's worth earlier than what is played, would move them.
        qint64 clockSeenNs = 0;
        std::atomic<bool> flowing{false};  ///< a sample arrived since the stream was opened
    };
    Source systemSource{this, StreamAudio::Source::system};
    Source microphoneSource{this, StreamAudio::Source::microphone};

    static void onContext(pa_context*, void* data) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(data)->loop, 0);
    }
    static void onStream(pa_stream*, void* data) {
        pa_threaded_mainloop_signal(static_cast<Source*>(data)->owner->loop, 0);
    }
    static void onOverflow(pa_stream*, void* data) { static_cast<Source*>(data)->overflowed = true; }

    static void onRead(pa_stream* stream, size_t, void* data) {
        auto* source = static_cast<Source*>(data);
        Impl* self = source->owner;
        const qint64 bytesPerFrame = qint64(sizeof(float)) * self->channels;
        while (pa_stream_readable_size(stream) > 0) {
            const void* bytes = nullptr;
            size_t size = 0;
            if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
            const qint64 frames = qint64(size) / bytesPerFrame;
            const qint64 now = streamClockNs();
            // By its arrival, its last sample was heard no later than now.
            const qint64 arrived = now - frames * 1000000000LL / self->rate;
            // The server's own clock is truer: a sink renders ahead of what it plays (a null
            // output by up to its block, 20 ms at our latency) and its monitor hands the sound
            // over as rendered, so sound dated by arrival lands that much before the picture.
            const std::optional<qint64> played = serverDate(stream, source->kind, now, arrived);
            if (played) source->clockSeenNs = now;
            const bool clockLately = source->clockSeenNs != 0 && now - source->clockSeenNs < kClockTrustNs;
            const qint64 heard = played.value_or(arrived);
            qint64 at = source->anchorNs + source->frames * 1000000000LL / self->rate;
            if (self->running && source->anchorNs != 0 && !source->overflowed &&
                (played ? std::abs(heard - at) > kDriftNs : heard < at && !clockLately)) {
                // Arrivals are only ever late: the earliest seen is the truest date. The
                // server's date is followed either way once it drifted past its own jitter.
                source->anchorNs += heard - at;
                at = heard;
            }
            if (!self->running || source->anchorNs == 0 || (source->overflowed && heard > at)) {
                if (self->running && source->anchorNs != 0)
                    qWarning(
                        "Sound recording: the sound server dropped %lld ms of sound it could not hand over",
                        (heard - at) / 1000000);
                source->anchorNs = at = heard;
                source->frames = 0;
            }
            source->overflowed = false;
            const float* samples = static_cast<const float*>(bytes);
            if (!bytes) {
                // A hole the server marks is silence of its length: the sound after it keeps its time.
                self->silence.resize(std::max(self->silence.size(), size_t(size / sizeof(float))), 0.0f);
                samples = self->silence.data();
            }
            if (frames > 0 && self->running && self->deliver)
                self->deliver({source->kind, samples, int(frames), self->channels, self->rate, at});
            source->frames += frames;
            source->flowing = true;
            pa_stream_drop(stream);
        }
    }

    bool waitFor(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + kConnectTimeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            // A short wait at a time: the signal may come from a state we do not watch.
            pa_threaded_mainloop_unlock(loop);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pa_threaded_mainloop_lock(loop);
        }
        return true;
    }

    pa_stream* open(const QByteArray& device, Source* source) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(rate), uint8_t(channels)};
        pa_stream* stream =
            pa_stream_new(context,
                          source->kind == StreamAudio::Source::system ? "Screen recording (system sound)"
                                                                      : "Screen recording (microphone)",
                          &spec, nullptr);
        if (!stream) return nullptr;
        pa_stream_set_state_callback(stream, &Impl::onStream, source);
        pa_stream_set_read_callback(stream, &Impl::onRead, source);
        pa_stream_set_overflow_callback(stream, &Impl::onOverflow, source);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = uint32_t(rate / 50 * channels * sizeof(float));  // 20 ms
        // Running from here on, though nothing is delivered before `start`: a server whose
        // output renders in long blocks while no one listens (a null output renders up to two
        // seconds at a time) hands a new listener nothing until its block ends. Listening early
        // lets it settle on our latency before the recording begins.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                             PA_STREAM_AUTO_TIMING_UPDATE);
        bool ok = pa_stream_connect_record(stream, device.constData(), &attr, flags) == 0 &&
                  waitFor([stream] {
                      const pa_stream_state_t s = pa_stream_get_state(stream);
                      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
                  }) &&
                  pa_stream_get_state(stream) == PA_STREAM_READY;
        if (!ok) {
            close(stream);
            return nullptr;
        }
        return stream;
    }

    void close(pa_stream*& stream) {
        if (!stream) return;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    void cork(pa_stream* stream, bool corked) {
        if (!stream) return;
        if (pa_operation* op = pa_stream_cork(stream, corked ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
    }
};

StreamSoundRecorder::StreamSoundRecorder(bool system, bool microphone, const QString& microphoneName,
                                         int sampleRate, int channels, Deliver deliver)
    : d(std::make_unique<Impl>()) {
    d->rate = std::max(8000, sampleRate);
    d->channels = std::clamp(channels, 1, 8);
    d->deliver = std::move(deliver);
    if (!system && !microphone) return;
    const QString unavailable = QCoreApplication::translate("Capture", "The sound server isn't available");
    d->loop = pa_threaded_mainloop_new();
    if (!d->loop || pa_threaded_mainloop_start(d->loop) < 0) {
        d->problem = unavailable;
        return;
    }
    pa_threaded_mainloop_lock(d->loop);
    d->context = pa_context_new(pa_threaded_mainloop_get_api(d->loop), "Quillmar");
    bool ready = d->context && pa_context_connect(d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    if (ready) {
        pa_context_set_state_callback(d->context, &Impl::onContext, d.get());
        ready = d->waitFor([this] {
            const pa_context_state_t s = pa_context_get_state(d->context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        }) && pa_context_get_state(d->context) == PA_CONTEXT_READY;
    }
    if (!ready) {
        d->problem = unavailable;
    } else {
        if (system) {
            d->system = d->open("@DEFAULT_MONITOR@", &d->systemSource);
            if (!d->system)
                d->problem = QCoreApplication::translate("Capture", "The computer's sound can't be recorded");
        }
        if (microphone) {
            // A chosen input that is gone gives way to the default one.
            if (!microphoneName.isEmpty())
                d->microphone = d->open(microphoneName.toUtf8(), &d->microphoneSource);
            if (!d->microphone) d->microphone = d->open("@DEFAULT_SOURCE@", &d->microphoneSource);
            if (!d->microphone && d->problem.isEmpty())
                d->problem = QCoreApplication::translate("Capture", "No microphone is connected");
        }
    }
    pa_threaded_mainloop_unlock(d->loop);
}

StreamSoundRecorder::~StreamSoundRecorder() {
    if (!d->loop) return;
    pa_threaded_mainloop_lock(d->loop);
    d->running = false;
    d->close(d->system);
    d->close(d->microphone);
    if (d->context) {
        pa_context_set_state_callback(d->context, nullptr, nullptr);
        pa_context_disconnect(d->context);
        pa_context_unref(d->context);
    }
    pa_threaded_mainloop_unlock(d->loop);
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
}

bool StreamSoundRecorder::hasSystem() const { return d->system != nullptr; }
bool StreamSoundRecorder::hasMicrophone() const { return d->microphone != nullptr; }
QString StreamSoundRecorder::problem() const { return d->problem; }

void StreamSoundRecorder::start() {
    if (!d->loop) return;
    pa_threaded_mainloop_lock(d->loop);
    d->running = true;
    d->cork(d->system, false);
    d->cork(d->microphone, false);
    pa_threaded_mainloop_unlock(d->loop);
}

bool StreamSoundRecorder::waitUntilFlowing(qint64 limitNs, const std::function<bool()>& cancelled) {
    const qint64 until = streamClockNs() + limitNs;
    while (!((!d->system || d->systemSource.flowing) && (!d->microphone || d->microphoneSource.flowing))) {
        if (streamClockNs() > until || (cancelled && cancelled())) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void StreamSoundRecorder::stop() {
    if (!d->loop) return;
    pa_threaded_mainloop_lock(d->loop);
    d->running = false;
    d->cork(d->system, true);
    d->cork(d->microphone, true);
    pa_threaded_mainloop_unlock(d->loop);
}

}  // namespace quillmar::Platform
