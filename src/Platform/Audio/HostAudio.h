#pragma once

#include "Platform/Audio/Audio.h"

#include <memory>

namespace quillmar::Platform {

/// The desktop's sound server, spoken to through libpulse (PipeWire desktops
/// serve the same protocol). Outputs are sinks, inputs are sources (monitors of
/// sinks left out), and the audio client processes are the server's playback
/// streams: a "tap" sets the streams' own volume and moves them to the tap's
/// output, and removing it puts both back.
///
/// Taps are therefore not built from parts here (`buildsAggregateTaps()` is
/// false): the server scales and routes each stream itself, so no IO cycle of
/// ours runs, nothing idles and no mute behaviour is written. A null sink with
/// a loopback could stand in for a private aggregate device, but it would add
/// the loopback's latency and a second stream for what the stream's own volume
/// already does exactly; and with no reader to stop, muting a silent app's
/// stream (the idle tap's hold-back) would only risk leaving it muted.
///
/// All calls block on the server and belong on the audio queue; listener
/// handlers are posted to the main thread. A lost connection is tried again at
/// most once a second, and listeners hear about the devices coming back.
class HostAudio : public Audio {
public:
    /// Connects to the session's sound server; nothing when none answers within
    /// `timeoutMs` (the reason in `why`).
    static std::shared_ptr<HostAudio> open(QString* why = nullptr, int timeoutMs = 2000);
    /// As `open`, but where no server answers yet, a facility that says so ("No sound server is
    /// running") and joins the server once one starts (`SoundServerWatch`), telling its listeners
    /// that the devices came; null only where libpulse cannot run. Main thread.
    static std::shared_ptr<HostAudio> openWaiting(QString* why = nullptr, int timeoutMs = 2000);
    /// Tries the server now (not only once a second); whether it answers. Any thread but the main.
    bool join();
    ~HostAudio() override;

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
    /// Through the sound server's own player (`paplay`), from the freedesktop sound theme.
    bool playEventSound(const QString& name) override;
    std::optional<int> addListener(AudioProperty property, uint32_t device,
                                   std::function<void()> handler) override;
    void removeListener(int token) override;
    bool supportsProcessTaps() override;
    // The desktop's sound server lets any of the user's own clients move and
    // scale another client's stream without a consent step, so access is
    // granted, no request is ever made and there is no settings page for it.
    AudioCaptureAccess captureAccess() override { return AudioCaptureAccess::granted; }
    bool canRequestCaptureAccess() override { return false; }
    void requestCaptureAccess(std::function<void(bool)> completion) override { completion(false); }
    QUrl captureAccessSettingsURL() override { return {}; }
    std::vector<uint32_t> processObjects() override;
    std::optional<int32_t> processID(uint32_t object) override;
    std::optional<QString> processBundleID(uint32_t object) override;
    std::optional<bool> processIsRunningOutput(uint32_t object) override;
    std::optional<QString> processApplicationName(uint32_t object) override;
    std::optional<int32_t> responsibleProcess(int32_t pid) override;
    std::optional<int32_t> parentProcess(int32_t pid) override;
    std::optional<QString> processName(int32_t pid) override;
    std::optional<uint32_t> createProcessTap(const std::vector<uint32_t>& processes, const QString& outputUID,
                                             float gain, ProcessTapFailure* failure) override;
    bool setProcessTapGain(uint32_t tap, float gain) override;
    void destroyProcessTap(uint32_t tap) override;
    /// The meter must be destroyed before this facility.
    std::unique_ptr<InputMeterTap> openInputMeter(uint32_t device,
                                                  std::shared_ptr<PeakHolder> holder) override;

    /// The device id of a sink or source index, and back; sinks and sources are
    /// numbered apart by the server.
    static uint32_t sinkID(uint32_t index) { return index + 1; }
    /// A stream's process object: its sink input index + 1, as 0 names no object
    /// (the first stream of a fresh server has index 0).
    static uint32_t streamObject(uint32_t index) { return index + 1; }
    static uint32_t streamIndex(uint32_t object) { return object == 0 ? UINT32_MAX : object - 1; }
    static uint32_t sourceID(uint32_t index) { return kSourceBase + index + 1; }
    /// Requests answered by the server so far (benchmarks).
    int roundTrips() const;
    /// Level writes sent to the server so far (benchmarks).
    int levelWrites() const;

    struct Impl;

private:
    /// One connection, its loop started: joined within `timeoutMs`, or with `waitForServer`
    /// kept, to join the server once its socket appears.
    static std::shared_ptr<HostAudio> connectTo(QString* why, int timeoutMs, bool waitForServer);
    static constexpr uint32_t kSourceBase = 0x40000000;
    HostAudio();
    std::unique_ptr<Impl> d;
};

}  // namespace quillmar::Platform
