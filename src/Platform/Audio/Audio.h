#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar::Platform {

/// Four-character transport codes of audio devices.
namespace AudioTransport {
constexpr uint32_t fourCC(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
           (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}
constexpr uint32_t builtIn = fourCC("bltn");
constexpr uint32_t usb = fourCC("usb ");
constexpr uint32_t bluetooth = fourCC("blue");
constexpr uint32_t bluetoothLE = fourCC("blea");
constexpr uint32_t airPlay = fourCC("airp");
constexpr uint32_t displayPort = fourCC("dprt");
constexpr uint32_t hdmi = fourCC("hdmi");
constexpr uint32_t aggregate = fourCC("grup");
constexpr uint32_t autoAggregate = fourCC("fgrp");
constexpr uint32_t virtualDevice = fourCC("virt");
}  // namespace AudioTransport

/// One audio device as the audio system describes it.
struct AudioDeviceDescription {
    uint32_t id = 0;
    QString uid;
    QString name;
    uint32_t transport = 0;
    int outputChannels = 0;
    int inputChannels = 0;
    bool canBeDefaultOutput = true;
    bool canBeDefaultInput = true;
    bool isPersonal = false;
    bool operator==(const AudioDeviceDescription&) const = default;
};

/// Properties whose changes can be listened to.
enum class AudioProperty {
    devices,               ///< the device list, on the system object
    defaultOutput,         ///< the default output, on the system object
    defaultInput,          ///< the default input, on the system object
    volume,                ///< the main output level of one device
    mute,                  ///< the output mute of one device
    processObjects,        ///< the list of audio client processes, on the system object
    defaultSystemOutput,   ///< the output for alerts and sound effects, on the system object
    processRunningOutput,  ///< whether one process object plays output now
    processRunning,        ///< whether one process object does any audio I/O now
    inputVolume,           ///< the main input level of one device
    inputMute,             ///< the input mute of one device
    tapFormat,             ///< the stream format of one per-process tap (by tap id)
    nominalSampleRate,     ///< the nominal rate of one device
    streamConfiguration,   ///< the output channel layout of one device
    streams,               ///< the output stream list of one device
    processOutputDevices,  ///< the output devices one process object plays on
};

/// What a process tap does with the tapped processes' own output: play it
/// (0), hold it back (1), or hold it back only while someone reads the tap (2).
enum class TapMuteBehavior : uint32_t { unmuted = 0, muted = 1, mutedWhenTapped = 2 };

/// What a process tap is made from: a stereo mixdown of exactly `processes`.
struct TapDescription {
    std::vector<uint32_t> processes;
    QString uuid;  ///< the tap's UID, by which an aggregate device names it
    QString name;
    TapMuteBehavior muteBehavior = TapMuteBehavior::mutedWhenTapped;
    bool isPrivate = true;
    bool operator==(const TapDescription&) const = default;
};

/// A stream format as the audio system describes it.
struct AudioStreamFormat {
    static constexpr uint32_t linearPCM = AudioTransport::fourCC("lpcm");
    static constexpr uint32_t flagFloat = 0x1;
    static constexpr uint32_t flagBigEndian = 0x2;
    static constexpr uint32_t flagNonInterleaved = 0x20;
    double sampleRate = 0;
    uint32_t formatID = 0;
    uint32_t flags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    /// Interleaved 32-bit floats of `channels` channels at `rate`.
    static AudioStreamFormat floats(double rate, uint32_t channels) {
        return {rate, linearPCM, flagFloat, 4 * channels, 1, 4 * channels, channels, 32};
    }
    bool operator==(const AudioStreamFormat&) const = default;
};

/// What a per-process tap's IO cycles are shaped by: the output's nominal rate,
/// the channels of each output stream, and the tapped audio's channels.
struct TapStreamFormat {
    double sampleRate = 0;
    std::vector<int> outputStreams;
    int tapChannels = 0;
    bool operator==(const TapStreamFormat&) const = default;
};

/// Whether this application may record other applications' audio (what a
/// per-process tap does): not known (not read yet, or no decision), allowed or refused.
enum class AudioCaptureAccess { unknown, granted, denied };

/// Why a per-process tap could not be made. Each names the step that failed.
enum class ProcessTapFailure { tap, format, aggregate, deviceInfo, ioProc, start, listeners };

/// Status codes of the audio system's calls: 0 is success.
namespace AudioStatus {
constexpr int32_t ok = 0;
constexpr int32_t unsupported = int32_t(AudioTransport::fourCC("unop"));
constexpr int32_t badObject = int32_t(AudioTransport::fourCC("!obj"));
constexpr int32_t badDevice = int32_t(AudioTransport::fourCC("!dev"));
constexpr int32_t illegalOperation = int32_t(AudioTransport::fourCC("nope"));
}  // namespace AudioStatus

/// The largest absolute sample seen since it was last taken. Fed on the audio
/// thread without locks or allocation; taken on the main thread.
class PeakHolder {
public:
    /// Raises the stored peak to the largest absolute finite sample of `samples`.
    void absorb(const float* samples, size_t count) {
        float peak = 0;
        for (size_t i = 0; i < count; ++i) {
            const float v = samples[i] < 0 ? -samples[i] : samples[i];
            if (!(v - v == 0)) return;  // NaN or infinity: this call is ignored
            if (v > peak) peak = v;
        }
        uint32_t stored = m_bits.load(std::memory_order_relaxed);
        while (peak > toFloat(stored)) {
            if (m_bits.compare_exchange_weak(stored, toBits(peak), std::memory_order_relaxed)) break;
        }
    }
    /// The peak since the previous take; resets it to 0.
    float take() { return toFloat(m_bits.exchange(0, std::memory_order_relaxed)); }

private:
    static float toFloat(uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    static uint32_t toBits(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    std::atomic<uint32_t> m_bits{0};
};

/// A running measurement of one input device; destroying it stops it.
class InputMeterTap {
public:
    virtual ~InputMeterTap() = default;
};

/// The system's audio devices: listing, defaults, output level and mute, and
/// change listeners. Reads and writes may run on a background queue; listener
/// handlers are called on the main thread.
class Audio {
public:
    virtual ~Audio() = default;

    virtual std::vector<AudioDeviceDescription> devices() = 0;
    /// 0 when unreadable.
    virtual uint32_t defaultOutputDevice() = 0;
    virtual uint32_t defaultInputDevice() = 0;
    virtual bool setDefaultOutputDevice(uint32_t id) = 0;
    virtual bool setDefaultInputDevice(uint32_t id) = 0;

    /// The device's main output level, 0...1; empty when the device has no
    /// readable, settable main level control.
    virtual std::optional<float> outputVolume(uint32_t device) = 0;
    virtual bool setOutputVolume(uint32_t device, float value) = 0;
    /// Empty when unreadable.
    virtual std::optional<bool> isOutputMuted(uint32_t device) = 0;
    virtual bool setOutputMuted(uint32_t device, bool muted) = 0;
    /// The same for the input side of a device.
    virtual std::optional<float> inputVolume(uint32_t device) = 0;
    virtual bool setInputVolume(uint32_t device, float value) = 0;
    virtual std::optional<bool> isInputMuted(uint32_t device) = 0;
    virtual bool setInputMuted(uint32_t device, bool muted) = 0;

    /// Why the system's audio cannot be reached now (no sound server answers);
    /// empty while it can.
    virtual std::optional<QString> unavailableReason() { return std::nullopt; }

    /// Plays a short sound of the desktop's sound theme by its name (such as
    /// "camera-shutter") and returns at once; false when it cannot be played.
    virtual bool playEventSound(const QString& name) { return false; }

    /// Registers `handler` for changes of `property` (of `device` for volume and
    /// mute). Returns a token, or nothing when the registration is refused.
    virtual std::optional<int> addListener(AudioProperty property, uint32_t device,
                                           std::function<void()> handler) = 0;
    virtual void removeListener(int token) = 0;

    // --- audio client processes and per-process taps ---

    /// Whether this system can list audio client processes and tap them one by
    /// one. Where it cannot, the lists below are empty and taps fail.
    virtual bool supportsProcessTaps() = 0;
    /// The process objects of every audio client, in the system's order; empty
    /// when unreadable.
    virtual std::vector<uint32_t> processObjects() = 0;
    /// The process id behind a process object; empty when unreadable.
    virtual std::optional<int32_t> processID(uint32_t object) = 0;
    virtual std::optional<QString> processBundleID(uint32_t object) = 0;
    /// Whether the process runs audio output now; empty when unreadable.
    virtual std::optional<bool> processIsRunningOutput(uint32_t object) = 0;
    /// The name an audio client gives itself, where the system keeps one. Such a
    /// client is listed by the mixer even when no application window owns it.
    virtual std::optional<QString> processApplicationName(uint32_t object) { return std::nullopt; }

    /// The process table as far as attributing a helper process to its
    /// application needs it: the process responsible for `pid` (empty when the
    /// system has no such notion or does not know), its parent, and its name.
    virtual std::optional<int32_t> responsibleProcess(int32_t pid) = 0;
    virtual std::optional<int32_t> parentProcess(int32_t pid) = 0;
    virtual std::optional<QString> processName(int32_t pid) = 0;

    // Two ways to give one application its own level exist. A system that
    // scales and routes each client's stream itself answers `createProcessTap`
    // (and runs no IO cycle of ours); a system that builds a tap from a tap
    // object, a private aggregate device and an IO proc answers
    // `buildsAggregateTaps()` with true and the calls after it.

    /// Routes the mixed-down output of `processes` through a private tap to the
    /// output device `outputUID`, scaled by `gain` (1 = untouched). While the
    /// tap exists the processes are heard only through it. Returns the tap's id,
    /// or the step that failed (nothing is left behind then). Blocking.
    virtual std::optional<uint32_t> createProcessTap(const std::vector<uint32_t>& processes,
                                                     const QString& outputUID, float gain,
                                                     ProcessTapFailure* failure) {
        if (failure) *failure = ProcessTapFailure::tap;
        return std::nullopt;
    }
    /// Tells the system the level a tap's processes are heard at: a system that
    /// scales the streams itself applies it; one that renders through our IO
    /// proc keeps it only as the tap's stated level.
    virtual bool setProcessTapGain(uint32_t tap, float gain) { return false; }
    /// Removes a tap made by `createProcessTap`; its processes play directly again. Blocking.
    virtual void destroyProcessTap(uint32_t tap) {}

    /// One IO cycle of an IO proc, on the device's IO thread: `frames`
    /// interleaved frames of `channels` float samples of the tapped audio in,
    /// the output device's buffer of the same shape out. It must not lock or allocate.
    using ProcessTapIO = std::function<void(float* input, float* output, int frames, int channels)>;

    /// Whether taps are built from their parts with the calls below. Each
    /// returns the system's status (0 success); a blocking call.
    virtual bool buildsAggregateTaps() { return false; }
    /// Makes a tap object; `tap` gets its id (0 when none was made).
    virtual int32_t createTap(const TapDescription& description, uint32_t* tap) {
        *tap = 0;
        return AudioStatus::unsupported;
    }
    /// Writes a tap's description anew (how its mute behaviour is changed).
    virtual int32_t setTapDescription(uint32_t tap, const TapDescription& description) {
        return AudioStatus::unsupported;
    }
    virtual std::optional<AudioStreamFormat> tapStreamFormat(uint32_t tap) { return std::nullopt; }
    virtual int32_t destroyTap(uint32_t tap) { return AudioStatus::unsupported; }
    /// Makes a private aggregate device from its description, a dictionary of
    /// "name", "uid", "master", "private", "stacked", "tapautostart",
    /// "subdevices" (a list of {"uid"}) and "taps" (a list of {"uid", "drift"}).
    virtual int32_t createAggregateDevice(const QVariantMap& description, uint32_t* device) {
        *device = 0;
        return AudioStatus::unsupported;
    }
    virtual int32_t destroyAggregateDevice(uint32_t device) { return AudioStatus::unsupported; }
    /// Device properties the tap's building and level correction read; empty when unreadable.
    virtual std::optional<double> nominalSampleRate(uint32_t device) { return std::nullopt; }
    /// The channel count of each output stream, in order.
    virtual std::optional<std::vector<int>> outputStreamChannels(uint32_t device) { return std::nullopt; }
    /// The device's preferred stereo pair, 1-based channel numbers.
    virtual std::optional<std::vector<uint32_t>> preferredStereoChannels(uint32_t device) {
        return std::nullopt;
    }
    virtual std::optional<uint32_t> transportType(uint32_t device) { return std::nullopt; }
    /// The UIDs of an aggregate device's sub-devices.
    virtual std::optional<QStringList> aggregateSubDevices(uint32_t device) { return std::nullopt; }
    /// The device with `uid`; empty when the lookup fails, 0 when none has it.
    virtual std::optional<uint32_t> deviceForUID(const QString& uid) { return std::nullopt; }
    /// The output devices a process object plays on.
    virtual std::optional<std::vector<uint32_t>> processOutputDevices(uint32_t process) {
        return std::nullopt;
    }
    /// An IO proc on `device` whose cycles run `io`; `proc` gets its id (0 when none).
    virtual int32_t createIOProc(uint32_t device, ProcessTapIO io, uint32_t* proc) {
        *proc = 0;
        return AudioStatus::unsupported;
    }
    virtual int32_t startDevice(uint32_t device, uint32_t proc) { return AudioStatus::unsupported; }
    virtual int32_t stopDevice(uint32_t device, uint32_t proc) { return AudioStatus::unsupported; }
    virtual int32_t destroyIOProc(uint32_t device, uint32_t proc) { return AudioStatus::unsupported; }

    /// The current decision about recording other applications' audio, without
    /// asking the user. Cheap.
    virtual AudioCaptureAccess captureAccess() = 0;
    /// Whether the user can be asked for that permission from here.
    virtual bool canRequestCaptureAccess() = 0;
    /// Asks the user; `completion` (on any thread) gets true when recording is
    /// allowed. Where no request can be made it runs at once with false.
    virtual void requestCaptureAccess(std::function<void(bool)> completion) = 0;
    /// The settings page where the user changes that permission; empty where
    /// the desktop has none.
    virtual QUrl captureAccessSettingsURL() = 0;

    /// Starts feeding `holder` with the samples `device` records; nothing when
    /// the device cannot be measured. Blocking.
    virtual std::unique_ptr<InputMeterTap> openInputMeter(uint32_t device,
                                                          std::shared_ptr<PeakHolder> holder) {
        return nullptr;
    }
};

}  // namespace quillmar::Platform
