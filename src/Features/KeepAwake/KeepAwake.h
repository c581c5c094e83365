#pragma once

#include "Features/KeepAwake/KeepAwakeAutomation.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

/// Keeps the machine from idle sleep by holding one power assertion, for a
/// number of minutes, until turned off, or for as long as the rules ask.
class KeepAwake : public QObject {
    Q_OBJECT
public:
    /// How long a session lasts.
    struct Duration {
        std::optional<int> minutes;  ///< none: until turned off
        static Duration forMinutes(int m) { return Duration{m}; }
        static Duration indefinitely() { return Duration{}; }
        bool operator==(const Duration&) const = default;
        /// 15, 30, 60, 120 and 300 minutes, then until turned off.
        static const std::vector<Duration>& presets();
        /// "15 minutes", "1 hour", "2 hours", "Until turned off".
        QString title() const;
        /// "m15", or "forever".
        QString id() const;
    };

    /// Why a session is on: the user, or the rules (with their reason phrase).
    struct Origin {
        enum class Kind { manual, rules };
        Kind kind = Kind::manual;
        QString reason;
        bool operator==(const Origin&) const = default;
        static Origin manual() { return {}; }
        static Origin rules(QString r) { return {Kind::rules, std::move(r)}; }
    };

    KeepAwake();
    ~KeepAwake() override;

    bool isActive() const { return m_isActive; }
    const std::optional<QDateTime>& endsAt() const { return m_endsAt; }
    /// Seconds left of a timed session, refreshed every second; 0 otherwise.
    double remaining() const { return m_remaining; }
    const std::optional<Origin>& origin() const { return m_origin; }
    uint32_t assertionID() const { return m_assertionID; }
    /// "Off"; the time left followed by " left"; the rules' reason; or "On".
    QString statusText() const;
    /// The explanatory line of the settings page; empty when off.
    QString reason() const;

    /// Starts (or restarts) a session the user asked for.
    void start(Duration duration);
    /// The user's stop: ends the session and tells the automation.
    void stop();
    /// Stops an active session, otherwise starts one for the preferred click duration.
    void toggle();
    /// Starts a session for the rules, or updates the reason of a rules session;
    /// a manual session is left as it is.
    void startAutomatic(const QString& reason);
    /// Tears the session down without telling the automation.
    void end();
    /// Takes a fresh assertion of the type the display preference asks for (the display's
    /// where the display cannot be let sleep here), replacing the one held; false (and the old
    /// one kept) when refused, with what refused and why in `why` when given.
    bool createAssertion(QString* why = nullptr);
    /// Why keeping awake here keeps the display on too, whatever the preference: every way
    /// this desktop offers holds the display. Empty where one lets it sleep, or none works.
    static QString displayStaysOnReason();

    /// Set by the automation while it runs.
    void setAutomation(KeepAwakeAutomation* automation);
    KeepAwakeAutomation* automation() const { return m_automation.data(); }

    /// The clock, replaceable in tests.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    /// Whether the display is kept awake too ("keepAwake.display").
    std::function<bool()> keepDisplayAwake;
    /// The preferred click duration in minutes.
    std::function<int()> clickMinutes;

    /// Refreshes the remaining time now (the tick does it every second).
    void updateRemaining();

Q_SIGNALS:
    void changed();

private:
    void startTicking();

    bool m_isActive = false;
    std::optional<QDateTime> m_endsAt;
    double m_remaining = 0;
    std::optional<Origin> m_origin;
    uint32_t m_assertionID = 0;
    QTimer m_tick;
    QPointer<KeepAwakeAutomation> m_automation;
};

}  // namespace quillmar
