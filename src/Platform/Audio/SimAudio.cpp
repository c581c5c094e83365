#include "Platform/Audio/SimAudio.h"

#include <algorithm>
#include <cmath>

namespace quillmar::Platform {

SimAudio::SimAudio(std::shared_ptr<SimAudioState> state) : m_state(std::move(state)) {}

std::vector<AudioDeviceDescription> SimAudio::devices() {
    std::lock_guard lock(m_state->m_mutex);
    ++m_state->snapshotReads;
    std::vector<AudioDeviceDescription> out;
    for (const SimAudioDevice& d : m_state->m_devices) out.push_back(d.description);
    return out;
}

uint32_t SimAudio::defaultOutputDevice() {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->unreadableDefaults ? 0 : m_state->m_defaultOutput;
}

uint32_t SimAudio::defaultInputDevice() {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->unreadableDefaults ? 0 : m_state->m_defaultInput;
}

bool SimAudio::setDefaultOutputDevice(uint32_t id) {
    {
        std::lock_guard lock(m_state->m_mutex);
        ++m_state->defaultOutputWrites;
        if (m_state->failWrites) return false;
        m_state->m_defaultOutput = id;
    }
    m_state->notify(AudioProperty::defaultOutput, 0);
    return true;
}

bool SimAudio::setDefaultInputDevice(uint32_t id) {
    {
        std::lock_guard lock(m_state->m_mutex);
        ++m_state->defaultInputWrites;
        if (m_state->failWrites) return false;
        m_state->m_defaultInput = id;
    }
    m_state->notify(AudioProperty::defaultInput, 0);
    return true;
}

std::optional<float> SimAudio::outputVolume(uint32_t device) { return m_state->volume(device); }

bool SimAudio::setOutputVolume(uint32_t device, float value) {
    {
        std::lock_guard lock(m_state->m_mutex);
        ++m_state->volumeWrites;
        if (m_state->failWrites || !std::isfinite(value)) return false;
        bool found = false;
        for (SimAudioDevice& d : m_state->m_devices) {
            if (d.description.id == device && d.volume) {
                d.volume = value;
                found = true;
            }
        }
        if (!found) return false;
    }
    m_state->notify(AudioProperty::volume, device);
    return true;
}

std::optional<bool> SimAudio::isOutputMuted(uint32_t device) { return m_state->muted(device); }

bool SimAudio::setOutputMuted(uint32_t device, bool muted) {
    {
        std::lock_guard lock(m_state->m_mutex);
        ++m_state->muteWrites;
        if (m_state->failWrites) return false;
        bool found = false;
        for (SimAudioDevice& d : m_state->m_devices) {
            if (d.description.id == device && d.muted) {
                d.muted = muted;
                found = true;
            }
        }
        if (!found) return false;
    }
    m_state->notify(AudioProperty::mute, device);
    return true;
}

std::optional<float> SimAudio::inputVolume(uint32_t device) { return m_state->inputVolume(device); }

bool SimAudio::setInputVolume(uint32_t device, float value) {
    {
        std::lock_guard lock(m_state->m_mutex);
        ++m_state->volumeWrites;
        if (m_state->failWrites || !std::isfinite(value)) return false;
        auto it = std::find_if(m_state->m_devices.begin(), m_state->m_devices.end(),
                               [device](const SimAudioDevice& d) { return d.description.id == device; });
        if (it == m_state->m_devices.end() || !it->inputVolume) return false;
        it->inputVolume = std::clamp(value, 0.0f, 1.0f);
    }
    m_state->notify(AudioProperty::inputVolume, device);
    return true;
}

std::optional<bool> SimAudio::isInputMuted(uint32_t device) { return m_state->inputMuted(device); }

bool SimAudio::setInputMuted(uint32_t device, bool muted) {
    {
        std::lock_guard lock(m_state->m_mutex);
        ++m_state->muteWrites;
        if (m_state->failWrites) return false;
        auto it = std::find_if(m_state->m_devices.begin(), m_state->m_devices.end(),
                               [device](const SimAudioDevice& d) { return d.description.id == device; });
        if (it == m_state->m_devices.end() || !it->inputMuted) return false;
        it->inputMuted = muted;
    }
    m_state->notify(AudioProperty::inputMute, device);
    return true;
}

std::optional<QString> SimAudio::unavailableReason() {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->unavailable;
}

std::optional<int> SimAudio::addListener(AudioProperty property, uint32_t device,
                                         std::function<void()> handler) {
    std::lock_guard lock(m_state->m_mutex);
    if (m_state->refuseListeners) return std::nullopt;
    if (m_state->failTaps == ProcessTapFailure::listeners && property == AudioProperty::streams)
        return std::nullopt;
    int token = m_state->m_nextToken++;
    m_state->m_listeners[token] = {property, device, std::move(handler)};
    return token;
}

void SimAudio::removeListener(int token) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_listeners.erase(token);
}

