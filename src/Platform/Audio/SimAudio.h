#pragma once

#include "Platform/Audio/SimAudioState.h"

#include <memory>

namespace quillmar::Platform {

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
    std::optional<float> inputVolume(uint32_t device) override;
    bool setInputVolume(uint32_t device, float value) override;
    std::optional<bool> isInputMuted(uint32_t device) override;
    bool setInputMuted(uint32_t device, bool muted) override;
    std::optional<QString> unavailableReason() override;
    bool playEventSound(const QString& name) override;
    /// The event sounds played, in order, and the names the simulated theme lacks.
    const QStringList& playedSounds() const { return m_playedSounds; }
    void setMissingSounds(QStringList names) { m_missingSounds = std::move(names); }
    std::optional<int> addListener(AudioProperty property, uint32_t device,
                                   std::function<void()> handler) override;
    void removeListener(int token) override;
    bool supportsProcessTaps() override;
    std::vector<uint32_t> processObjects() override;
    std::optional<int32_t> processID(uint32_t object) override;
    std::optional<QString> processBundleID(uint32_t object) override;
    std::optional<bool> processIsRunningOutput(uint32_t object) override;
    std::optional<int32_t> responsibleProcess(int32_t pid) override;
    std::optional<int32_t> parentProcess(int32_t pid) override;
    std::optional<QString> processName(int32_t pid) override;
    bool setProcessTapGain(uint32_t tap, float gain) override;
    bool buildsAggregateTaps() override;
    int32_t createTap(const TapDescription& description, uint32_t* tap) override;
    int32_t setTapDescription(uint32_t tap, const TapDescription& description) override;
    std::optional<AudioStreamFormat> tapStreamFormat(uint32_t tap) override;
    int32_t destroyTap(uint32_t tap) override;
    int32_t createAggregateDevice(const QVariantMap& description, uint32_t* device) override;
    int32_t destroyAggregateDevice(uint32_t device) override;
    std::optional<double> nominalSampleRate(uint32_t device) override;
    std::optional<std::vector<int>> outputStreamChannels(uint32_t device) override;
    std::optional<std::vector<uint32_t>> preferredStereoChannels(uint32_t device) override;
    std::optional<uint32_t> transportType(uint32_t device) override;
    std::optional<QStringList> aggregateSubDevices(uint32_t device) override;
    std::optional<uint32_t> deviceForUID(const QString& uid) override;
    std::optional<std::vector<uint32_t>> processOutputDevices(uint32_t process) override;
    int32_t createIOProc(uint32_t device, ProcessTapIO io, uint32_t* proc) override;
    int32_t startDevice(uint32_t device, uint32_t proc) override;
    int32_t stopDevice(uint32_t device, uint32_t proc) override;
    int32_t destroyIOProc(uint32_t device, uint32_t proc) override;
    std::unique_ptr<InputMeterTap> openInputMeter(uint32_t device,
                                                  std::shared_ptr<PeakHolder> holder) override;
    AudioCaptureAccess captureAccess() override;
    bool canRequestCaptureAccess() override;
    void requestCaptureAccess(std::function<void(bool)> completion) override;
    QUrl captureAccessSettingsURL() override;

private:
    const SimAudioProcess* process(uint32_t object) const;
    const SimAudioDevice* device(uint32_t id) const;
    SimAudioState::Aggregate* aggregate(uint32_t id);
    /// An IO proc of an aggregate device, or none with the status that says why.
    SimAudioState::Aggregate::Proc* ioProc(uint32_t device, uint32_t proc, int32_t* status);

    std::shared_ptr<SimAudioState> m_state;
    QStringList m_playedSounds;
    QStringList m_missingSounds;
};

}  // namespace quillmar::Platform