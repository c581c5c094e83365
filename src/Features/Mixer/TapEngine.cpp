#include "Features/Mixer/TapEngine.h"

#include "Core/SerialQueue.h"
#include "Features/Mixer/TapRenderer.h"

#include <cmath>

namespace quillmar {

TapEngine::TapEngine(std::shared_ptr<Platform::Audio> audio, TapConfig config, uint32_t tap, float gain,
                     std::shared_ptr<TapRenderer> renderer, bool hasIO, std::function<void()> onResumeFailure,
                     Platform::TapStreamFormat format, std::optional<int> formatListener)
    : m_audio(std::move(audio)),
      m_config(std::move(config)),
      m_tap(tap),
      m_gain(gain),
      m_renderer(std::move(renderer)),
      m_hasIO(hasIO),
      m_onResumeFailure(std::move(onResumeFailure)),
      m_format(std::move(format)),
      m_formatListener(formatListener) {}

TapEngine::Result TapEngine::make(std::shared_ptr<Platform::Audio> audio, const TapConfig& config, float gain,
                                  std::function<void()> onResumeFailure,
                                  std::function<void()> onFormatChange) {
    Platform::ProcessTapFailure failure = Platform::ProcessTapFailure::tap;
    const auto tap = audio->createProcessTap(config.processes, config.outputUID, gain, &failure);
    if (!tap) return failure;
    // Where the system runs IO cycles of ours, their format shapes the renderer.
    const std::optional<Platform::TapStreamFormat> format = audio->processTapFormat(*tap);
    if (format && (format->sampleRate <= 0 || !std::isfinite(format->sampleRate) || format->tapChannels < 1 ||
                   format->tapChannels > 8 || format->outputStreams.empty())) {
        audio->destroyProcessTap(*tap);
        return Platform::ProcessTapFailure::format;
    }
    const double rate = format ? format->sampleRate : kSampleRate;
    auto renderer = std::make_shared<TapRenderer>(format ? format->tapChannels : 2, true, rate, gain);
    std::optional<int> listener;
    if (format) {
        listener = audio->addListener(Platform::AudioProperty::tapFormat, *tap, [renderer, onFormatChange] {
            // Silence from the next cycle until the owner resumes or replaces the engine.
            renderer->suspend();
            if (onFormatChange) onFormatChange();
        });
        if (!listener) {
            audio->destroyProcessTap(*tap);
            return Platform::ProcessTapFailure::listeners;
        }
    }
    // The IO callback holds the renderer, which outlives every cycle the system
    // still runs; its buffer lists are made here so the cycle allocates nothing.
    const bool hasIO = audio->setProcessTapIO(
        *tap, [renderer, inputs = std::vector<AudioBufferRef>(1), outputs = std::vector<AudioBufferRef>(1)](
                  float* input, float* output, int frames, int channels) mutable {
            const uint32_t bytes = uint32_t(frames) * uint32_t(channels) * sizeof(float);
            inputs[0] = AudioBufferRef{channels, bytes, input};
            outputs[0] = AudioBufferRef{channels, bytes, output};
            renderer->render(inputs, outputs);
        });
    return std::shared_ptr<TapEngine>(new TapEngine(std::move(audio), config, *tap, gain, std::move(renderer),
                                                    hasIO, std::move(onResumeFailure),
                                                    format.value_or(Platform::TapStreamFormat{}), listener));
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
    m_renderer->setGain(gain);
    m_audio->setProcessTapGain(m_tap, gain);
}

bool TapEngine::isIdle() const {
    std::lock_guard lock(m_ioLock);
    return !m_ioRunning && !m_ioStopped;
}

bool TapEngine::formatUnchanged() const {
    if (!m_formatListener) return true;
    return m_audio->processTapFormat(m_tap) == m_format;
}

bool TapEngine::isRunning() const {
    std::lock_guard lock(m_ioLock);
    return m_ioRunning;
}

void TapEngine::checkActivity(double now) {
    // The reads happen outside the lock; every decision inside it.
    bool active = false;
    for (uint32_t process : m_config.processes) {
        if (process != 0 && m_audio->processIsRunningOutput(process).value_or(false)) active = true;
    }
    bool resumeFailed = false;
    {
        std::lock_guard lock(m_ioLock);
        if (m_ioStopped) return;
        if (active) {
            m_silentSince.reset();
            if (!m_ioRunning) {
                // The limiter starts afresh after the gap.
                m_renderer->resume(sampleRate());
                if (m_audio->setProcessTapRunning(m_tap, true))
                    m_ioRunning = true;
                else
                    resumeFailed = true;
            }
        } else {
            if (!m_silentSince) m_silentSince = now;
            if (m_ioRunning && now - *m_silentSince >= kIdleAfter) {
                m_audio->setProcessTapRunning(m_tap, false);
                m_ioRunning = false;
            }
        }
    }
    if (resumeFailed && m_onResumeFailure) m_onResumeFailure();
}

void TapEngine::stop() {
    if (m_stopped.exchange(true)) return;
    {
        std::lock_guard lock(m_ioLock);
        m_ioStopped = true;
        m_ioRunning = false;
    }
    if (m_formatListener) m_audio->removeListener(*m_formatListener);
    m_audio->destroyProcessTap(m_tap);
}

void TapEngine::retire() {
    teardownQueue().async([self = shared_from_this()] { self->stop(); });
}

}  // namespace quillmar
