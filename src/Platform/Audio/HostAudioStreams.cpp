#include "Platform/Audio/HostAudioImpl.h"

#include "Platform/Hardware/ProcFiles.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace quillmar::Platform {

namespace {
using pulse::property;
using pulse::PulseStream;

PulseStream describeStream(const pa_sink_input_info* i) {
    PulseStream s;
    s.index = i->index;
    s.sink = i->sink;
    s.volume = i->volume;
    s.corked = i->corked != 0;
    s.hasVolume = i->has_volume != 0 && i->volume_writable != 0;
    bool ok = false;
    const int pid = property(i->proplist, PA_PROP_APPLICATION_PROCESS_ID).toInt(&ok);
    if (ok && pid > 0) s.pid = pid;
    s.binary = QString::fromUtf8(property(i->proplist, PA_PROP_APPLICATION_PROCESS_BINARY));
    s.appName = QString::fromUtf8(property(i->proplist, PA_PROP_APPLICATION_NAME));
    if (s.appName.isEmpty()) s.appName = QString::fromUtf8(i->name ? i->name : "");
    return s;
}

std::optional<QByteArray> readSmallFile(const QByteArray& path) {
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.read(4096);
}

}  // namespace

std::optional<PulseStream> HostAudio::Impl::stream(uint32_t index) {
    std::optional<PulseStream> out;
    auto cb = [](pa_context*, const pa_sink_input_info* i, int eol, void* data) {
        if (eol == 0 && i) *static_cast<std::optional<PulseStream>*>(data) = describeStream(i);
    };
    if (!await(pa_context_get_sink_input_info(ctx, index, cb, &out))) return std::nullopt;
    return out;
}

void HostAudio::Impl::writeStreamVolume(uint32_t index, const pa_cvolume& v) {
    StreamWrite& w = streamWrites[index];
    if (w.inFlight) {
        w.next = v;
        return;
    }
    sendStreamVolume(index, v);
}

void HostAudio::Impl::sendStreamVolume(uint32_t index, const pa_cvolume& v) {
    struct Sent {
        Impl* self;
        uint32_t index;
    };
    auto* sent = new Sent{this, index};
    pa_operation* op = pa_context_set_sink_input_volume(
        ctx, index, &v,
        [](pa_context*, int, void* data) {
            // Runs on the loop thread, which holds the loop lock.
            std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
            Impl* self = sent->self;
            ++self->roundTrips;
            auto it = self->streamWrites.find(sent->index);
            if (it == self->streamWrites.end()) return;
            if (!it->second.next) {
                self->streamWrites.erase(it);
                return;
            }
            const pa_cvolume next = *it->second.next;
            it->second.next.reset();
            it->second.inFlight = false;
            if (self->ready()) self->sendStreamVolume(sent->index, next);
        },
        sent);
    if (!op) {
        // Never sent: the callback will not run.
        delete sent;
        streamWrites.erase(index);
        return;
    }
    ++levelWrites;
    streamWrites[index].inFlight = true;
    pa_operation_unref(op);
}

bool HostAudio::Impl::setStreamVolume(uint32_t index, const pa_cvolume& v) {
    // A drag's level still waiting must not land after this one.
    if (auto w = streamWrites.find(index); w != streamWrites.end()) w->second.next.reset();
    Success s;
    return awaitSuccess(pa_context_set_sink_input_volume(ctx, index, &v, onSuccess, &s), s);
}

bool HostAudio::Impl::moveStream(uint32_t index, uint32_t sinkIndex) {
    Success s;
    return awaitSuccess(pa_context_move_sink_input_by_index(ctx, index, sinkIndex, onSuccess, &s), s);
}

pa_cvolume HostAudio::Impl::gainVolume(const pa_cvolume& own, float gain) {
    // The mixer's gain scales the stream's own level (and its balance), never replaces it:
    // a stream the app plays at half stays at half of what the row says.
    const double linear = std::isfinite(gain) ? std::clamp(double(gain), 0.0, 4.0) : 1.0;
    const pa_volume_t factor = pa_sw_volume_from_linear(linear);
    if (!pa_cvolume_valid(&own)) {
        pa_cvolume v;
        pa_cvolume_set(&v, 2, factor);
        return v;
    }
    pa_cvolume v = own;
    for (uint8_t c = 0; c < v.channels; ++c)
        v.values[c] = std::min<pa_volume_t>(pa_sw_volume_multiply(own.values[c], factor), PA_VOLUME_MAX);
    return v;
}

