#include "Features/Mixer/TapEngine.h"

#include "Core/SerialQueue.h"

#include <cmath>

namespace quillmar {

TapEngine::TapEngine(std::shared_ptr<Platform::Audio> audio, TapConfig config, uint32_t tap, float gain)
    : m_audio(std::move(audio)), m_config(std::move(config)), m_tap(tap), m_gain(gain) {}

TapEngine::Result TapEngine::make(std::shared_ptr<Platform::Audio> audio, const TapConfig& config,
                                  float gain) {
    Platform::ProcessTapFailure failure = Platform::ProcessTapFailure::tap;
    const auto tap = audio->createProcessTap(config.processes, config.outputUID, gain, &failure);
    if (!tap) return failure;
    return std::shared_ptr<TapEngine>(new TapEngine(std::move(audio), config, *tap, gain));
}

SerialQueue& TapEngine::buildQueue() {
    static SerialQueue queue(QStringLiteral("com.quillmar.mixer.build"));
    return queue;
}

SerialQueue& TapEngine::teardownQueue() {
    static SerialQueue queue(QStringLiteral("com.quillmar.mixer.teardown"));
    return queue;
}

void TapEngine::setGain(float gain) {
    if (!std::isfinite(gain) || m_stopped.load()) return;
    m_gain.store(gain);
    m_audio->setProcessTapGain(m_tap, gain);
}

void TapEngine::stop() {
    if (m_stopped.exchange(true)) return;
    m_audio->destroyProcessTap(m_tap);
}

void TapEngine::retire() {
    teardownQueue().async([self = shared_from_this()] { self->stop(); });
}

}  // namespace quillmar
