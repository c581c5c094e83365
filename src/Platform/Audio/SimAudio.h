#pragma once

#include "Platform/Audio/Audio.h"

#include <map>
#include <memory>
#include <mutex>

namespace quillmar::Platform {

/// One simulated audio device with its output controls.
struct SimAudioDevice {
    AudioDeviceDescription description;
    std::optional<float> volume;  ///< empty: no settable main level control
    std::optional<bool> muted;    ///< empty: mute cannot be read
};

/// The audio part of the simulated world. Tests change it through the methods
/// below, which notify listeners as the real system would; they can also make
/// writes fail or listener registrations be refused.
class SimAudioState {
public:
    void setDevices(std::vector<SimAudioDevice> devices);
    std::vector<SimAudioDevice> devices() const;
    void setDefaultOutput(uint32_t id);
    void setDefaultInput(uint32_t id);
    uint32_t defaultOutput() const;
    uint32_t defaultInput() const;
    /// Changes a device's level or mute from outside the application.
    void setVolume(uint32_t device, std::optional<float> volume);
    void setMuted(uint32_t device, std::optional<bool> muted);
    std::optional<float> volume(uint32_t device) const;
    std::optional<bool> muted(uint32_t device) const;

    /// Failure switches.
    bool failWrites = false;
    bool refuseListeners = false;
    bool unreadableDefaults = false;

    /// Counts of writes that reached the simulated system, for tests.
    int defaultOutputWrites = 0;
    int defaultInputWrites = 0;
    int volumeWrites = 0;
    int muteWrites = 0;
    int snapshotReads = 0;
    int listenerCount() const;

    /// Built-in speakers and microphone, headphones and a display's speakers.
    void seedDemo();

private:
    friend class SimAudio;
    void notify(AudioProperty property, uint32_t device);

    mutable std::recursive_mutex m_mutex;
    std::vector<SimAudioDevice> m_devices;
    uint32_t m_defaultOutput = 0;
    uint32_t m_defaultInput = 0;
    struct Listener {
        AudioProperty property;
        uint32_t device;
        std::function<void()> handler;
    };
    std::map<int, Listener> m_listeners;
    int m_nextToken = 1;
};

/// The audio facility on the simulated machine.
class SimAudio : public Audio {
public:
    explicit SimAudio(std::shared_ptr<SimAudioState> state);

    std::vector<AudioDeviceDescription> devices() override;
    uint32_t defaultOutputDevice() override;
    uint32_t defaultInputDevice() override;
    bool setDefaultOutputDevice(uint32_t id) override;
    bool setDefaultInputDevice(uint32_t id) override;
    std::optional<float> outputVolume(uint32_t device) override;
    bool setOutputVolume(uint32_t device, float value) override;
    std::optional<bool> isOutputMuted(uint32_t device) override;
    bool setOutputMuted(uint32_t device, bool muted) override;
    std::optional<int> addListener(AudioProperty property, uint32_t device,
                                   std::function<void()> handler) override;
    void removeListener(int token) override;

private:
    std::shared_ptr<SimAudioState> m_state;
};

}  // namespace quillmar::Platform