bool SimAudio::supportsProcessTaps() {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->processTapsSupported;
}

const SimAudioProcess* SimAudio::process(uint32_t object) const {
    for (const SimAudioProcess& p : m_state->m_processes) {
        if (p.object == object) return &p;
    }
    return nullptr;
}

std::vector<uint32_t> SimAudio::processObjects() {
    std::lock_guard lock(m_state->m_mutex);
    std::vector<uint32_t> out;
    if (!m_state->processTapsSupported) return out;
    for (const SimAudioProcess& p : m_state->m_processes) out.push_back(p.object);
    return out;
}

std::optional<int32_t> SimAudio::processID(uint32_t object) {
    std::lock_guard lock(m_state->m_mutex);
    const SimAudioProcess* p = process(object);
    if (!p || p->pidUnreadable) return std::nullopt;
    return p->pid;
}

std::optional<QString> SimAudio::processBundleID(uint32_t object) {
    std::lock_guard lock(m_state->m_mutex);
    const SimAudioProcess* p = process(object);
    return p ? p->bundleID : std::nullopt;
}

std::optional<bool> SimAudio::processIsRunningOutput(uint32_t object) {
    std::lock_guard lock(m_state->m_mutex);
    const SimAudioProcess* p = process(object);
    if (!p || p->playingUnreadable) return std::nullopt;
    return p->runningOutput;
}

std::optional<int32_t> SimAudio::responsibleProcess(int32_t pid) {
    std::lock_guard lock(m_state->m_mutex);
    auto it = m_state->m_processTable.find(pid);
    return it == m_state->m_processTable.end() ? std::nullopt : it->second.responsible;
}

std::optional<int32_t> SimAudio::parentProcess(int32_t pid) {
    std::lock_guard lock(m_state->m_mutex);
    auto it = m_state->m_processTable.find(pid);
    if (it == m_state->m_processTable.end()) return std::nullopt;
    return it->second.parent;
}

std::optional<QString> SimAudio::processName(int32_t pid) {
    std::lock_guard lock(m_state->m_mutex);
    auto it = m_state->m_processTable.find(pid);
    if (it == m_state->m_processTable.end() || it->second.name.isEmpty()) return std::nullopt;
    return it->second.name;
}

bool SimAudio::setProcessTapGain(uint32_t tap, float gain) {
    std::lock_guard lock(m_state->m_mutex);
    ++m_state->tapGainWrites;
    for (SimProcessTap& t : m_state->m_taps) {
        if (t.id == tap && std::isfinite(gain)) {
            t.gain = gain;
            return true;
        }
    }
    return false;
}

bool SimAudio::buildsAggregateTaps() { return true; }

const SimAudioDevice* SimAudio::device(uint32_t id) const {
    for (const SimAudioDevice& d : m_state->m_devices) {
        if (d.description.id == id && id != 0) return &d;
    }
    return nullptr;
}

SimAudioState::Aggregate* SimAudio::aggregate(uint32_t id) {
    for (SimAudioState::Aggregate& a : m_state->m_aggregates) {
        if (a.id == id && id != 0) return &a;
    }
    return nullptr;
}

