#pragma once

#include "Platform/Audio/Audio.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
/// its audio is heard at the engine's gain. The owner calls `retire()` before
/// dropping it; an engine dropped without that keeps its tap.
class TapEngine : public std::enable_shared_from_this<TapEngine> {
public:
    using Result = std::variant<std::shared_ptr<TapEngine>, Platform::ProcessTapFailure>;

    /// Seconds of silence after which the engine stops its IO cycles.
    static constexpr double kIdleAfter = 8.0;
    static constexpr double kSampleRate = 48000;

    /// Makes the tap; blocking, so callers run it on `buildQueue()`.
    /// `onResumeFailure` (any thread) is called each time restarting the IO
    /// cycles after silence fails; the app then plays untouched.
    /// `onFormatChange` (any thread) is called when the output's format changes;
    /// the renderer is silent from then on until it is resumed or replaced.
    static Result make(std::shared_ptr<Platform::Audio> audio, const TapConfig& config, float gain,
                       std::function<void()> onResumeFailure = {}, std::function<void()> onFormatChange = {});
    /// Serial queue "com.quillmar.mixer.build" for `make`.
    static SerialQueue& buildQueue();
    /// Serial queue "com.quillmar.mixer.teardown" on which retired engines are destroyed.
    static SerialQueue& teardownQueue();

    const TapConfig& config() const { return m_config; }
    uint32_t tapID() const { return m_tap; }
    float gain() const { return m_gain.load(); }
    /// The new gain takes effect at once; nothing is rebuilt.
    void setGain(float gain);
    /// Gives the application its direct output back; idempotent. Blocking.
    void stop();
    /// The real-time half, which counts the IO cycles it rendered.
    TapRenderer& renderer() const { return *m_renderer; }
    /// Whether the system runs IO cycles of ours for this tap; without them the
    /// render count never moves and the tap cannot stall.
    bool hasIOCycles() const { return m_hasIO; }
    /// The IO cycles are stopped for silence (or their restart failed): neither
    /// running nor stopped.
    bool isIdle() const;
    bool isRunning() const;
    /// Whether the tap's format still is what the engine was made for. Blocking.
    bool formatUnchanged() const;
    double sampleRate() const { return m_format.sampleRate > 0 ? m_format.sampleRate : kSampleRate; }
    /// Stops the IO cycles after `kIdleAfter` s of silence and restarts them
    /// when a process plays again. Blocking; run off the main thread about
    /// once a second while the engine lives. `now` is the uptime in seconds.
    void checkActivity(double now);
    /// Queues `stop()` on the teardown queue and returns at once.
    void retire();

private:
    TapEngine(std::shared_ptr<Platform::Audio> audio, TapConfig config, uint32_t tap, float gain,
              std::shared_ptr<TapRenderer> renderer, bool hasIO, std::function<void()> onResumeFailure,
              Platform::TapStreamFormat format, std::optional<int> formatListener);

    std::shared_ptr<Platform::Audio> m_audio;
    TapConfig m_config;
    uint32_t m_tap;
    std::atomic<float> m_gain;
    std::atomic<bool> m_stopped{false};
    std::shared_ptr<TapRenderer> m_renderer;
    const bool m_hasIO;
    std::function<void()> m_onResumeFailure;
    mutable std::mutex m_ioLock;  ///< guards the IO state below
    bool m_ioRunning = true;
    bool m_ioStopped = false;
    std::optional<double> m_silentSince;
    const Platform::TapStreamFormat m_format;
    std::optional<int> m_formatListener;
};

}  // namespace quillmar
