#include "Platform/Audio/HostAudio.h"

#include "Base/MainThread.h"
#include "Base/Shell.h"
#include "Platform/Hardware/ProcFiles.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace quillmar::Platform {
// Named, not anonymous: HostAudio::Impl keeps them and has external linkage.
namespace pulse {

/// One sink or source as the server describes it.
struct PulseDevice {
    uint32_t index = PA_INVALID_INDEX;
    bool isSink = true;
    QByteArray name;
    QString description;
    int channels = 0;
    pa_cvolume volume{};
    bool mute = false;
    bool isMonitor = false;
    QByteArray bus, formFactor, deviceClass, api;
    QByteArray portName;
    QString portDescription;
    uint32_t portType = PA_DEVICE_PORT_TYPE_UNKNOWN;
    bool portUnavailable = false;

    /// What, when it changes, changes the device list.
    QByteArray signature() const {
        return description.toUtf8() + '|' + portName + '|' + (portUnavailable ? "0" : "1");
    }
};

/// One playback stream.
struct PulseStream {
    uint32_t index = PA_INVALID_INDEX;
    uint32_t sink = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool corked = false;
    bool hasVolume = false;
    std::optional<int32_t> pid;
    QString binary;
    QString appName;
};

}  // namespace pulse

namespace {
using pulse::PulseDevice;
using pulse::PulseStream;

QByteArray property(const pa_proplist* list, const char* key) {
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? QByteArray(value) : QByteArray();
}

template <typename Info, typename Port>
PulseDevice describePulse(const Info* i, bool isSink, Port* active) {
    PulseDevice d;
    d.index = i->index;
    d.isSink = isSink;
    d.name = i->name ? QByteArray(i->name) : QByteArray();
    d.description = QString::fromUtf8(i->description ? i->description : "");
    d.channels = i->channel_map.channels;
    d.volume = i->volume;
    d.mute = i->mute != 0;
    d.bus = property(i->proplist, PA_PROP_DEVICE_BUS);
    d.formFactor = property(i->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    d.deviceClass = property(i->proplist, PA_PROP_DEVICE_CLASS);
    d.api = property(i->proplist, PA_PROP_DEVICE_API);
    if (active) {
        d.portName = active->name ? QByteArray(active->name) : QByteArray();
        d.portDescription = QString::fromUtf8(active->description ? active->description : "");
        d.portType = active->type;
        d.portUnavailable = active->available == PA_PORT_AVAILABLE_NO;
    }
    return d;
}

PulseDevice describeSink(const pa_sink_info* i) { return describePulse(i, true, i->active_port); }

PulseDevice describeSource(const pa_source_info* i) {
    PulseDevice d = describePulse(i, false, i->active_port);
    d.isMonitor = i->monitor_of_sink != PA_INVALID_INDEX;
    return d;
}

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

uint32_t transportOf(const PulseDevice& d) {
    using namespace AudioTransport;
    const QByteArray port = d.portName.toLower();
    if (d.api == "bluez" || d.bus == "bluetooth") return bluetooth;
    if (d.portType == PA_DEVICE_PORT_TYPE_HDMI || port.contains("hdmi")) return hdmi;
    if (port.contains("displayport")) return displayPort;
    if (d.bus == "usb") return usb;
    if (d.bus == "pci" || d.bus == "isa" || d.bus == "platform" || d.formFactor == "internal") return builtIn;
    if (d.deviceClass == "abstract" || d.deviceClass == "filter" || d.deviceClass == "virtual")
        return virtualDevice;
    return 0;
}

bool isPersonal(const PulseDevice& d, uint32_t transport) {
    switch (d.portType) {
        case PA_DEVICE_PORT_TYPE_HEADPHONES:
        case PA_DEVICE_PORT_TYPE_HEADSET:
        case PA_DEVICE_PORT_TYPE_EARPIECE:
        case PA_DEVICE_PORT_TYPE_HANDSFREE: return true;
        case PA_DEVICE_PORT_TYPE_SPEAKER: return false;
        default: break;
    }
    if (d.formFactor == "headphone" || d.formFactor == "headset" || d.formFactor == "hands-free") return true;
    if (d.formFactor == "speaker" || d.formFactor == "internal") return false;
    if (d.portName.toLower().contains("headphone")) return true;
    return transport == AudioTransport::bluetooth;
}

AudioDeviceDescription toDescription(const PulseDevice& d) {
    AudioDeviceDescription out;
    out.id = d.isSink ? HostAudio::sinkID(d.index) : HostAudio::sourceID(d.index);
    out.uid = QString::fromUtf8(d.name);
    out.name = d.description.isEmpty() ? QStringLiteral("Unknown device") : d.description;
    out.transport = transportOf(d);
    out.outputChannels = d.isSink ? d.channels : 0;
    out.inputChannels = d.isSink ? 0 : d.channels;
    // A device whose jack is empty (headphones unplugged) cannot take the sound.
    out.canBeDefaultOutput = d.isSink && !d.portUnavailable;
    out.canBeDefaultInput = !d.isSink && !d.portUnavailable;
    out.isPersonal = d.isSink && isPersonal(d, out.transport);
    return out;
}

float levelOf(const pa_cvolume& v) {
    if (v.channels == 0) return 0;
    return std::clamp(float(pa_cvolume_max(&v)) / float(PA_VOLUME_NORM), 0.0f, 1.0f);
}

std::optional<QByteArray> readSmallFile(const QByteArray& path) {
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.read(4096);
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

using pulse::PulseDevice;
using pulse::PulseStream;

struct HostAudio::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;
    std::atomic<int> roundTrips{0};
    double lastAttempt = 0;
    bool timedOut = false;
    pa_time_event* timer = nullptr;

    struct Listener {
        AudioProperty property;
        uint32_t device;
        std::function<void()> handler;
    };
    std::mutex listenerMutex;
    std::map<int, Listener> listeners;
    int nextToken = 1;

    // Kept by the loop thread (under the loop lock): what changed since last heard.
    QByteArray defaultSink, defaultSource;
    std::map<uint32_t, QByteArray> sinkSignatures, sourceSignatures;
    std::map<uint32_t, bool> corked;
    /// The latest volume heard per device id (announced, read or written): a level
    /// write scales it, keeping the balance, instead of reading the device first.
    /// It is trusted only while no device read asked for by a change event is
    /// unanswered: a balance set elsewhere must not be written over by an older one.
    std::map<uint32_t, pa_cvolume> knownVolumes;
    int refreshing = 0;
    /// Per stream, whether a level write is unanswered and the newest level
    /// waiting behind it: a drag sends at the server's pace, the latest value wins.
    struct StreamWrite {
        bool inFlight = false;
        std::optional<pa_cvolume> next;
    };
    std::map<uint32_t, StreamWrite> streamWrites;
    std::atomic<int> levelWrites{0};

    // Kept by the callers (under the loop lock).
    std::map<uint32_t, PulseStream> streams;
    struct TappedStream {
        uint32_t index;
        uint32_t originalSink;
        pa_cvolume originalVolume;
    };
    struct Tap {
        std::vector<TappedStream> streams;
        uint32_t sink;
    };
    std::map<uint32_t, Tap> taps;
    /// The tap that owns each tapped stream now. A tap that replaces another
    /// takes its streams over together with their originals, so the retiring tap
    /// leaves them alone and the last one puts back what was there before the first.
    std::map<uint32_t, uint32_t> streamOwner;
    uint32_t nextTap = 1;

    class Locked {
    public:
        explicit Locked(pa_threaded_mainloop* l) : m_loop(l) { pa_threaded_mainloop_lock(m_loop); }
        ~Locked() { pa_threaded_mainloop_unlock(m_loop); }

    private:
        pa_threaded_mainloop* m_loop;
    };

    // --- connection (loop lock held) ---

    bool ready() const { return ctx && pa_context_get_state(ctx) == PA_CONTEXT_READY; }

    bool connect(int timeoutMs) {
        disconnect();
        lastAttempt = now();
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quillmar");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "quillmar");
        ctx = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Quillmar", props);
        pa_proplist_free(props);
        if (!ctx) return false;
        pa_context_set_state_callback(ctx, &Impl::onState, this);
        if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            disconnect();
            return false;
        }
        timedOut = false;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval tv;
        pa_timeval_add(pa_gettimeofday(&tv), pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
        timer = api->time_new(api, &tv, &Impl::onTimeout, this);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(ctx);
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state) || timedOut) break;
            pa_threaded_mainloop_wait(loop);
        }
        api->time_free(timer);
        timer = nullptr;
        if (!ready()) {
            disconnect();
            return false;
        }
        pa_context_set_subscribe_callback(ctx, &Impl::onEvent, this);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                 PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                 PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD);
        if (pa_operation* op = pa_context_subscribe(ctx, mask, nullptr, nullptr)) pa_operation_unref(op);
        // Learn the defaults now, so that the first server event is compared with them.
        if (pa_operation* op = pa_context_get_server_info(ctx, &Impl::onServerInfo, this))
            pa_operation_unref(op);
        return true;
    }

    void disconnect() {
        if (!ctx) return;
        pa_context_set_state_callback(ctx, nullptr, nullptr);
        pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
        ctx = nullptr;
        // Streams and taps belong to the old server.
        streams.clear();
        taps.clear();
        streamOwner.clear();
        streamWrites.clear();
        knownVolumes.clear();
        refreshing = 0;
        corked.clear();
    }

    /// A lost server is tried again at most once a second.
    bool ensure() {
        if (ready()) return true;
        if (now() - lastAttempt < 1.0) return false;
        if (!connect(500)) return false;
        for (auto p : {AudioProperty::devices, AudioProperty::defaultOutput, AudioProperty::defaultInput,
                       AudioProperty::processObjects})
            fire(p, 0);
        return true;
    }

    static void onState(pa_context* c, void* data) {
        auto* self = static_cast<Impl*>(data);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            // Views read again and find the devices gone.
            for (auto p : {AudioProperty::devices, AudioProperty::defaultOutput, AudioProperty::defaultInput,
                           AudioProperty::processObjects})
                self->fire(p, 0);
        }
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void onTimeout(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* self = static_cast<Impl*>(data);
        self->timedOut = true;
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    // --- requests (loop lock held) ---

    static void onOperation(pa_operation*, void* data) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(data)->loop, 0);
    }

    /// Runs one request to its end; false when it failed or the server went away.
    bool await(pa_operation* op) {
        if (!op) return false;
        pa_operation_set_state_callback(op, &Impl::onOperation, this);
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && ready()) pa_threaded_mainloop_wait(loop);
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        if (!done) pa_operation_cancel(op);
        pa_operation_unref(op);
        ++roundTrips;
        return done;
    }

    struct Success {
        bool ok = false;
    };
    static void onSuccess(pa_context*, int success, void* data) {
        static_cast<Success*>(data)->ok = success != 0;
    }
    bool awaitSuccess(pa_operation* op, Success& s) { return await(op) && s.ok; }

    std::vector<PulseDevice> sinks() {
        std::vector<PulseDevice> out;
        auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* data) {
            if (eol == 0 && i) static_cast<std::vector<PulseDevice>*>(data)->push_back(describeSink(i));
        };
        if (!await(pa_context_get_sink_info_list(ctx, cb, &out))) out.clear();
        return out;
    }

    std::vector<PulseDevice> sources() {
        std::vector<PulseDevice> out;
        auto cb = [](pa_context*, const pa_source_info* i, int eol, void* data) {
            if (eol == 0 && i) static_cast<std::vector<PulseDevice>*>(data)->push_back(describeSource(i));
        };
        if (!await(pa_context_get_source_info_list(ctx, cb, &out))) out.clear();
        return out;
    }

    std::optional<PulseDevice> sink(uint32_t index, const char* name = nullptr) {
        std::optional<PulseDevice> out;
        auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* data) {
            if (eol == 0 && i) *static_cast<std::optional<PulseDevice>*>(data) = describeSink(i);
        };
        pa_operation* op = name ? pa_context_get_sink_info_by_name(ctx, name, cb, &out)
                                : pa_context_get_sink_info_by_index(ctx, index, cb, &out);
        if (!await(op)) return std::nullopt;
        if (out) knownVolumes[sinkID(out->index)] = out->volume;
        return out;
    }

    std::optional<PulseDevice> source(uint32_t index, const char* name = nullptr) {
        std::optional<PulseDevice> out;
        auto cb = [](pa_context*, const pa_source_info* i, int eol, void* data) {
            if (eol == 0 && i) *static_cast<std::optional<PulseDevice>*>(data) = describeSource(i);
        };
        pa_operation* op = name ? pa_context_get_source_info_by_name(ctx, name, cb, &out)
                                : pa_context_get_source_info_by_index(ctx, index, cb, &out);
        if (!await(op)) return std::nullopt;
        if (out && out->isMonitor) return std::nullopt;
        if (out) knownVolumes[sourceID(out->index)] = out->volume;
        return out;
    }

    /// The sink or source behind a device id.
    std::optional<PulseDevice> device(uint32_t id) {
        if (id == 0) return std::nullopt;
        if (id > kSourceBase) return source(id - kSourceBase - 1);
        return sink(id - 1);
    }

    std::optional<PulseStream> stream(uint32_t index) {
        std::optional<PulseStream> out;
        auto cb = [](pa_context*, const pa_sink_input_info* i, int eol, void* data) {
            if (eol == 0 && i) *static_cast<std::optional<PulseStream>*>(data) = describeStream(i);
        };
        if (!await(pa_context_get_sink_input_info(ctx, index, cb, &out))) return std::nullopt;
        return out;
    }

    /// Sets a device's level; the device is read first unless its current volume is known.
    bool setVolume(uint32_t id, bool isSink, float value) {
        if (!std::isfinite(value)) return false;
        pa_cvolume v{};
        if (auto known = knownVolumes.find(id); known != knownVolumes.end() && refreshing == 0) {
            v = known->second;
        } else {
            auto dev = device(id);
            if (!dev || dev->isSink != isSink) return false;
            v = dev->volume;
        }
        if (v.channels == 0) return false;
        pa_cvolume_scale(&v, pa_volume_t(std::lround(std::clamp(value, 0.0f, 1.0f) * PA_VOLUME_NORM)));
        Success s;
        ++levelWrites;
        pa_operation* op =
            isSink ? pa_context_set_sink_volume_by_index(ctx, id - 1, &v, onSuccess, &s)
                   : pa_context_set_source_volume_by_index(ctx, id - kSourceBase - 1, &v, onSuccess, &s);
        if (!awaitSuccess(op, s)) return false;
        knownVolumes[id] = v;
        return true;
    }

    /// Sends a stream's level without waiting; while one is unanswered the
    /// newest replaces any other waiting one.
    void writeStreamVolume(uint32_t index, const pa_cvolume& v) {
        StreamWrite& w = streamWrites[index];
        if (w.inFlight) {
            w.next = v;
            return;
        }
        sendStreamVolume(index, v);
    }
    void sendStreamVolume(uint32_t index, const pa_cvolume& v) {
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

    bool setMute(const PulseDevice& d, bool muted) {
        Success s;
        pa_operation* op = d.isSink ? pa_context_set_sink_mute_by_index(ctx, d.index, muted, onSuccess, &s)
                                    : pa_context_set_source_mute_by_index(ctx, d.index, muted, onSuccess, &s);
        return awaitSuccess(op, s);
    }

    bool setStreamVolume(uint32_t index, const pa_cvolume& v) {
        // A drag's level still waiting must not land after this one.
        if (auto w = streamWrites.find(index); w != streamWrites.end()) w->second.next.reset();
        Success s;
        return awaitSuccess(pa_context_set_sink_input_volume(ctx, index, &v, onSuccess, &s), s);
    }

    bool moveStream(uint32_t index, uint32_t sinkIndex) {
        Success s;
        return awaitSuccess(pa_context_move_sink_input_by_index(ctx, index, sinkIndex, onSuccess, &s), s);
    }

    static pa_cvolume gainVolume(const pa_cvolume& like, float gain) {
        pa_cvolume v;
        const double linear = std::isfinite(gain) ? std::clamp(double(gain), 0.0, 4.0) : 1.0;
        pa_cvolume_set(&v, like.channels ? like.channels : 2, pa_sw_volume_from_linear(linear));
        return v;
    }

    // --- events (loop thread) ---

    void fire(AudioProperty property, uint32_t device) {
        const bool global = property == AudioProperty::devices || property == AudioProperty::defaultOutput ||
                            property == AudioProperty::defaultInput ||
                            property == AudioProperty::processObjects ||
                            property == AudioProperty::defaultSystemOutput;
        std::vector<std::function<void()>> handlers;
        {
            std::lock_guard lock(listenerMutex);
            for (const auto& [token, l] : listeners) {
                if (l.property == property && (global || l.device == device)) handlers.push_back(l.handler);
            }
        }
        for (auto& h : handlers) MainThread::post(h);
    }

    static void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* data) {
        auto* self = static_cast<Impl*>(data);
        const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        auto later = [](pa_operation* op) {
            if (op) pa_operation_unref(op);
        };
        switch (facility) {
            case PA_SUBSCRIPTION_EVENT_SINK:
                if (type != PA_SUBSCRIPTION_EVENT_CHANGE) {
                    self->sinkSignatures.erase(index);
                    self->knownVolumes.erase(sinkID(index));
                    self->fire(AudioProperty::devices, 0);
                    break;
                }
                self->fire(AudioProperty::volume, sinkID(index));
                self->fire(AudioProperty::mute, sinkID(index));
                self->refresh(pa_context_get_sink_info_by_index(c, index, &Impl::onSinkChanged, self));
                break;
            case PA_SUBSCRIPTION_EVENT_SOURCE:
                if (type != PA_SUBSCRIPTION_EVENT_CHANGE) {
                    self->sourceSignatures.erase(index);
                    self->knownVolumes.erase(sourceID(index));
                    self->fire(AudioProperty::devices, 0);
                    break;
                }
                self->fire(AudioProperty::inputVolume, sourceID(index));
                self->fire(AudioProperty::inputMute, sourceID(index));
                self->refresh(pa_context_get_source_info_by_index(c, index, &Impl::onSourceChanged, self));
                break;
            case PA_SUBSCRIPTION_EVENT_CARD:
                // Port availability (a jack plugged or emptied) lives on the card.
                self->fire(AudioProperty::devices, 0);
                break;
            case PA_SUBSCRIPTION_EVENT_SERVER:
                later(pa_context_get_server_info(c, &Impl::onServerInfo, self));
                break;
            case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
                if (type != PA_SUBSCRIPTION_EVENT_CHANGE) {
                    self->corked.erase(index);
                    self->fire(AudioProperty::processObjects, 0);
                    break;
                }
                later(pa_context_get_sink_input_info(c, index, &Impl::onStreamChanged, self));
                break;
            default: break;
        }
    }

    /// A change event's read of a device: until it is answered the known volumes may be stale.
    void refresh(pa_operation* op) {
        if (!op) return;
        ++refreshing;
        pa_operation_unref(op);
    }
    /// \p eol is libpulse's end-of-list mark (negative when the read failed).
    void refreshed(int eol) {
        if (eol != 0 && refreshing > 0) --refreshing;
    }

    static void onSinkChanged(pa_context*, const pa_sink_info* i, int eol, void* data) {
        auto* self = static_cast<Impl*>(data);
        self->refreshed(eol);
        if (eol != 0 || !i) return;
        self->knownVolumes[sinkID(i->index)] = i->volume;
        const QByteArray signature = describeSink(i).signature();
        QByteArray& known = self->sinkSignatures[i->index];
        if (known == signature) return;
        const bool firstSeen = known.isEmpty();
        known = signature;
        if (!firstSeen) self->fire(AudioProperty::devices, 0);
    }

    static void onSourceChanged(pa_context*, const pa_source_info* i, int eol, void* data) {
        auto* self = static_cast<Impl*>(data);
        self->refreshed(eol);
        if (eol != 0 || !i) return;
        self->knownVolumes[sourceID(i->index)] = i->volume;
        const QByteArray signature = describeSource(i).signature();
        QByteArray& known = self->sourceSignatures[i->index];
        if (known == signature) return;
        const bool firstSeen = known.isEmpty();
        known = signature;
        if (!firstSeen) self->fire(AudioProperty::devices, 0);
    }

    static void onStreamChanged(pa_context*, const pa_sink_input_info* i, int eol, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (eol != 0 || !i) return;
        const bool nowCorked = i->corked != 0;
        auto it = self->corked.find(i->index);
        if (it != self->corked.end() && it->second == nowCorked) return;
        self->corked[i->index] = nowCorked;
        self->fire(AudioProperty::processRunningOutput, streamObject(i->index));
        self->fire(AudioProperty::processRunning, streamObject(i->index));
    }

    static void onServerInfo(pa_context*, const pa_server_info* i, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (!i) return;
        const QByteArray sink = i->default_sink_name ? QByteArray(i->default_sink_name) : QByteArray();
        const QByteArray source = i->default_source_name ? QByteArray(i->default_source_name) : QByteArray();
        if (sink != self->defaultSink) {
            self->defaultSink = sink;
            self->fire(AudioProperty::defaultOutput, 0);
            self->fire(AudioProperty::defaultSystemOutput, 0);
        }
        if (source != self->defaultSource) {
            self->defaultSource = source;
            self->fire(AudioProperty::defaultInput, 0);
        }
    }
};

