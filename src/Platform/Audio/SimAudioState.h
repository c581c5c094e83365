#pragma once

#include <QStringList>

#include "Platform/Audio/Audio.h"

#include <map>
#include <memory>
#include <mutex>

namespace quillmar::Platform {

/// One simulated audio device with its output controls.
struct SimAudioDevice {
    AudioDeviceDescription description;
    std::optional<float> volume;       ///< empty: no settable main level control
    std::optional<bool> muted;         ///< empty: mute cannot be read
    std::optional<float> inputVolume;  ///< empty: no settable input level control
    std::optional<bool> inputMuted;    ///< empty: no input mute switch
    bool floatInput = true;            ///< false: records integer samples, which cannot be metered
    /// Channels of each output stream; empty: one stream of all output channels.
    std::vector<int> outputStreams = {};
    /// The preferred stereo pair (1-based); empty: the property is missing.
    std::optional<std::vector<uint32_t>> preferredStereo = std::nullopt;
    /// The sub-device UIDs of an aggregate device (transport aggregate or auto-aggregate).
    QStringList subDevices = {};

    /// A device with `outputs` and `inputs` channels, unmuted when it has outputs.
    static SimAudioDevice make(uint32_t id, const QString& uid, const QString& name, uint32_t transport,
                               int outputs, int inputs, bool personal, std::optional<float> volume,
                               bool canBeDefault = true);
};

/// One simulated audio client process object.
struct SimAudioProcess {
    uint32_t object = 0;
    int32_t pid = 0;
    std::optional<QString> bundleID;
    bool runningOutput = false;
    bool pidUnreadable = false;      ///< reading the process id fails
    bool playingUnreadable = false;  ///< reading the running-output flag fails
    /// The devices it plays on; empty: unreadable.
    std::optional<std::vector<uint32_t>> outputDevices = std::nullopt;
};

/// One entry of the simulated process table.
struct SimProcessInfo {
    int32_t parent = 1;
    std::optional<int32_t> responsible;
    QString name;
};

/// A per-process tap that the application made, as the simulated system holds
/// it: the tap object, joined with the private aggregate device that reads it
/// and that device's IO proc.
struct SimProcessTap {
    uint32_t id = 0;
    std::vector<uint32_t> processes;
    QString uuid;
    TapMuteBehavior muteBehavior = TapMuteBehavior::mutedWhenTapped;
    /// Every mute behaviour written after creation, in order.
    std::vector<TapMuteBehavior> muteWrites;
    float gain = 1;            ///< the level the mixer stated for it
    uint32_t aggregateID = 0;  ///< 0 while no aggregate device reads it
    QString outputUID;         ///< the aggregate's output device
    Audio::ProcessTapIO io;    ///< empty: no IO proc on the aggregate
    bool running = false;      ///< the aggregate's IO proc is started
    float lastPeak = 0;        ///< the loudest sample of the last IO cycle's output
    TapStreamFormat format{48000, {2}, 2};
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
    std::optional<float> inputVolume(uint32_t device) const;
    std::optional<bool> inputMuted(uint32_t device) const;

    /// Failure switches.
    bool failWrites = false;
    bool refuseListeners = false;
    bool unreadableDefaults = false;
    /// Set where the machine has no audio that can be used, with the reason.
    std::optional<QString> unavailable;

    /// Counts of writes that reached the simulated system, for tests.
    int defaultOutputWrites = 0;
    int defaultInputWrites = 0;
    int volumeWrites = 0;
    int muteWrites = 0;
    int snapshotReads = 0;
    int listenerCount() const;

    /// Built-in speakers and microphone, headphones and a display's speakers.
    void seedDemo();

    // --- audio client processes and taps ---

