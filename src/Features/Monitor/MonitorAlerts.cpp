#include "Features/Monitor/MonitorAlerts.h"

#include "Features/Monitor/MonitorModule.h"

#include "Core/Format.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Platform/Notifications/Notifications.h"
#include "Platform/Platform.h"

#include <QUuid>
#include <cmath>

namespace quillmar {

namespace {
const QString claimID = QStringLiteral("alerts");
constexpr double cpuHold = 120;
constexpr double temperatureHold = 30;
}  // namespace

std::optional<double> MonitorAlerts::SustainedGate::step(std::optional<double> value, double threshold,
                                                         std::optional<double> at) {
    if (!value || !at) {
        reset();
        return std::nullopt;
    }
    if (lastRead && *at <= *lastRead) {
        if (since) return *lastRead - *since;
        return std::nullopt;
    }
    lastRead = at;
    if (*value >= threshold) {  // false for NaN: a value that is not a number counts as below
        if (!since) {
            since = at;
            return 0.0;
        }
        return *at - *since;
    }
    since.reset();
    return std::nullopt;
}

MonitorAlerts::MonitorAlerts(SystemMonitor* monitor, MonitorPreferences* preferences, QObject* parent)
    : QObject(parent),
      m_monitor(monitor),
      m_preferences(preferences),
      m_now([] { return QDateTime::currentDateTimeUtc(); }) {
    m_timer.setInterval(checkInterval);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&MonitorAlerts::check));
}

MonitorPreferences& MonitorAlerts::preferences() {
    return m_preferences ? *m_preferences : MonitorPreferences::shared();
}

MonitorExtras& MonitorAlerts::extras() { return m_extras ? *m_extras : MonitorModule::shared().extras(); }

std::vector<Peripheral> MonitorAlerts::AccessoryBatteryWatch::update(
    const std::vector<Peripheral>& peripherals) {
    std::vector<Peripheral> low;
    for (const Peripheral& p : peripherals) {
        const auto level = p.lowestLevel();
        if (!level) continue;
        if (disarmed.count(p.id)) {
            if (*level >= 0.25) disarmed.erase(p.id);
            continue;
        }
        if (*level <= 0.2) {
            disarmed.insert(p.id);
            low.push_back(p);
        }
    }
    return low;
}

void MonitorAlerts::setEnabled(bool on) {
    m_enabled = on;
    if (!on) {
        m_timer.stop();
        if (m_monitor) m_monitor->release(claimID);
        extras().release(claimID);
        m_cpuGate.reset();
        m_cpuTemperatureGate.reset();
        m_batteryTemperatureGate.reset();
        return;
    }
    if (!m_timer.isActive()) {
        if (m_monitor) m_monitor->claim(claimID);
        // The answer does not matter: posts made without permission are dropped by the desktop.
        if (auto notifications = Platform::services().notifications) notifications->requestAuthorization({});
        m_timer.start();
    }
    refresh();
}

void MonitorAlerts::refresh() {
    if (!m_enabled) return;
    const MonitorPreferences& prefs = preferences();
    ExtraMetrics metrics;
    if (prefs.alertCPUTemperature.get() || prefs.alertBatteryTemperature.get())
        metrics.insert(ExtraMetric::sensors);
    if (prefs.alertAccessories.get()) metrics.insert(ExtraMetric::peripherals);
    if (metrics.empty())
        extras().release(claimID);
    else
        extras().claim(claimID, metrics, SamplingCadence::background);
}

void MonitorAlerts::check() {
    if (!m_monitor) return;
    Readings readings;
    readings.cpu = m_monitor->cpu();
    readings.sampledAt = m_monitor->sampledAt();
    readings.memoryPressure = m_monitor->memoryPressure();
    readings.diskFree = m_monitor->diskFree();
    readings.diskTotal = m_monitor->diskTotal();
    readings.battery = m_monitor->battery();
    const MonitorExtras& x = extras();
    readings.temperatures = x.temperatures();
    readings.temperatureReadAt = x.temperatureReadAt();
    readings.peripheralsLoaded = x.peripheralsLoaded();
    readings.peripherals = x.peripherals();
    check(readings);
}

