#pragma once

#include "Platform/Audio/Audio.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace quillmar {

class SerialQueue;
class TapRenderer;

/// What one application's tap is made of: its process objects (ascending) and
/// the output device it plays on.
struct TapConfig {
    std::vector<uint32_t> processes;
    QString outputUID;
    bool operator==(const TapConfig&) const = default;
};

/// One adjusted application's private tap on one output device, through which
/// its audio is heard at the engine's gain. The owner calls `retire()` (or
/// `destroy()`) before dropping it; an engine dropped without that keeps its tap.
///
/// Where the system builds taps from parts, the engine makes a tap object, a
/// private aggregate device on the output that reads it, and an IO proc that
/// renders the tapped audio at the gain; it stops that IO proc while the app is
/// silent. Where the system scales each client's stream itself, the engine
/// holds that system's tap and runs no IO cycle of its own.
class TapEngine : public std::enable_shared_from_this<TapEngine> {
public:
    /// Why `make` failed: the step and the status the system returned (0 when
    /// the call succeeded but gave no object).
    struct Failure {
        Platform::ProcessTapFailure kind = Platform::ProcessTapFailure::tap;
        int32_t status = 0;
        bool operator==(const Failure&) const = default;
    };
    using Result = std::variant<std::shared_ptr<TapEngine>, Failure>;

    /// Seconds of silence after which the engine stops its IO cycles.
    static constexpr double kIdleAfter = 8.0;
    static constexpr double kSampleRate = 48000;
    /// The name of the private tap and aggregate device, and the UID prefix of the latter.
    static constexpr const char* kDeviceName = "Quillmar Mixer";
    static constexpr const char* kUIDPrefix = "com.quillmar.mixer.";

    /// Makes the tap; blocking, so callers run it on `buildQueue()`.
    /// `onResumeFailure` (any thread) is called each time restarting the IO
    /// cycles after silence fails; the app then plays untouched.
    /// `onFormatChange` (any thread) is called when the output's format changes;
    /// the renderer is silent from then on until it is resumed or replaced.
    /// `uptime` (any thread) is the clock of the activity checks, in seconds.
    static Result make(std::shared_ptr<Platform::Audio> audio, const TapConfig& config, float gain,
                       std::function<void()> onResumeFailure = {}, std::function<void()> onFormatChange = {},
                       std::function<double()> uptime = {});
    /// Serial queue "com.quillmar.mixer.build" for `make`.
    static SerialQueue& buildQueue();
    /// Serial queue "com.quillmar.mixer.teardown" on which retired engines are destroyed.
    static SerialQueue& teardownQueue();
    /// How much an app's level is raised for the devices its processes play on:
    /// a device that carries its stereo pair in a wider stream gets half that
    /// stream's channel count, 1...4; the smallest over all devices, 1 without any.
    static float measureCorrection(Platform::Audio& audio, const std::vector<uint32_t>& processes);

    ~TapEngine();

    const TapConfig& config() const { return m_config; }
    uint32_t tapID() const { return m_tap; }
    uint32_t aggregateID() const { return m_aggregate; }
    float gain() const { return m_gain.load(); }
    /// The new gain takes effect at once; nothing is rebuilt.
    void setGain(float gain);
    /// Marks the engine stopped (no later restart) and gives the application its
    /// direct output back; releases nothing. Idempotent. Blocking.
    void stop();
    /// `stop()`, then, the first time only, releases the listeners, the
    /// activity timer, the IO proc, the aggregate device and the tap. Blocking.
    void destroy();
    /// Queues `destroy()` on the teardown queue and returns at once.
    void retire();
    /// The real-time half, which counts the IO cycles it rendered.
    TapRenderer& renderer() const { return *m_renderer; }
    /// Whether the system runs IO cycles of ours for this tap; without them the
    /// render count never moves and the tap cannot stall.
    bool hasIOCycles() const { return m_aggregate != 0; }
    /// The IO cycles are stopped for silence (or their restart failed): neither
    /// running nor stopped.
    bool isIdle() const;
    bool isRunning() const;
    /// Whether the output and the tap still have the format the engine was made
    /// for. Blocking.
    bool formatUnchanged() const;
    double sampleRate() const { return m_sampleRate; }
    /// Stops the IO cycles after `kIdleAfter` s of silence and restarts them
    /// when a process plays again. Run by the engine's own 1 s timer and by the
    /// processes' running-output notifications; blocking.
    void checkActivity();

private:
    struct Parts;
    explicit TapEngine(Parts parts);
    void watchActivity();
    void writeMuteBehavior(Platform::TapMuteBehavior behavior, bool keepResult);

    std::shared_ptr<Platform::Audio> m_audio;
    TapConfig m_config;
    std::shared_ptr<TapRenderer> m_renderer;
    uint32_t m_tap = 0;
    uint32_t m_aggregate = 0;
    double m_sampleRate = kSampleRate;
    Platform::AudioStreamFormat m_tapFormat;
    std::vector<int> m_outputStreams;
    uint32_t m_proc = 0;
    Platform::TapDescription m_description;
    std::atomic<float> m_gain;
    std::function<void()> m_onResumeFailure;
    std::function<double()> m_uptime;

    /// The IO state, guarded by `m_ioLock`.
    mutable std::mutex m_ioLock;
    bool m_running = true;
    bool m_stopped = false;
    bool m_destroyed = false;
    std::optional<double> m_silentSince;
    bool m_canChangeMute = true;
    std::vector<int> m_listeners;

    /// The engine's own queue "com.quillmar.mixer.engine": a thread that runs
    /// the activity check once a second until it is cancelled. Its state is
    /// shared, as the thread may outlive the engine by one check.
    struct TimerState {
        std::mutex lock;
        std::condition_variable wake;
        bool cancelled = false;
    };
    void cancelTimer();
    std::shared_ptr<TimerState> m_timerState;
    std::thread m_timer;
};

}  // namespace quillmar
