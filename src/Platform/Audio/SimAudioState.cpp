#include "Platform/Audio/SimAudioState.h"

#include "Base/MainThread.h"

#include <algorithm>
#include <cmath>

namespace quillmar::Platform {

SimAudioDevice SimAudioDevice::make(uint32_t id, const QString& uid, const QString& name, uint32_t transport,
                                    int outputs, int inputs, bool personal, std::optional<float> volume,
                                    bool canBeDefault) {
    SimAudioDevice d;
    d.description = {id, uid, name, transport, outputs, inputs, canBeDefault, canBeDefault, personal};
    d.volume = volume;
    d.muted = outputs > 0 ? std::optional<bool>(false) : std::nullopt;
    if (inputs > 0) {
        d.inputVolume = 0.75f;
        d.inputMuted = false;
    }
    return d;
}

void SimAudioState::setDevices(std::vector<SimAudioDevice> devices) {
    {
        std::lock_guard lock(m_mutex);
        m_devices = std::move(devices);
    }
    notify(AudioProperty::devices, 0);
}

std::vector<SimAudioDevice> SimAudioState::devices() const {
    std::lock_guard lock(m_mutex);
    return m_devices;
}

void SimAudioState::setDefaultOutput(uint32_t id) {
    {
        std::lock_guard lock(m_mutex);
        m_defaultOutput = id;
    }
    notify(AudioProperty::defaultOutput, 0);
}

void SimAudioState::setDefaultInput(uint32_t id) {
    {
        std::lock_guard lock(m_mutex);
        m_defaultInput = id;
    }
    notify(AudioProperty::defaultInput, 0);
}

uint32_t SimAudioState::defaultOutput() const {
    std::lock_guard lock(m_mutex);
    return m_defaultOutput;
}

uint32_t SimAudioState::defaultInput() const {
    std::lock_guard lock(m_mutex);
    return m_defaultInput;
}

void SimAudioState::setVolume(uint32_t device, std::optional<float> volume) {
    {
        std::lock_guard lock(m_mutex);
        for (SimAudioDevice& d : m_devices) {
            if (d.description.id == device) d.volume = volume;
        }
    }
    notify(AudioProperty::volume, device);
}

void SimAudioState::setMuted(uint32_t device, std::optional<bool> muted) {
    {
        std::lock_guard lock(m_mutex);
        for (SimAudioDevice& d : m_devices) {
            if (d.description.id == device) d.muted = muted;
        }
    }
    notify(AudioProperty::mute, device);
}

std::optional<float> SimAudioState::volume(uint32_t device) const {
    std::lock_guard lock(m_mutex);
    for (const SimAudioDevice& d : m_devices) {
        if (d.description.id == device) return d.volume;
    }
    return std::nullopt;
}

std::optional<bool> SimAudioState::muted(uint32_t device) const {
    std::lock_guard lock(m_mutex);
    for (const SimAudioDevice& d : m_devices) {
        if (d.description.id == device) return d.muted;
    }
    return std::nullopt;
}

std::optional<float> SimAudioState::inputVolume(uint32_t device) const {
    std::lock_guard lock(m_mutex);
    for (const SimAudioDevice& d : m_devices) {
        if (d.description.id == device) return d.inputVolume;
    }
    return std::nullopt;
}

std::optional<bool> SimAudioState::inputMuted(uint32_t device) const {
    std::lock_guard lock(m_mutex);
    for (const SimAudioDevice& d : m_devices) {
        if (d.description.id == device) return d.inputMuted;
    }
    return std::nullopt;
}

int SimAudioState::listenerCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_listeners.size());
}

void SimAudioState::notify(AudioProperty property, uint32_t device) {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [token, l] : m_listeners) {
            bool global = property == AudioProperty::devices || property == AudioProperty::defaultOutput ||
                          property == AudioProperty::defaultInput ||
                          property == AudioProperty::processObjects ||
                          property == AudioProperty::defaultSystemOutput;
            if (l.property == property && (global || l.device == device)) handlers.push_back(l.handler);
        }
    }
    for (auto& h : handlers) MainThread::post(h);
}

void SimAudioState::seedDemo() {
    using namespace AudioTransport;
    auto device = [](uint32_t id, const char* uid, const char* name, uint32_t transport, int out, int in,
                     bool personal, std::optional<float> volume) {
        return SimAudioDevice::make(id, QString::fromUtf8(uid), QString::fromUtf8(name), transport, out, in,
                                    personal, volume);
    };
    setDevices({
        device(41, "builtin-speakers", "Built-in Speakers", builtIn, 2, 0, false, 0.55f),
        device(42, "builtin-mic", "Built-in Microphone", builtIn, 0, 1, false, std::nullopt),
        device(57, "bt-headphones", "Studio Headphones", bluetooth, 2, 1, true, 0.4f),
        device(63, "hdmi-display", "Display Audio", hdmi, 2, 0, false, std::nullopt),
    });
    setDefaultOutput(41);
    setDefaultInput(42);
}

void SimAudioState::setProcesses(std::vector<SimAudioProcess> processes) {
    {
        std::lock_guard lock(m_mutex);
        m_processes = std::move(processes);
    }
    notify(AudioProperty::processObjects, 0);
}

std::vector<SimAudioProcess> SimAudioState::processes() const {
    std::lock_guard lock(m_mutex);
    return m_processes;
}

void SimAudioState::setProcessPlaying(uint32_t object, bool playing) {
    {
        std::lock_guard lock(m_mutex);
        for (SimAudioProcess& p : m_processes) {
            if (p.object == object) p.runningOutput = playing;
        }
    }
    notify(AudioProperty::processRunningOutput, object);
}

