#include "Platform/Audio/SimAudio.h"

#include "Core/MainThread.h"

#include <cmath>

namespace quillmar::Platform {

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
                          property == AudioProperty::defaultInput;
            if (l.property == property && (global || l.device == device)) handlers.push_back(l.handler);
        }
    }
    for (auto& h : handlers) MainThread::post(h);
}

void SimAudioState::seedDemo() {
    using namespace AudioTransport;
    auto device = [](uint32_t id, const char* uid, const char* name, uint32_t transport, int out, int in,
                     bool personal, std::optional<float> volume) {
        SimAudioDevice d;
        d.description = {
            id, QString::fromUtf8(uid), QString::fromUtf8(name), transport, out, in, true, true, personal};
        d.volume = volume;
        d.muted = out > 0 ? std::optional<bool>(false) : std::nullopt;
        return d;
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

std::optional<int> SimAudio::addListener(AudioProperty property, uint32_t device,
                                         std::function<void()> handler) {
    std::lock_guard lock(m_state->m_mutex);
    if (m_state->refuseListeners) return std::nullopt;
    int token = m_state->m_nextToken++;
    m_state->m_listeners[token] = {property, device, std::move(handler)};
    return token;
}

void SimAudio::removeListener(int token) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_listeners.erase(token);
}

}  // namespace quillmar::Platform
