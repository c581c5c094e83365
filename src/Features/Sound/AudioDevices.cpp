#include "Features/Sound/AudioDevices.h"

#include "Base/MonotonicClock.h"
#include "Features/Sound/AudioDeviceInfo.h"
#include "Platform/Platform.h"

#include <QElapsedTimer>
#include <QPointer>

#include <cmath>

namespace quillmar {
namespace {

AudioDevices::Device toDevice(const Platform::AudioDeviceDescription& d) {
    return {d.id, d.name, d.transport, d.uid, d.isPersonal};
}

}  // namespace

AudioDevices::AudioDevices(std::shared_ptr<Platform::Audio> audio, QObject* parent)
    : QObject(parent),
      m_audio(audio ? std::move(audio) : Platform::services().audio),
      m_uptime(processUptime),
      // Each value goes to the output it was meant for, also when the default
      // output changed while the drain ran.
      m_volumeWriter(m_queue, [audio = m_audio](const std::pair<float, uint32_t>& v) {
          if (v.second != 0 && std::isfinite(v.first)) audio->setOutputVolume(v.second, v.first);
      }) {}

AudioDevices::~AudioDevices() {
    stop();
    m_queue.drain();
}

void AudioDevices::start() {
    refresh();
    if (!m_systemTokens.empty()) return;
    QPointer<AudioDevices> self(this);
    for (auto property : {Platform::AudioProperty::devices, Platform::AudioProperty::defaultOutput,
                          Platform::AudioProperty::defaultInput}) {
        auto token = m_audio->addListener(property, 0, [self] {
            if (self) self->refresh();
        });
        if (token) m_systemTokens.push_back(*token);  // a refused registration is skipped
    }
}

void AudioDevices::stop() {
    for (int token : m_systemTokens) m_audio->removeListener(token);
    m_systemTokens.clear();
    removeVolumeListeners();
}

void AudioDevices::handleWake() {
    removeVolumeListeners();
    refresh();
}

void AudioDevices::removeVolumeListeners() {
    for (int token : m_volumeTokens) m_audio->removeListener(token);
    m_volumeTokens.clear();
    m_watchedVolumeDevice = 0;
}

std::optional<float> AudioDevices::readLevel(Platform::Audio& audio, uint32_t device) {
    auto level = audio.outputVolume(device);
    if (!level || !std::isfinite(*level)) return std::nullopt;
    return std::clamp(*level, 0.0f, 1.0f);
}

void AudioDevices::refresh() {
    if (m_refreshInFlight) {
        m_refreshPending = true;
        return;
    }
    m_refreshInFlight = true;
    auto audio = m_audio;
    m_queue.async<Snapshot>(
        [audio] {
            Snapshot s;
            const auto devices = audio->devices();
            s.defaultOutput = audio->defaultOutputDevice();
            s.defaultInput = audio->defaultInputDevice();
            s.volume = readLevel(*audio, s.defaultOutput);
            s.hasVolumeControl = s.volume.has_value();
            for (const auto& d : devices) {
                if (d.outputChannels > 0 && d.canBeDefaultOutput) s.outputs.push_back(d);
                if (d.inputChannels > 0 && d.canBeDefaultInput) s.inputs.push_back(d);
            }
            s.isMuted = audio->isOutputMuted(s.defaultOutput);
            s.unavailableReason = audio->unavailableReason();
            return s;
        },
        this, [this](Snapshot s) { apply(s); });
}

void AudioDevices::apply(const Snapshot& snapshot) {
    m_refreshInFlight = false;
    std::vector<Device> outputs, inputs;
    for (const auto& d : snapshot.outputs) outputs.push_back(toDevice(d));
    for (const auto& d : snapshot.inputs) inputs.push_back(toDevice(d));
    if (outputs != m_outputs || inputs != m_inputs) {
        m_outputs = std::move(outputs);
        m_inputs = std::move(inputs);
        Q_EMIT devicesChanged();
    }
    if (snapshot.defaultOutput != m_defaultOutput || snapshot.defaultInput != m_defaultInput) {
        m_defaultOutput = snapshot.defaultOutput;
        m_defaultInput = snapshot.defaultInput;
        Q_EMIT defaultsChanged();
    }
    const bool reasonChanged = snapshot.unavailableReason != m_unavailableReason;
    m_unavailableReason = snapshot.unavailableReason;
    applyVolume(snapshot.volume, snapshot.isMuted, snapshot.hasVolumeControl);
    if (reasonChanged) Q_EMIT volumeChanged();
    watchVolume();
    if (m_refreshPending) {
        m_refreshPending = false;
        refresh();
    }
}

void AudioDevices::applyVolume(std::optional<float> volume, std::optional<bool> muted, bool hasControl) {
    bool changed = false;
    if (m_hasVolumeControl != hasControl) {
        m_hasVolumeControl = hasControl;
        changed = true;
    }
    // A read-back right after a change made here would make the slider jump back.
    if (volume && m_uptime() > m_volumeWriteUntil && std::abs(*volume - m_volume) > 0.0005f) {
        m_volume = *volume;
        changed = true;
    }
    if (muted && *muted != m_isMuted) {
        m_isMuted = *muted;
        changed = true;
    }
    if (changed) Q_EMIT volumeChanged();
}

void AudioDevices::watchVolume() {
    if (m_defaultOutput == 0 || m_systemTokens.empty() || m_watchedVolumeDevice == m_defaultOutput) return;
    removeVolumeListeners();
    m_watchedVolumeDevice = m_defaultOutput;
    QPointer<AudioDevices> self(this);
    const uint32_t device = m_defaultOutput;
    for (auto property : {Platform::AudioProperty::volume, Platform::AudioProperty::mute}) {
        auto token = m_audio->addListener(property, device, [self, device] {
            if (self) self->readVolume(device);
        });
        if (token) m_volumeTokens.push_back(*token);
    }
}

void AudioDevices::readVolume(uint32_t device) {
    auto audio = m_audio;
    m_queue.async<VolumeRead>(
        [audio, device] {
            return VolumeRead{device, readLevel(*audio, device), audio->isOutputMuted(device)};
        },
        this,
        [this](VolumeRead r) {
            // A late answer for a device that is no longer the default output is dropped.
            if (r.device != m_defaultOutput) return;
            applyVolume(r.volume, r.muted, r.volume.has_value());
        });
}

void AudioDevices::setOutput(const Device& device) {
    if (m_defaultOutput != device.id) {
        m_defaultOutput = device.id;
        Q_EMIT defaultsChanged();
    }
    auto audio = m_audio;
    const uint32_t id = device.id;
    // The confirmation waits for the system's answer: a refused switch says so,
    // and the refresh puts the real default back.
    m_queue.async<bool>([audio, id] { return audio->setDefaultOutputDevice(id); }, this,
                        [this, device](bool ok) {
                            if (ok)
                                Q_EMIT notice(
                                    QStringLiteral("Sound output"),
                                    AudioDeviceInfo::symbol(device.name, device.transport, device.isPersonal),
                                    device.name);
                            else
                                Q_EMIT notice(QStringLiteral("Couldn't switch output"),
                                              QStringLiteral("exclamationmark.triangle"), device.name);
                            refresh();
                        });
}

void AudioDevices::setInput(const Device& device) {
    if (m_defaultInput != device.id) {
        m_defaultInput = device.id;
        Q_EMIT defaultsChanged();
    }
    auto audio = m_audio;
    const uint32_t id = device.id;
    m_queue.async<bool>([audio, id] { return audio->setDefaultInputDevice(id); }, this,
                        [this, device](bool ok) {
                            if (ok)
                                Q_EMIT notice(QStringLiteral("Microphone"), QStringLiteral("mic"),
                                              device.name);
                            else
                                Q_EMIT notice(QStringLiteral("Couldn't switch microphone"),
                                              QStringLiteral("exclamationmark.triangle"), device.name);
                            refresh();
                        });
}

void AudioDevices::setVolume(float value) {
    if (!std::isfinite(value)) value = 0;
    value = std::clamp(value, 0.0f, 1.0f);
    if (value != m_volume) {
        m_volume = value;
        Q_EMIT volumeChanged();
    }
    m_volumeWriteUntil = m_uptime() + volumeHoldOff;
    m_volumeWriter.submit({value, m_defaultOutput});
    if (m_isMuted && value > 0) setMuted(false);
}

void AudioDevices::setMuted(bool muted) {
    const uint32_t device = m_defaultOutput;
    if (m_isMuted != muted) {
        m_isMuted = muted;
        Q_EMIT volumeChanged();
    }
    auto audio = m_audio;
    m_queue.async<bool>([audio, device, muted] { return audio->setOutputMuted(device, muted); }, this,
                        [this, device, muted](bool ok) {
                            if (!ok) muteRefused(device, muted);
                        });
}

void AudioDevices::muteRefused(uint32_t device, bool wanted) {
    if (device != m_defaultOutput) return;
    auto audio = m_audio;
    m_queue.async<std::optional<bool>>([audio, device] { return audio->isOutputMuted(device); }, this,
                                       [this, device, wanted](std::optional<bool> real) {
                                           if (device != m_defaultOutput) return;
                                           // Unreadable: the change did not happen, so the old state stands.
                                           const bool shown = real.value_or(!wanted);
                                           if (shown != m_isMuted) {
                                               m_isMuted = shown;
                                               Q_EMIT volumeChanged();
                                           }
                                       });
}

}  // namespace quillmar