HostAudio::HostAudio() : d(std::make_unique<Impl>()) {}

HostAudio::~HostAudio() {
    if (!d->loop) return;
    {
        Impl::Locked lock(d->loop);
        d->disconnect();
    }
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
}

std::shared_ptr<HostAudio> HostAudio::open(QString* why, int timeoutMs) {
    std::shared_ptr<HostAudio> audio(new HostAudio());
    Impl& d = *audio->d;
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop || pa_threaded_mainloop_start(d.loop) < 0) {
        if (why) *why = QStringLiteral("The sound server can't be reached");
        return nullptr;
    }
    bool connected = false;
    {
        Impl::Locked lock(d.loop);
        connected = d.connect(timeoutMs);
    }
    if (!connected) {
        if (why) *why = QStringLiteral("No sound server is running");
        return nullptr;
    }
    return audio;
}

int HostAudio::roundTrips() const { return d->roundTrips.load(); }

int HostAudio::levelWrites() const { return d->levelWrites.load(); }

std::optional<QString> HostAudio::unavailableReason() {
    Impl::Locked lock(d->loop);
    if (d->ensure()) return std::nullopt;
    return QStringLiteral("The sound server isn't answering");
}

std::vector<AudioDeviceDescription> HostAudio::devices() {
    Impl::Locked lock(d->loop);
    std::vector<AudioDeviceDescription> out;
    if (!d->ensure()) return out;
    for (const PulseDevice& s : d->sinks()) out.push_back(toDescription(s));
    for (const PulseDevice& s : d->sources()) {
        if (!s.isMonitor) out.push_back(toDescription(s));
    }
    return out;
}