    /// Replaces the process objects (notifies the process list).
    void setProcesses(std::vector<SimAudioProcess> processes);
    std::vector<SimAudioProcess> processes() const;
    /// A process starts or stops output (notifies its running-output listeners).
    void setProcessPlaying(uint32_t object, bool playing);
    void setProcessInfo(int32_t pid, SimProcessInfo info);
    /// The taps that exist now, in the order they were made.
    std::vector<SimProcessTap> taps() const;
    /// The gain at which `object` is heard: the gain of the tap that holds it,
    /// 1 while no tap does.
    float effectiveGain(uint32_t object) const;
    /// The output UID `object` is heard on through a tap; empty without one.
    std::optional<QString> tappedOutput(uint32_t object) const;

    /// Samples recorded by an input device now: every open meter on it takes them.
    void record(uint32_t device, const std::vector<float>& samples);
    /// Meters open now.
    int openMeters() const;

    bool processTapsSupported = true;
    /// Tap building fails at this step while set: the tap, the aggregate
    /// device or the IO proc is refused, the tap reports a 16-bit format, the
    /// aggregate's rate cannot be read, starting fails, or the aggregate's
    /// stream-list listener is refused.
    std::optional<ProcessTapFailure> failTaps;
    /// Every tap reports this format while set.
    std::optional<AudioStreamFormat> tapFormatOverride;
    /// Restarting a tap's IO cycles (a start after the first) fails while set.
    bool failTapRestart = false;
    /// Writes of a tap's description fail while set.
    bool failTapDescriptionWrites = false;
    /// The calls that built and undid taps, in order ("createTap",
    /// "createAggregate", "createIOProc", "start", "stop", "destroyIOProc",
    /// "destroyAggregate", "destroyTap"), for tests of the order.
    QStringList tapCalls;
    /// Aggregate devices and IO procs that exist now.
    int aggregateCount() const;
    int ioProcCount() const;
    /// A process starts playing on other devices (notifies its device listeners).
    void setProcessOutputDevices(uint32_t object, std::optional<std::vector<uint32_t>> devices);
    /// While set no tap runs IO cycles, though each counts as running (a wedged device).
    bool wedgeTaps = false;
    /// Runs `cycles` IO cycles of every running tap that asked for them: a
    /// playing process feeds a constant 0.5 on both channels, a silent one 0.
    /// Returns the cycles run.
    int runTapCycles(int cycles = 1, int frames = 256);
    /// The output behind every tap on `outputUID` changes its format (notifies the taps).
    void setTapFormat(const QString& outputUID, TapStreamFormat format);
    int tapCreates = 0;
    int tapGainWrites = 0;
    int tapDestroys = 0;

    /// The raw capture-permission decision the simulated system reports:
    /// 0 allowed, 1 refused, anything else no decision.
    int captureDecision = 0;
    /// Whether the simulated system can ask the user at all.
    bool captureRequestAvailable = true;
    /// Requests waiting for the user's answer.
    int pendingCaptureRequests() const;
    /// The user answers every waiting request (on the calling thread); with
    /// `remember` the answer also becomes the decision.
    void answerCaptureRequests(bool allowed, bool remember = true);

    /// Forgets a meter that was closed.
    void closeMeter(const PeakHolder* holder);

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
    std::vector<SimAudioProcess> m_processes;
    std::map<int32_t, SimProcessInfo> m_processTable;
    std::vector<SimProcessTap> m_taps;  ///< the tap objects; their aggregate fields unused
    struct Aggregate {
        uint32_t id = 0;
        QString uid;
        QString outputUID;
        QString tapUUID;
        struct Proc {
            uint32_t id = 0;
            Audio::ProcessTapIO io;
            bool running = false;
            bool started = false;
        };
        std::vector<Proc> procs;
    };
    std::vector<Aggregate> m_aggregates;
    uint32_t m_nextTap = 900;
    TapStreamFormat outputFormat(const QString& uid) const;
    SimProcessTap joined(const SimProcessTap& tap) const;
    std::multimap<uint32_t, std::weak_ptr<PeakHolder>> m_meters;
    std::vector<std::function<void(bool)>> m_captureRequests;
    std::map<QString, TapStreamFormat> m_outputFormats;
};

}  // namespace quillmar::Platform
