#pragma once

#include "Features/Monitor/Hardware/Peripherals.h"
#include "Features/Monitor/Hardware/Sensors.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/SystemMonitor.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quillmar {

class MonitorPreferences;

/// Posts a notification when the machine needs attention: a processor busy for
/// two minutes, a hot processor or warm battery, critical memory pressure, an
/// almost full startup disk, a low battery while unplugged, or a low accessory. One quiet period, shared by
/// all rules, keeps a rule from repeating itself.
///
/// While enabled it holds the monitor's "alerts" claim, an extras claim in the
/// background cadence for the sensors and accessories its rules need, and checks
/// every rule every 10 seconds.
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

    /// Accessories reported low that have not climbed back to 25 % since.
    struct AccessoryBatteryWatch {
        std::set<QString> disarmed;
        bool operator==(const AccessoryBatteryWatch&) const = default;
        /// The peripherals that have just become low (20 % or less), in list order.
        std::vector<Peripheral> update(const std::vector<Peripheral>& peripherals);
    };

    /// What one check reads from the monitor and the extras sampler.
    struct Readings {
        double cpu = 0;
        std::optional<double> sampledAt;
        double memoryPressure = 0;
        int64_t diskFree = 0;
        int64_t diskTotal = 0;
        std::optional<SystemMonitor::Battery> battery;
        /// Hottest sensor of each group and when it was last really read (uptime seconds).
        std::map<SensorGroup, TemperatureValue> temperatures;
        std::map<SensorGroup, double> temperatureReadAt;
        bool peripheralsLoaded = false;
        std::vector<Peripheral> peripherals;
    };

    static constexpr int checkInterval = 10'000;  // milliseconds

    /// `preferences` defaults to the shared monitor preferences, looked up when first needed.
    explicit MonitorAlerts(SystemMonitor* monitor, MonitorPreferences* preferences = nullptr,
                           QObject* parent = nullptr);
    /// The extras sampler the temperature and accessory rules read and claim;
    /// none means the monitor module's.
    void setExtras(MonitorExtras* extras) { m_extras = extras; }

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
    const SustainedGate& cpuTemperatureGate() const { return m_cpuTemperatureGate; }
    const AccessoryBatteryWatch& accessories() const { return m_accessories; }

    /// The temperature in the unit ("celsius" or "fahrenheit"), whole degrees
    /// rounded half away from zero: "22°C", "212°F".
    static QString formatTemperature(double celsius, const QString& unit);
    /// A byte count in decimal units as file sizes are shown: "40 GB", "1.5 MB", "512 bytes".
    static QString formatBytes(int64_t bytes);

private:
    void fire(const QString& rule, const QString& title, const QString& body);

    QPointer<SystemMonitor> m_monitor;
    MonitorPreferences& preferences();
    MonitorExtras& extras();

    MonitorPreferences* m_preferences;
    QTimer m_timer;
    bool m_enabled = false;
    std::map<QString, QDateTime> m_lastFired;
    SustainedGate m_cpuGate;
    SustainedGate m_batteryTemperatureGate;
    SustainedGate m_cpuTemperatureGate;
    AccessoryBatteryWatch m_accessories;
    QPointer<MonitorExtras> m_extras;
    std::function<QDateTime()> m_now;
};

}  // namespace quillmar
