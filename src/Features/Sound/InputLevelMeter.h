#pragma once

#include "Base/SerialQueue.h"
#include "Platform/Audio/Audio.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace quillmar {

/// How loud the default input is right now: a level 0...1 on a 60 dB scale that
/// rises at once and falls smoothly, and a peak mark held for a second.
///
/// Measures the device that is the default input when it begins. Lives on the
/// main thread; the measurement is opened and closed on the audio queue, and a
/// 30 Hz timer turns the peaks into the published values.
class InputLevelMeter : public QObject {
    Q_OBJECT
public:
    /// Whether the microphone may be recorded. This desktop asks no per-app
    /// permission, so the status is authorised wherever the sound server answers.
    enum class Permission { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

    static constexpr int kIntervalMs = 1000 / 30;
    static constexpr double kHold = 1.0;
    static constexpr double kFall = 0.02;
    static constexpr double kDecay = 0.86;

    /// `audio` defaults to the active platform's facility.
    explicit InputLevelMeter(std::shared_ptr<Platform::Audio> audio = nullptr, QObject* parent = nullptr);
    ~InputLevelMeter() override;

    double level() const { return m_level; }
    double peakHold() const { return m_peakHold; }
    Permission permission() const { return m_permission; }
    bool isRunning() const { return m_isRunning; }
    bool isUnavailable() const { return m_isUnavailable; }
    /// Whether a measurement is open now.
    bool isMeasuring() const { return m_tap != nullptr; }

    /// Asks for the meter and begins when access is granted.
    void start();
    /// Starts only when access is granted already; never asks.
    void startIfAllowed();
    void stop();

    /// The level a peak maps to: 0 dBFS is 1, -60 dBFS and below 0.
    static double target(float peak);
    /// One timer tick (checks drive it by hand).
    void sample();
    void setClock(std::function<double()> uptime) { m_uptime = std::move(uptime); }
    /// Blocks until queued opening and closing has run (checks).
    void drain() { m_queue.drain(); }

Q_SIGNALS:
    void changed();

private:
    struct Tap {
        std::shared_ptr<Platform::Audio> audio;  // outlives the meter it opened
        std::unique_ptr<Platform::InputMeterTap> meter;
        std::shared_ptr<Platform::PeakHolder> holder;
    };

    std::shared_ptr<Platform::Audio> audio() const;
    void begin();
    void closeOnQueue(std::shared_ptr<Tap> tap);

    std::shared_ptr<Platform::Audio> m_audio;
    SerialQueue m_queue{QStringLiteral("com.quillmar.audio.hal")};
    std::function<double()> m_uptime;
    double m_level = 0;
    double m_peakHold = 0;
    Permission m_permission = Permission::authorized;
    bool m_isRunning = false;
    bool m_isUnavailable = false;
    std::shared_ptr<Tap> m_tap;
    QTimer m_timer;
    bool m_wanted = false;
    double m_holdUntil = 0;
    int m_generation = 0;
};

}  // namespace quillmar
