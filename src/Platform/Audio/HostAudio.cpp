#include "Platform/Audio/HostAudioImpl.h"

#include "Base/MainThread.h"
#include "Base/Shell.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quillmar::Platform {

QByteArray pulse::property(const pa_proplist* list, const char* key) {
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? QByteArray(value) : QByteArray();
}

namespace {
using pulse::property;
using pulse::PulseDevice;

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

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool HostAudio::Impl::connect(int timeoutMs) {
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
                                             PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER |
                                             PA_SUBSCRIPTION_MASK_CARD);
    if (pa_operation* op = pa_context_subscribe(ctx, mask, nullptr, nullptr)) pa_operation_unref(op);
    // Learn the defaults now, so that the first server event is compared with them.
    if (pa_operation* op = pa_context_get_server_info(ctx, &Impl::onServerInfo, this)) pa_operation_unref(op);
    return true;
}

void HostAudio::Impl::disconnect() {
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

bool HostAudio::Impl::ensure() {
    if (ready()) return true;
    if (now() - lastAttempt < 1.0) return false;
    return rejoin(500);
}

bool HostAudio::Impl::rejoin(int timeoutMs) {
    if (!connect(timeoutMs)) return false;
    everJoined = true;
    for (auto p : {AudioProperty::devices, AudioProperty::defaultOutput, AudioProperty::defaultInput,
                   AudioProperty::processObjects})
        fire(p, 0);
    return true;
}

void HostAudio::Impl::onState(pa_context* c, void* data) {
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

void HostAudio::Impl::onTimeout(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
    auto* self = static_cast<Impl*>(data);
    self->timedOut = true;
    pa_threaded_mainloop_signal(self->loop, 0);
}

void HostAudio::Impl::onOperation(pa_operation*, void* data) {
    pa_threaded_mainloop_signal(static_cast<Impl*>(data)->loop, 0);
}

bool HostAudio::Impl::await(pa_operation* op) {
    if (!op) return false;
    pa_operation_set_state_callback(op, &Impl::onOperation, this);
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && ready()) pa_threaded_mainloop_wait(loop);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    ++roundTrips;
    return done;
}

void HostAudio::Impl::onSuccess(pa_context*, int success, void* data) {
    static_cast<Success*>(data)->ok = success != 0;
}

std::vector<PulseDevice> HostAudio::Impl::sinks() {
    std::vector<PulseDevice> out;
    auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* data) {
        if (eol == 0 && i) static_cast<std::vector<PulseDevice>*>(data)->push_back(describeSink(i));
    };
    if (!await(pa_context_get_sink_info_list(ctx, cb, &out))) out.clear();
    return out;
}

std::vector<PulseDevice> HostAudio::Impl::sources() {
    std::vector<PulseDevice> out;
    auto cb = [](pa_context*, const pa_source_info* i, int eol, void* data) {
        if (eol == 0 && i) static_cast<std::vector<PulseDevice>*>(data)->push_back(describeSource(i));
    };
    if (!await(pa_context_get_source_info_list(ctx, cb, &out))) out.clear();
    return out;
}

std::optional<PulseDevice> HostAudio::Impl::sink(uint32_t index, const char* name) {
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

std::optional<PulseDevice> HostAudio::Impl::source(uint32_t index, const char* name) {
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

std::optional<PulseDevice> HostAudio::Impl::device(uint32_t id) {
    if (id == 0) return std::nullopt;
    if (id > kSourceBase) return source(id - kSourceBase - 1);
    return sink(id - 1);
}

bool HostAudio::Impl::setVolume(uint32_t id, bool isSink, float value) {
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

bool HostAudio::Impl::setMute(const PulseDevice& d, bool muted) {
    Success s;
    pa_operation* op = d.isSink ? pa_context_set_sink_mute_by_index(ctx, d.index, muted, onSuccess, &s)
                                : pa_context_set_source_mute_by_index(ctx, d.index, muted, onSuccess, &s);
    return awaitSuccess(op, s);
}

void HostAudio::Impl::fire(AudioProperty property, uint32_t device) {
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

void HostAudio::Impl::onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* data) {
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

void HostAudio::Impl::refresh(pa_operation* op) {
    if (!op) return;
    ++refreshing;
    pa_operation_unref(op);
}

void HostAudio::Impl::refreshed(int eol) {
    if (eol != 0 && refreshing > 0) --refreshing;
}

void HostAudio::Impl::onSinkChanged(pa_context*, const pa_sink_info* i, int eol, void* data) {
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

void HostAudio::Impl::onSourceChanged(pa_context*, const pa_source_info* i, int eol, void* data) {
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

void HostAudio::Impl::onServerInfo(pa_context*, const pa_server_info* i, void* data) {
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

HostAudio::HostAudio() : d(std::make_unique<Impl>()) {}

HostAudio::~HostAudio() {
    // The last holder may let go on a worker thread: the watch belongs to the main thread.
    if (d->watch && d->watch->thread() != QThread::currentThread()) d->watch.release()->deleteLater();
    if (!d->loop) return;
    {
        Impl::Locked lock(d->loop);
        d->disconnect();
    }
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
}

std::shared_ptr<HostAudio> HostAudio::open(QString* why, int timeoutMs) {
    return connectTo(why, timeoutMs, false);
}

std::shared_ptr<HostAudio> HostAudio::openWaiting(QString* why, int timeoutMs) {
    return connectTo(why, timeoutMs, true);
}

std::shared_ptr<HostAudio> HostAudio::connectTo(QString* why, int timeoutMs, bool waitForServer) {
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
    if (connected) {
        d.everJoined = true;
        return audio;
    }
    if (why) *why = QStringLiteral("No sound server is running");
    if (!waitForServer) return nullptr;
    // The same connection joins a server that starts later, once its socket appears.
    std::weak_ptr<HostAudio> weak = audio;
    d.watch = std::make_unique<SoundServerWatch>(
        [weak] {
            const auto joined = weak.lock();
            return joined && joined->join();
        },
        QProcessEnvironment::systemEnvironment());
    return audio;
}

bool HostAudio::join() {
    Impl::Locked lock(d->loop);
    return d->ready() || d->rejoin(500);
}

int HostAudio::roundTrips() const { return d->roundTrips.load(); }

int HostAudio::levelWrites() const { return d->levelWrites.load(); }

std::optional<QString> HostAudio::unavailableReason() {
    Impl::Locked lock(d->loop);
    if (d->ensure()) return std::nullopt;
    if (!d->everJoined) return QStringLiteral("No sound server is running");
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

}  // namespace quillmar::Platform