uint32_t HostAudio::defaultOutputDevice() {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return 0;
    auto s = d->sink(PA_INVALID_INDEX, "@DEFAULT_SINK@");
    return s ? sinkID(s->index) : 0;
}

uint32_t HostAudio::defaultInputDevice() {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return 0;
    auto s = d->source(PA_INVALID_INDEX, "@DEFAULT_SOURCE@");
    return s ? sourceID(s->index) : 0;
}

bool HostAudio::setDefaultOutputDevice(uint32_t id) {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return false;
    auto dev = d->device(id);
    if (!dev || !dev->isSink || dev->portUnavailable) return false;
    Impl::Success s;
    return d->awaitSuccess(pa_context_set_default_sink(d->ctx, dev->name.constData(), Impl::onSuccess, &s),
                           s);
}

bool HostAudio::setDefaultInputDevice(uint32_t id) {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return false;
    auto dev = d->device(id);
    if (!dev || dev->isSink || dev->portUnavailable) return false;
    Impl::Success s;
    return d->awaitSuccess(pa_context_set_default_source(d->ctx, dev->name.constData(), Impl::onSuccess, &s),
                           s);
}

std::optional<float> HostAudio::outputVolume(uint32_t device) {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return std::nullopt;
    auto dev = d->device(device);
    if (!dev || !dev->isSink || dev->volume.channels == 0) return std::nullopt;
    return levelOf(dev->volume);
}

