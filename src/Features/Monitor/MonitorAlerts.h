#pragma once

#include "Features/Monitor/SystemMonitor.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

namespace quillmar {

class MonitorPreferences;

/// Posts a notification when the machine needs attention: a processor busy for
/// two minutes, a warm battery, critical memory pressure, an almost full startup
/// disk, or a low battery while unplugged. One quiet period, shared by all rules,
/// keeps a rule from repeating itself.
///
/// While enabled it holds the monitor's "alerts" claim and checks every rule
/// every 10 seconds.
class MonitorAlerts : public QObject {
    Q_OBJECT
public:
    /// How long a condition has held, in the readings' own time stamps (uptime seconds).
    struct SustainedGate {
        std::optional<double> since;
        std::optional<double> lastRead;
        bool operator==(const SustainedGate&) const = default;

        /// Takes one reading into account; the held duration, or none while the
        /// condition does not hold. A reading no newer than the last changes nothing.
        std::optional<double> step(std::optional<double> value, double threshold, std::optional<double> at);
        void reset() { *this = {}; }
    };

    /// What one check reads from the monitor.
    struct Readings {
        double cpu = 0;
        std::optional<double> sampledAt;
        double memoryPressure = 0;
        int64_t diskFree = 0;
        int64_t diskTotal = 0;
        std::optional<SystemMonitor::Battery> battery;
    };

    static constexpr int checkInterval = 10'000;  // milliseconds

    /// `preferences` defaults to the shared monitor preferences, looked up when first needed.
    explicit MonitorAlerts(SystemMonitor* monitor, MonitorPreferences* preferences = nullptr,
                           QObject* parent = nullptr);

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    /// Brings the claims for optional readings up to date; nothing while disabled.
    void refresh();
    const QTimer& timer() const { return m_timer; }

    /// Runs every rule against the monitor's current readings (the timer's work).
    void check();
    /// Runs every rule against `readings`.
    void check(const Readings& readings);

    /// Replaces the wall clock that the quiet period is measured with.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    const SustainedGate& cpuGate() const { return m_cpuGate; }
    const SustainedGate& batteryTemperatureGate() const { return m_batteryTemperatureGate; }

    /// The temperature in the unit ("celsius" or "fahrenheit"), whole degrees
    /// rounded half away from zero: "22°C", "212°F".
    static QString formatTemperature(double celsius, const QString& unit);
    /// A byte count in decimal units as file sizes are shown: "40 GB", "1.5 MB", "512 bytes".
    static QString formatBytes(int64_t bytes);

private:
    void fire(const QString& rule, const QString& title, const QString& body);

    QPointer<SystemMonitor> m_monitor;
    MonitorPreferences& preferences();

    MonitorPreferences* m_preferences;
    QTimer m_timer;
    bool m_enabled = false;
    std::map<QString, QDateTime> m_lastFired;
    SustainedGate m_cpuGate;
    SustainedGate m_batteryTemperatureGate;
    std::function<QDateTime()> m_now;
};

}  // namespace quillmar
