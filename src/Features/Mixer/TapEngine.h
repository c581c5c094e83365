#pragma once

#include "Platform/Audio/Audio.h"

#include <QString>

#include <atomic>
#include <memory>
#include <variant>
#include <vector>

namespace quillmar {

class SerialQueue;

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

    /// Makes the tap; blocking, so callers run it on `buildQueue()`.
    static Result make(std::shared_ptr<Platform::Audio> audio, const TapConfig& config, float gain);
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
    /// Queues `stop()` on the teardown queue and returns at once.
    void retire();

private:
    TapEngine(std::shared_ptr<Platform::Audio> audio, TapConfig config, uint32_t tap, float gain);

    std::shared_ptr<Platform::Audio> m_audio;
    TapConfig m_config;
    uint32_t m_tap;
    std::atomic<float> m_gain;
    std::atomic<bool> m_stopped{false};
};

}  // namespace quillmar