int32_t SimAudio::createTap(const TapDescription& description, uint32_t* tap) {
    std::lock_guard lock(m_state->m_mutex);
    *tap = 0;
    ++m_state->tapCreates;
    m_state->tapCalls.append(QStringLiteral("createTap"));
    if (!m_state->processTapsSupported) return AudioStatus::unsupported;
    if (m_state->failTaps == ProcessTapFailure::tap) return AudioStatus::illegalOperation;
    SimProcessTap t;
    t.id = m_state->m_nextTap++;
    t.processes = description.processes;
    t.uuid = description.uuid;
    t.muteBehavior = description.muteBehavior;
    m_state->m_taps.push_back(t);
    *tap = t.id;
    return AudioStatus::ok;
}

int32_t SimAudio::setTapDescription(uint32_t tap, const TapDescription& description) {
    std::lock_guard lock(m_state->m_mutex);
    for (SimProcessTap& t : m_state->m_taps) {
        if (t.id != tap) continue;
        if (m_state->failTapDescriptionWrites) return AudioStatus::illegalOperation;
        t.muteBehavior = description.muteBehavior;
        t.muteWrites.push_back(description.muteBehavior);
        return AudioStatus::ok;
    }
    return AudioStatus::badObject;
}

std::optional<AudioStreamFormat> SimAudio::tapStreamFormat(uint32_t tap) {
    std::lock_guard lock(m_state->m_mutex);
    for (const SimProcessTap& t : m_state->m_taps) {
        if (t.id != tap) continue;
        if (m_state->tapFormatOverride) return m_state->tapFormatOverride;
        if (m_state->failTaps == ProcessTapFailure::format) {
            AudioStreamFormat f = AudioStreamFormat::floats(48000, 2);
            f.flags = 0xC;  // signed integer, packed
            f.bitsPerChannel = 16;
            f.bytesPerFrame = f.bytesPerPacket = 4;
            return f;
        }
        const SimProcessTap j = m_state->joined(t);
        return AudioStreamFormat::floats(j.format.sampleRate, uint32_t(j.format.tapChannels));
    }
    return std::nullopt;
}

int32_t SimAudio::destroyTap(uint32_t tap) {
    std::lock_guard lock(m_state->m_mutex);
    ++m_state->tapDestroys;
    m_state->tapCalls.append(QStringLiteral("destroyTap"));
    const auto removed =
        std::erase_if(m_state->m_taps, [tap](const SimProcessTap& t) { return t.id == tap; });
    return removed ? AudioStatus::ok : AudioStatus::badObject;
}

int32_t SimAudio::createAggregateDevice(const QVariantMap& description, uint32_t* device) {
    std::lock_guard lock(m_state->m_mutex);
    *device = 0;
    m_state->tapCalls.append(QStringLiteral("createAggregate"));
    if (m_state->failTaps == ProcessTapFailure::aggregate) return AudioStatus::illegalOperation;
    // The system takes a private device only whole: its keys, its one sub-device
    // and its one tap must name things that exist.
    static const QStringList keys = {QStringLiteral("name"),       QStringLiteral("uid"),
                                     QStringLiteral("master"),     QStringLiteral("private"),
                                     QStringLiteral("stacked"),    QStringLiteral("tapautostart"),
                                     QStringLiteral("subdevices"), QStringLiteral("taps")};
    QStringList given = description.keys();
    QStringList wanted = keys;
    given.sort();
    wanted.sort();
    if (given != wanted) return AudioStatus::illegalOperation;
    const QString output = description.value(QStringLiteral("master")).toString();
    bool outputExists = false;
    for (const SimAudioDevice& d : m_state->m_devices) {
        if (d.description.uid == output && d.description.outputChannels > 0) outputExists = true;
    }
    const QVariantList subs = description.value(QStringLiteral("subdevices")).toList();
    const QVariantList taps = description.value(QStringLiteral("taps")).toList();
    if (!outputExists || subs.size() != 1 || subs.front().toMap().value(QStringLiteral("uid")) != output)
        return AudioStatus::badDevice;
    const QString tapUUID =
        taps.size() == 1 ? taps.front().toMap().value(QStringLiteral("uid")).toString() : QString();
    const bool tapExists = std::any_of(m_state->m_taps.begin(), m_state->m_taps.end(),
                                       [&](const SimProcessTap& t) { return t.uuid == tapUUID; });
    if (!tapExists) return AudioStatus::badObject;
    SimAudioState::Aggregate a;
    a.id = m_state->m_nextTap++;
    a.uid = description.value(QStringLiteral("uid")).toString();
    a.outputUID = output;
    a.tapUUID = tapUUID;
    m_state->m_aggregates.push_back(std::move(a));
    *device = m_state->m_aggregates.back().id;
    return AudioStatus::ok;
}