void MonitorAlerts::check(const Readings& r) {
    const MonitorPreferences& prefs = preferences();
    const QString unit = prefs.temperatureUnit.get();

    if (prefs.alertCPU.get()) {
        const double threshold = prefs.alertCPUThreshold.get();
        const auto held = m_cpuGate.step(r.cpu, threshold, r.sampledAt);
        if (held && *held >= cpuHold)
            fire(QStringLiteral("cpu"), QStringLiteral("Your computer is working hard"),
                 QStringLiteral("CPU has been above %1 for two minutes.").arg(Format::percent(threshold)));
    }

    const auto reading = [&](SensorGroup group) -> std::pair<std::optional<double>, std::optional<double>> {
        const auto value = r.temperatures.find(group);
        const auto at = r.temperatureReadAt.find(group);
        return {value == r.temperatures.end() ? std::nullopt : std::optional<double>(value->second.hottest),
                at == r.temperatureReadAt.end() ? std::nullopt : std::optional<double>(at->second)};
    };

    if (prefs.alertCPUTemperature.get()) {
        const auto [celsius, at] = reading(SensorGroup::cpu);
        const auto held = m_cpuTemperatureGate.step(celsius, prefs.alertCPUTemperatureThreshold.get(), at);
        if (held && *held >= temperatureHold)
            fire(QStringLiteral("cpuTemperature"), QStringLiteral("Your computer is running hot"),
                 QStringLiteral("The CPU is at %1. Give it some air or close heavy apps.")
                     .arg(formatTemperature(*celsius, unit)));
    }

    if (prefs.alertBatteryTemperature.get() && r.battery) {
        // The battery's sensor group when the extras read one, else the battery's own reading.
        auto [celsius, at] = reading(SensorGroup::battery);
        if (!celsius) celsius = r.battery->temperature;
        if (!at) at = r.sampledAt;
        const auto held =
            m_batteryTemperatureGate.step(celsius, prefs.alertBatteryTemperatureThreshold.get(), at);
        if (held && *held >= temperatureHold)
            fire(QStringLiteral("batteryTemperature"), QStringLiteral("Your battery is warm"),
                 QStringLiteral("It's at %1. Unplug heavy accessories or let it cool down.")
                     .arg(formatTemperature(*celsius, unit)));
    }

    if (prefs.alertMemory.get() && r.memoryPressure >= 1)
        fire(QStringLiteral("memory"), QStringLiteral("Memory is running low"),
             QStringLiteral("Quit apps you aren't using to keep things smooth."));

    if (prefs.alertDisk.get() && r.diskTotal >= 10'000'000'000LL && r.diskFree > 0 &&
        double(r.diskFree) / double(r.diskTotal) < prefs.alertDiskThreshold.get())
        fire(QStringLiteral("disk"), QStringLiteral("Storage is almost full"),
             QStringLiteral("%1 left. Quillmar's Cleaner can help.").arg(formatBytes(r.diskFree)));

    if (prefs.alertBattery.get() && r.battery && !r.battery->isPluggedIn && !r.battery->isCharging &&
        r.battery->level <= prefs.alertBatteryThreshold.get())
        fire(QStringLiteral("battery"), QStringLiteral("Battery is low"),
             QStringLiteral("%1 left. Plug in soon.").arg(Format::percent(r.battery->level)));

    if (prefs.alertAccessories.get() && r.peripheralsLoaded)
        for (const Peripheral& p : m_accessories.update(r.peripherals)) {
            const auto level = p.lowestLevel();
            fire(QStringLiteral("accessory.") + p.id, p.name + QStringLiteral(" battery is low"),
                 (level ? Format::percent(*level) : QString()) + QStringLiteral(" left. Charge it soon."));
        }
}

void MonitorAlerts::fire(const QString& rule, const QString& title, const QString& body) {
    const QDateTime now = m_now();
    // Computed in floating point so that an absurd stored period cannot overflow.
    const double quiet = std::max(0, preferences().alertCooldownMinutes.get()) * 60.0;
    const auto last = m_lastFired.find(rule);
    if (last != m_lastFired.end() && double(last->second.msecsTo(now)) / 1000.0 < quiet) return;
    m_lastFired[rule] = now;

    auto notifications = Platform::services().notifications;
    if (!notifications) return;
    Platform::Notifications::Request request;
    request.identifier =
        QStringLiteral("quillmar.%1.%2").arg(rule, QUuid::createUuid().toString(QUuid::WithoutBraces));
    request.title = title;
    request.body = body;
    request.sound = true;
    notifications->post(request);
}

QString MonitorAlerts::formatBytes(int64_t bytes) {
    return Format::bytes(uint64_t(std::max<int64_t>(bytes, 0)), Format::ByteStyle::file);
}

QString MonitorAlerts::formatTemperature(double celsius, const QString& unit) {
    const bool f = unit == QStringLiteral("fahrenheit");
    const double value = f ? celsius * 9 / 5 + 32 : celsius;
    return QString::number(qint64(std::round(value))) + (f ? QStringLiteral("°F") : QStringLiteral("°C"));
}

}  // namespace quillmar
