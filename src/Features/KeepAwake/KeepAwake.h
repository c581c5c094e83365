#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

namespace quillmar {

/// Keeps the machine from idle sleep by holding one power assertion, for a
/// number of minutes or until turned off.
class KeepAwake : public QObject {
    Q_OBJECT
public:
    /// How long a session lasts.
    struct Duration {
        std::optional<int> minutes;  ///< none: until turned off
        static Duration forMinutes(int m) { return Duration{m}; }
        static Duration indefinitely() { return Duration{}; }
        bool operator==(const Duration&) const = default;
    };

    KeepAwake();
    ~KeepAwake() override;

    bool isActive() const { return m_isActive; }
    const std::optional<QDateTime>& endsAt() const { return m_endsAt; }
    /// Seconds left of a timed session, refreshed every second; 0 otherwise.
    double remaining() const { return m_remaining; }
    uint32_t assertionID() const { return m_assertionID; }

    /// Starts (or restarts) a session the user asked for.
    void start(Duration duration);
    /// The user's stop: ends the session; with none active, only releases a left-over assertion.
    void stop();
    /// Stops an active session, otherwise starts one for the preferred click duration.
    void toggle();
    /// Tears the session down.
    void end();
    /// Takes a fresh assertion of the type the display preference asks for,
    /// replacing the one held; false (and the old one kept) when refused.
    bool createAssertion();

    /// The clock, replaceable in tests.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    /// Whether the display is kept awake too ("keepAwake.display").
    std::function<bool()> keepDisplayAwake;
    /// The preferred click duration in minutes.
    std::function<int()> clickMinutes;

Q_SIGNALS:
    void changed();

private:
    void startTicking();
    void updateRemaining();

    bool m_isActive = false;
    std::optional<QDateTime> m_endsAt;
    double m_remaining = 0;
    uint32_t m_assertionID = 0;
    QTimer m_tick;
};

}  // namespace quillmar