int32_t SimAudio::destroyAggregateDevice(uint32_t device) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->tapCalls.append(QStringLiteral("destroyAggregate"));
    const auto removed = std::erase_if(
        m_state->m_aggregates, [device](const SimAudioState::Aggregate& a) { return a.id == device; });
    return removed ? AudioStatus::ok : AudioStatus::badObject;
}

std::optional<double> SimAudio::nominalSampleRate(uint32_t id) {
    std::lock_guard lock(m_state->m_mutex);
    if (auto* a = aggregate(id)) {
        if (m_state->failTaps == ProcessTapFailure::deviceInfo) return std::nullopt;
        return m_state->outputFormat(a->outputUID).sampleRate;
    }
    if (auto* d = device(id)) return m_state->outputFormat(d->description.uid).sampleRate;
    return std::nullopt;
}

std::optional<std::vector<int>> SimAudio::outputStreamChannels(uint32_t id) {
    std::lock_guard lock(m_state->m_mutex);
    if (auto* a = aggregate(id)) return m_state->outputFormat(a->outputUID).outputStreams;
    const SimAudioDevice* d = device(id);
    if (!d) return std::nullopt;
    if (!d->outputStreams.empty()) return d->outputStreams;
    if (d->description.outputChannels <= 0) return std::vector<int>{};
    return std::vector<int>{d->description.outputChannels};
}

std::optional<std::vector<uint32_t>> SimAudio::preferredStereoChannels(uint32_t id) {
    std::lock_guard lock(m_state->m_mutex);
    const SimAudioDevice* d = device(id);
    return d ? d->preferredStereo : std::nullopt;
}

std::optional<uint32_t> SimAudio::transportType(uint32_t id) {
    std::lock_guard lock(m_state->m_mutex);
    if (aggregate(id)) return AudioTransport::aggregate;
    const SimAudioDevice* d = device(id);
    if (!d) return std::nullopt;
    return d->description.transport;
}

std::optional<QStringList> SimAudio::aggregateSubDevices(uint32_t id) {
    std::lock_guard lock(m_state->m_mutex);
    if (auto* a = aggregate(id)) return QStringList{a->outputUID};
    const SimAudioDevice* d = device(id);
    if (!d || (d->description.transport != AudioTransport::aggregate &&
               d->description.transport != AudioTransport::autoAggregate))
        return std::nullopt;
    return d->subDevices;
}

std::optional<uint32_t> SimAudio::deviceForUID(const QString& uid) {
    std::lock_guard lock(m_state->m_mutex);
    for (const SimAudioDevice& d : m_state->m_devices) {
        if (d.description.uid == uid) return d.description.id;
    }
    for (const SimAudioState::Aggregate& a : m_state->m_aggregates) {
        if (a.uid == uid) return a.id;
    }
    return 0u;
}

std::optional<std::vector<uint32_t>> SimAudio::processOutputDevices(uint32_t object) {
    std::lock_guard lock(m_state->m_mutex);
    const SimAudioProcess* p = process(object);
    return p ? p->outputDevices : std::nullopt;
}

int32_t SimAudio::createIOProc(uint32_t device, ProcessTapIO io, uint32_t* proc) {
    std::lock_guard lock(m_state->m_mutex);
    *proc = 0;
    m_state->tapCalls.append(QStringLiteral("createIOProc"));
    SimAudioState::Aggregate* a = aggregate(device);
    if (!a) return AudioStatus::badDevice;
    if (m_state->failTaps == ProcessTapFailure::ioProc) return AudioStatus::illegalOperation;
    a->procs.push_back({m_state->m_nextTap++, std::move(io)});
    *proc = a->procs.back().id;
    return AudioStatus::ok;
}

