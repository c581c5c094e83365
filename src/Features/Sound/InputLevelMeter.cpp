#include "Features/Sound/InputLevelMeter.h"

#include "Base/MonotonicClock.h"
#include "Platform/Platform.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quillmar {

InputLevelMeter::InputLevelMeter(std::shared_ptr<Platform::Audio> audio, QObject* parent)
    : QObject(parent), m_audio(std::move(audio)), m_uptime(processUptime) {
    m_timer.setInterval(kIntervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &InputLevelMeter::sample);
}

InputLevelMeter::~InputLevelMeter() {
    if (m_tap) closeOnQueue(std::move(m_tap));
    m_queue.drain();
}

std::shared_ptr<Platform::Audio> InputLevelMeter::audio() const {
    return m_audio ? m_audio : Platform::services().audio;
}

void InputLevelMeter::start() {
    m_wanted = true;
    if (m_permission == Permission::authorized) begin();
}

void InputLevelMeter::startIfAllowed() {
    if (m_permission == Permission::authorized) start();
}

void InputLevelMeter::begin() {
    if (!m_wanted || m_tap || m_isRunning) return;
    m_isRunning = true;
    const int generation = ++m_generation;
    Q_EMIT changed();
    m_queue.async<std::shared_ptr<Tap>>(
        [audio = audio()]() -> std::shared_ptr<Tap> {
            auto tap = std::make_shared<Tap>();
            tap->audio = audio;
            tap->holder = std::make_shared<Platform::PeakHolder>();
            const uint32_t device = audio->defaultInputDevice();
            if (device != 0) tap->meter = audio->openInputMeter(device, tap->holder);
            return tap->meter ? tap : nullptr;
        },
        this,
        [this, generation](std::shared_ptr<Tap> tap) {
            if (generation != m_generation || !m_wanted) {
                // Made for a meter that has been stopped since.
                if (tap) closeOnQueue(std::move(tap));
                return;
            }
            m_tap = std::move(tap);
            m_isUnavailable = !m_tap;
            m_timer.start();
            Q_EMIT changed();
        });
}

void InputLevelMeter::closeOnQueue(std::shared_ptr<Tap> tap) {
    m_queue.async([tap = std::move(tap)]() mutable { tap->meter.reset(); });
}

void InputLevelMeter::stop() {
    m_wanted = false;
    ++m_generation;
    m_timer.stop();
    if (m_tap) closeOnQueue(std::move(m_tap));
    m_tap.reset();
    const bool changes = m_isRunning || m_level != 0 || m_peakHold != 0;
    m_isRunning = false;
    m_level = 0;
    m_peakHold = 0;
    if (changes) Q_EMIT changed();
}

double InputLevelMeter::target(float peak) {
    const double t = peak > 0 ? (20.0 * std::log10(double(peak)) + 60.0) / 60.0 : -1.0;
    return std::clamp(t, 0.0, 1.0);
}

void InputLevelMeter::sample() {
    if (!m_tap) return;
    const double t = target(m_tap->holder->take());
    const double level = t > m_level ? t : kDecay * m_level + (1 - kDecay) * t;
    double peak = m_peakHold;
    const double now = m_uptime();
    if (peak <= t) {
        peak = t;
        m_holdUntil = now + kHold;
    } else if (now > m_holdUntil) {
        peak = std::max(peak - kFall, level);
    }
    if (level == m_level && peak == m_peakHold) return;
    m_level = level;
    m_peakHold = peak;
    Q_EMIT changed();
}

}  // namespace quillmar