void SimAudioState::setProcessInfo(int32_t pid, SimProcessInfo info) {
    std::lock_guard lock(m_mutex);
    m_processTable[pid] = std::move(info);
}

TapStreamFormat SimAudioState::outputFormat(const QString& uid) const {
    auto f = m_outputFormats.find(uid);
    return f != m_outputFormats.end() ? f->second : TapStreamFormat{48000, {2}, 2};
}

SimProcessTap SimAudioState::joined(const SimProcessTap& tap) const {
    SimProcessTap out = tap;
    for (const Aggregate& a : m_aggregates) {
        if (a.tapUUID != tap.uuid) continue;
        out.aggregateID = a.id;
        out.outputUID = a.outputUID;
        out.format = outputFormat(a.outputUID);
        if (!a.procs.empty()) {
            out.io = a.procs.front().io;
            out.running = a.procs.front().running;
        }
    }
    return out;
}

std::vector<SimProcessTap> SimAudioState::taps() const {
    std::lock_guard lock(m_mutex);
    std::vector<SimProcessTap> out;
    for (const SimProcessTap& t : m_taps) out.push_back(joined(t));
    return out;
}

int SimAudioState::aggregateCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_aggregates.size());
}

int SimAudioState::ioProcCount() const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const Aggregate& a : m_aggregates) n += a.procs.size();
    return int(n);
}

void SimAudioState::setProcessOutputDevices(uint32_t object, std::optional<std::vector<uint32_t>> devices) {
    {
        std::lock_guard lock(m_mutex);
        for (SimAudioProcess& p : m_processes) {
            if (p.object == object) p.outputDevices = devices;
        }
    }
    notify(AudioProperty::processOutputDevices, object);
}

float SimAudioState::effectiveGain(uint32_t object) const {
    std::lock_guard lock(m_mutex);
    for (const SimProcessTap& t : m_taps) {
        if (std::find(t.processes.begin(), t.processes.end(), object) != t.processes.end()) return t.gain;
    }
    return 1.0f;
}

std::optional<QString> SimAudioState::tappedOutput(uint32_t object) const {
    std::lock_guard lock(m_mutex);
    for (const SimProcessTap& t : m_taps) {
        if (std::find(t.processes.begin(), t.processes.end(), object) == t.processes.end()) continue;
        const SimProcessTap j = joined(t);
        if (j.aggregateID != 0) return j.outputUID;
    }
    return std::nullopt;
}

void SimAudioState::record(uint32_t device, const std::vector<float>& samples) {
    std::lock_guard lock(m_mutex);
    auto [from, to] = m_meters.equal_range(device);
    for (auto it = from; it != to; ++it) {
        if (auto holder = it->second.lock()) holder->absorb(samples.data(), samples.size());
    }
}

int SimAudioState::openMeters() const {
    std::lock_guard lock(m_mutex);
    return int(m_meters.size());
}

void SimAudioState::closeMeter(const PeakHolder* holder) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_meters, [holder](const auto& entry) {
        auto held = entry.second.lock();
        return !held || held.get() == holder;
    });
}

int SimAudioState::runTapCycles(int cycles, int frames) {
    std::lock_guard lock(m_mutex);
    if (wedgeTaps || frames <= 0) return 0;
    std::vector<float> input(size_t(frames) * 2), output(size_t(frames) * 2);
    int ran = 0;
    for (int c = 0; c < cycles; ++c) {
        for (Aggregate& a : m_aggregates) {
            auto tap = std::find_if(m_taps.begin(), m_taps.end(),
                                    [&](const SimProcessTap& t) { return t.uuid == a.tapUUID; });
            if (tap == m_taps.end()) continue;
            for (Aggregate::Proc& proc : a.procs) {
                if (!proc.io || !proc.running) continue;
                bool playing = false;
                for (const SimAudioProcess& p : m_processes) {
                    if (p.runningOutput && std::find(tap->processes.begin(), tap->processes.end(),
                                                     p.object) != tap->processes.end())
                        playing = true;
                }
                std::fill(input.begin(), input.end(), playing ? 0.5f : 0.0f);
                proc.io(input.data(), output.data(), frames, 2);
                float peak = 0;
                for (float v : output) peak = std::max(peak, std::abs(v));
                tap->lastPeak = peak;
                ++ran;
            }
        }
    }
    return ran;
}

void SimAudioState::setTapFormat(const QString& outputUID, TapStreamFormat format) {
    std::vector<std::pair<uint32_t, uint32_t>> changed;  // aggregate, tap
    {
        std::lock_guard lock(m_mutex);
        m_outputFormats[outputUID] = format;
        for (const Aggregate& a : m_aggregates) {
            if (a.outputUID != outputUID) continue;
            for (const SimProcessTap& t : m_taps) {
                if (t.uuid == a.tapUUID) changed.emplace_back(a.id, t.id);
            }
        }
    }
    // The device announces its new rate and layout, and the tap its format.
    for (auto [aggregate, tap] : changed) {
        notify(AudioProperty::nominalSampleRate, aggregate);
        notify(AudioProperty::streamConfiguration, aggregate);
        notify(AudioProperty::tapFormat, tap);
    }
}

int SimAudioState::pendingCaptureRequests() const {
    std::lock_guard lock(m_mutex);
    return int(m_captureRequests.size());
}

void SimAudioState::answerCaptureRequests(bool allowed, bool remember) {
    std::vector<std::function<void(bool)>> waiting;
    {
        std::lock_guard lock(m_mutex);
        waiting.swap(m_captureRequests);
        if (remember) captureDecision = allowed ? 0 : 1;
    }
    for (auto& completion : waiting) completion(allowed);
}

}  // namespace quillmar::Platform