void HostAudio::Impl::onStreamChanged(pa_context*, const pa_sink_input_info* i, int eol, void* data) {
    auto* self = static_cast<Impl*>(data);
    if (eol != 0 || !i) return;
    const bool nowCorked = i->corked != 0;
    auto it = self->corked.find(i->index);
    if (it != self->corked.end() && it->second == nowCorked) return;
    self->corked[i->index] = nowCorked;
    self->fire(AudioProperty::processRunningOutput, streamObject(i->index));
    self->fire(AudioProperty::processRunning, streamObject(i->index));
}

bool HostAudio::supportsProcessTaps() { return true; }

std::vector<uint32_t> HostAudio::processObjects() {
    Impl::Locked lock(d->loop);
    std::vector<uint32_t> out;
    if (!d->ensure()) return out;
    std::map<uint32_t, PulseStream> streams;
    auto cb = [](pa_context*, const pa_sink_input_info* i, int eol, void* data) {
        if (eol == 0 && i) {
            PulseStream s = describeStream(i);
            (*static_cast<std::map<uint32_t, PulseStream>*>(data))[s.index] = s;
        }
    };
    if (!d->await(pa_context_get_sink_input_info_list(d->ctx, cb, &streams))) return out;
    d->streams = std::move(streams);
    for (const auto& [index, s] : d->streams) {
        out.push_back(streamObject(index));
        d->corked[index] = s.corked;
    }
    return out;
}

std::optional<int32_t> HostAudio::processID(uint32_t object) {
    Impl::Locked lock(d->loop);
    auto it = d->streams.find(streamIndex(object));
    return it == d->streams.end() ? std::nullopt : it->second.pid;
}

std::optional<QString> HostAudio::processBundleID(uint32_t object) {
    Impl::Locked lock(d->loop);
    auto it = d->streams.find(streamIndex(object));
    if (it == d->streams.end() || it->second.binary.isEmpty()) return std::nullopt;
    return it->second.binary;
}

std::optional<bool> HostAudio::processIsRunningOutput(uint32_t object) {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return std::nullopt;
    const uint32_t index = streamIndex(object);
    auto s = d->stream(index);
    if (!s) return std::nullopt;
    d->streams[index] = *s;
    return !s->corked;
}

std::optional<QString> HostAudio::processApplicationName(uint32_t object) {
    Impl::Locked lock(d->loop);
    auto it = d->streams.find(streamIndex(object));
    if (it == d->streams.end() || it->second.appName.isEmpty()) return std::nullopt;
    return it->second.appName;
}

std::optional<int32_t> HostAudio::responsibleProcess(int32_t) { return std::nullopt; }

std::optional<int32_t> HostAudio::parentProcess(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    auto text = readSmallFile("/proc/" + QByteArray::number(pid) + "/stat");
    if (!text) return std::nullopt;
    auto fields = ProcFiles::parseStat(text->constData(), size_t(text->size()));
    if (!fields) return std::nullopt;
    return fields->ppid;
}

std::optional<QString> HostAudio::processName(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    auto text = readSmallFile("/proc/" + QByteArray::number(pid) + "/comm");
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return QString::fromUtf8(text->trimmed());
}

std::optional<uint32_t> HostAudio::createProcessTap(const std::vector<uint32_t>& processes,
                                                    const QString& outputUID, float gain,
                                                    ProcessTapFailure* failure) {
    auto fail = [failure](ProcessTapFailure f) -> std::optional<uint32_t> {
        if (failure) *failure = f;
        return std::nullopt;
    };
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return fail(ProcessTapFailure::tap);
    const QByteArray sinkName = outputUID.toUtf8();
    auto target = d->sink(PA_INVALID_INDEX, sinkName.constData());
    if (!target || sinkName.isEmpty()) return fail(ProcessTapFailure::aggregate);
    Impl::Tap tap;
    tap.sink = target->index;
    // All of the app's live streams or none: a tap that left one stream of the
    // app untouched would report a level the user does not hear. A failure puts
    // back what each stream had just before, not its originals, as another tap
    // may still own it.
    std::vector<Impl::TappedStream> before;
    auto undo = [&] {
        for (const Impl::TappedStream& t : before) {
            d->setStreamVolume(t.index, t.originalVolume);
            if (t.originalSink != tap.sink) d->moveStream(t.index, t.originalSink);
        }
    };
    for (uint32_t object : processes) {
        const uint32_t index = streamIndex(object);
        auto s = d->stream(index);
        if (!s) continue;  // the stream ended meanwhile
        if (!s->hasVolume) continue;
        Impl::TappedStream t{index, s->sink, s->volume};
        // A stream another tap holds keeps the originals recorded by its first tap.
        if (auto owner = d->streamOwner.find(index); owner != d->streamOwner.end()) {
            if (auto held = d->taps.find(owner->second); held != d->taps.end()) {
                for (const Impl::TappedStream& h : held->second.streams) {
                    if (h.index == index) t = h;
                }
            }
        }
        const bool moved = s->sink == target->index || d->moveStream(index, target->index);
        const bool scaled = moved && d->setStreamVolume(index, Impl::gainVolume(t.originalVolume, gain));
        if (!scaled) {
            if (moved && s->sink != target->index) d->moveStream(index, s->sink);
            if (!d->stream(index)) continue;  // it ended while being moved
            undo();
            return fail(ProcessTapFailure::start);
        }
        before.push_back({index, s->sink, s->volume});
        tap.streams.push_back(t);
    }
    if (tap.streams.empty()) return fail(ProcessTapFailure::start);
    const uint32_t id = d->nextTap++;
    for (const Impl::TappedStream& t : tap.streams) d->streamOwner[t.index] = id;
    d->taps[id] = std::move(tap);
    return id;
}