SimAudioState::Aggregate::Proc* SimAudio::ioProc(uint32_t device, uint32_t proc, int32_t* status) {
    SimAudioState::Aggregate* a = aggregate(device);
    *status = a ? AudioStatus::badObject : AudioStatus::badDevice;
    if (!a) return nullptr;
    auto p = std::find_if(a->procs.begin(), a->procs.end(),
                          [proc](const SimAudioState::Aggregate::Proc& p) { return p.id == proc; });
    if (p == a->procs.end()) return nullptr;
    *status = AudioStatus::ok;
    return &*p;
}

int32_t SimAudio::startDevice(uint32_t device, uint32_t proc) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->tapCalls.append(QStringLiteral("start"));
    int32_t status = AudioStatus::ok;
    auto* p = ioProc(device, proc, &status);
    if (!p) return status;
    if (m_state->failTaps == ProcessTapFailure::start || (p->started && m_state->failTapRestart))
        return AudioStatus::illegalOperation;
    p->running = p->started = true;
    return AudioStatus::ok;
}

int32_t SimAudio::stopDevice(uint32_t device, uint32_t proc) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->tapCalls.append(QStringLiteral("stop"));
    int32_t status = AudioStatus::ok;
    if (auto* p = ioProc(device, proc, &status)) p->running = false;
    return status;
}

int32_t SimAudio::destroyIOProc(uint32_t device, uint32_t proc) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->tapCalls.append(QStringLiteral("destroyIOProc"));
    SimAudioState::Aggregate* a = aggregate(device);
    if (!a) return AudioStatus::badDevice;
    const auto removed =
        std::erase_if(a->procs, [proc](const SimAudioState::Aggregate::Proc& p) { return p.id == proc; });
    return removed ? AudioStatus::ok : AudioStatus::badObject;
}

bool SimAudio::playEventSound(const QString& name) {
    if (unavailableReason() || m_missingSounds.contains(name)) return false;
    m_playedSounds.append(name);
    return true;
}

namespace {

/// An open simulated meter: takes the device's recorded samples until destroyed.
class SimMeterTap : public InputMeterTap {
public:
    SimMeterTap(std::shared_ptr<SimAudioState> state, std::shared_ptr<PeakHolder> holder)
        : m_state(std::move(state)), m_holder(std::move(holder)) {}
    ~SimMeterTap() override { m_state->closeMeter(m_holder.get()); }

private:
    std::shared_ptr<SimAudioState> m_state;
    std::shared_ptr<PeakHolder> m_holder;
};

}  // namespace

std::unique_ptr<InputMeterTap> SimAudio::openInputMeter(uint32_t device, std::shared_ptr<PeakHolder> holder) {
    std::lock_guard lock(m_state->m_mutex);
    for (const SimAudioDevice& d : m_state->m_devices) {
        if (d.description.id != device || device == 0) continue;
        if (d.description.inputChannels <= 0 || !d.floatInput) return nullptr;
        m_state->m_meters.emplace(device, holder);
        return std::make_unique<SimMeterTap>(m_state, std::move(holder));
    }
    return nullptr;
}

AudioCaptureAccess SimAudio::captureAccess() {
    std::lock_guard lock(m_state->m_mutex);
    switch (m_state->captureDecision) {
        case 0: return AudioCaptureAccess::granted;
        case 1: return AudioCaptureAccess::denied;
        default: return AudioCaptureAccess::unknown;
    }
}

bool SimAudio::canRequestCaptureAccess() {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->captureRequestAvailable;
}

void SimAudio::requestCaptureAccess(std::function<void(bool)> completion) {
    {
        std::lock_guard lock(m_state->m_mutex);
        if (m_state->captureRequestAvailable) {
            m_state->m_captureRequests.push_back(std::move(completion));
            return;
        }
    }
    completion(false);
}

QUrl SimAudio::captureAccessSettingsURL() {
    return QUrl(QStringLiteral("quillmar-sim://settings/privacy/audio-capture"));
}

}  // namespace quillmar::Platform