bool HostAudio::setOutputVolume(uint32_t device, float value) {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return false;
    return device != 0 && device <= kSourceBase && d->setVolume(device, true, value);
}

std::optional<bool> HostAudio::isOutputMuted(uint32_t device) {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return std::nullopt;
    auto dev = d->device(device);
    if (!dev || !dev->isSink) return std::nullopt;
    return dev->mute;
}

bool HostAudio::setOutputMuted(uint32_t device, bool muted) {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return false;
    auto dev = d->device(device);
    return dev && dev->isSink && d->setMute(*dev, muted);
}

std::optional<float> HostAudio::inputVolume(uint32_t device) {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return std::nullopt;
    auto dev = d->device(device);
    if (!dev || dev->isSink || dev->volume.channels == 0) return std::nullopt;
    return levelOf(dev->volume);
}

bool HostAudio::setInputVolume(uint32_t device, float value) {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return false;
    return device > kSourceBase && d->setVolume(device, false, value);
}

std::optional<bool> HostAudio::isInputMuted(uint32_t device) {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return std::nullopt;
    auto dev = d->device(device);
    if (!dev || dev->isSink) return std::nullopt;
    return dev->mute;
}

bool HostAudio::setInputMuted(uint32_t device, bool muted) {
    Impl::Locked lock(d->loop);
    if (!d->ensure()) return false;
    auto dev = d->device(device);
    return dev && !dev->isSink && d->setMute(*dev, muted);
}