bool HostAudio::setProcessTapGain(uint32_t tap, float gain) {
    Impl::Locked lock(d->loop);
    auto it = d->taps.find(tap);
    if (it == d->taps.end() || !std::isfinite(gain) || !d->ready()) return false;
    // Sent without waiting for the answer, as this runs for every slider movement;
    // streams a newer tap has taken over are that tap's to set.
    for (const Impl::TappedStream& s : it->second.streams) {
        auto owner = d->streamOwner.find(s.index);
        if (owner == d->streamOwner.end() || owner->second != tap) continue;
        d->writeStreamVolume(s.index, Impl::gainVolume(s.originalVolume, gain));
    }
    return true;
}

void HostAudio::destroyProcessTap(uint32_t tap) {
    Impl::Locked lock(d->loop);
    auto it = d->taps.find(tap);
    if (it == d->taps.end()) return;
    const Impl::Tap removed = std::move(it->second);
    d->taps.erase(it);
    if (!d->ensure()) return;
    for (const Impl::TappedStream& s : removed.streams) {
        auto owner = d->streamOwner.find(s.index);
        if (owner == d->streamOwner.end() || owner->second != tap) continue;  // a newer tap holds it
        d->streamOwner.erase(owner);
        auto now = d->stream(s.index);
        if (!now) continue;
        d->setStreamVolume(s.index, s.originalVolume);
        // Streams go back where they played, unless that output is gone (the server moved them on).
        if (s.originalSink != removed.sink && now->sink == removed.sink && d->sink(s.originalSink))
            d->moveStream(s.index, s.originalSink);
    }
}

namespace {

/// A record stream on one source at a low rate: the server sends the peak of
/// each period (peak detection), which feeds the holder on the loop thread.
class HostMeterTap : public InputMeterTap {
public:
    HostMeterTap(pa_threaded_mainloop* loop, pa_stream* stream, std::shared_ptr<PeakHolder> holder)
        : m_loop(loop), m_stream(stream), m_holder(std::move(holder)) {}
    ~HostMeterTap() override {
        pa_threaded_mainloop_lock(m_loop);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        pa_threaded_mainloop_unlock(m_loop);
    }

    static void onRead(pa_stream* stream, size_t, void* data) {
        auto* holder = static_cast<PeakHolder*>(data);
        const void* bytes = nullptr;
        size_t size = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &bytes, &size) < 0) return;
            if (size == 0) return;  // nothing buffered
            if (bytes) holder->absorb(static_cast<const float*>(bytes), size / sizeof(float));
            pa_stream_drop(stream);  // also drops a hole (bytes null)
        }
    }
    static void onState(pa_stream*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

private:
    pa_threaded_mainloop* m_loop;
    pa_stream* m_stream;
    std::shared_ptr<PeakHolder> m_holder;
};

}  // namespace

std::unique_ptr<InputMeterTap> HostAudio::openInputMeter(uint32_t device,
                                                         std::shared_ptr<PeakHolder> holder) {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return nullptr;
    auto dev = d->device(device);
    if (!dev || dev->isSink) return nullptr;
    // Sixty peaks a second: twice what the meter samples.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 60, 1};
    pa_stream* stream = pa_stream_new(d->ctx, "Input level", &spec, nullptr);
    if (!stream) return nullptr;
    pa_stream_set_state_callback(stream, &HostMeterTap::onState, d->loop);
    pa_stream_set_read_callback(stream, &HostMeterTap::onRead, holder.get());
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = sizeof(float);
    const auto flags =
        pa_stream_flags_t(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    bool ok = pa_stream_connect_record(stream, dev->name.constData(), &attr, flags) == 0;
    while (ok) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state))
            ok = false;
        else
            pa_threaded_mainloop_wait(d->loop);
    }
    if (!ok) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        return nullptr;
    }
    return std::make_unique<HostMeterTap>(d->loop, stream, std::move(holder));
}

}  // namespace quillmar::Platform
