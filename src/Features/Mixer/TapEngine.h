#pragma once

#include "Platform/Audio/Audio.h"

#include <QString>

class QThreadPool;

#include <atomic>
#include <chrono>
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
    /// `uptime` (any thread) is the clock of the activity checks, in seconds,
    /// and `activityInterval` the period of the engine's own check.
    static Result make(std::shared_ptr<Platform::Audio> audio, const TapConfig& config, float gain,
                       std::function<void()> onResumeFailure = {}, std::function<void()> onFormatChange = {},
                       std::function<double()> uptime = {},
                       std::chrono::milliseconds activityInterval = std::chrono::seconds(1));
    /// Serial queue "com.quillmar.mixer.build" for `make`.
    static SerialQueue& buildQueue();
    /// The pool "com.quillmar.mixer.teardown" on which retired engines are
    /// destroyed, at most four at once.
    static QThreadPool& teardownQueue();
    /// How much an app's level is raised for the devices its processes play on:
    /// a device that carries its stereo pair in a wider stream gets half that
    /// stream's channel count, 1...4; the smallest over all devices, 1 without any.
    static float measureCorrection(Platform::Audio& audio, const std::vector<uint32_t>& processes);

    ~TapEngine();

    const TapConfig& config() const { return m_made.config; }
    uint32_t tapID() const { return m_made.tap; }
    uint32_t aggregateID() const { return m_made.aggregate; }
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
    TapRenderer& renderer() const { return *m_made.renderer; }
    /// Whether the system runs IO cycles of ours for this tap; without them the
    /// render count never moves and the tap cannot stall.
    bool hasIOCycles() const { return m_made.aggregate != 0; }
    /// The IO cycles are stopped for silence (or their restart failed): neither
    /// running nor stopped.
    bool isIdle() const;
    bool isRunning() const;
    /// Whether the output and the tap still have the format the engine was made
    /// for. Blocking.
    bool formatUnchanged() const;
    double sampleRate() const { return m_made.sampleRate; }
    /// Stops the IO cycles after `kIdleAfter` s of silence and restarts them
    /// when a process plays again. Run by the engine's own 1 s timer and by the
    /// processes' running-output notifications; blocking.
    void checkActivity();

private:
    /// What `make` built, which the engine keeps. `description` and
    /// `listeners` change later only under `m_ioLock`.
    struct Parts {
        std::shared_ptr<Platform::Audio> audio;
        TapConfig config;
        std::shared_ptr<TapRenderer> renderer;
        uint32_t tap = 0;
        uint32_t aggregate = 0;  ///< 0: the system's own stream-level tap
        double sampleRate = kSampleRate;
        Platform::AudioStreamFormat tapFormat;
        std::vector<int> outputStreams;
        uint32_t proc = 0;
        Platform::TapDescription description;
        float gain = 1;
        std::function<void()> onResumeFailure;
        std::function<double()> uptime;
        std::chrono::milliseconds activityInterval{1000};
        std::vector<int> listeners;
    };
    explicit TapEngine(Parts parts);
    void watchActivity();
    void writeMuteBehavior(Platform::TapMuteBehavior behavior, bool keepResult);

    Parts m_made;
    std::atomic<float> m_gain;

    /// The IO state, guarded by `m_ioLock`.
    mutable std::mutex m_ioLock;
    bool m_running = true;
    bool m_stopped = false;
    bool m_destroyed = false;
    std::optional<double> m_silentSince;
    bool m_canChangeMute = true;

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