std::optional<int> HostAudio::addListener(AudioProperty property, uint32_t device,
                                          std::function<void()> handler) {
    std::lock_guard lock(d->listenerMutex);
    const int token = d->nextToken++;
    d->listeners[token] = {property, device, std::move(handler)};
    return token;
}

void HostAudio::removeListener(int token) {
    std::lock_guard lock(d->listenerMutex);
    d->listeners.erase(token);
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
        const bool scaled = moved && d->setStreamVolume(index, Impl::gainVolume(s->volume, gain));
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

}  // namespace quillmar::Platform

namespace quillmar::Platform {

bool HostAudio::playEventSound(const QString& name) {
    if (name.isEmpty() || name.contains(u'/') || unavailableReason()) return false;
    // The freedesktop sound theme: the first data folder that has the sound.
    QString file;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        for (const char* ext : {".oga", ".ogg", ".wav"}) {
            const QString candidate =
                dir + QStringLiteral("/sounds/freedesktop/stereo/") + name + QLatin1String(ext);
            if (QFile::exists(candidate)) {
                file = candidate;
                break;
            }
        }
        if (!file.isEmpty()) break;
    }
    const QString player = QStandardPaths::findExecutable(QStringLiteral("paplay"));
    if (file.isEmpty() || player.isEmpty()) return false;
    // Fire and forget: the group is ended after a few seconds in any case.
    Shell::run(player, {file}, std::nullopt, 5.0);
    return true;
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
