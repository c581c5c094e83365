#pragma once

#include "Core/DefaultsStore.h"
#include "Core/Setting.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace quillmar {

/// Every setting of the system monitor, under keys beginning with "monitor.".
/// Values are read once at creation and written through on every assignment.
/// The alerts' master switch is not here: it is `Preferences::monitorAlerts`.
class MonitorPreferences {
public:
    /// Sampling periods offered to the user, in seconds.
    static const std::vector<double>& intervals();
    /// Alert quiet periods offered to the user, in minutes.
    static const std::vector<int>& cooldowns();
    /// Raw values of the metrics the menu-bar level bars can show, in order.
    static const QStringList& barMetrics();
    /// Raw values of the fan modes, in order.
    static const QStringList& fanModes();
    /// Raw values of the sensor groups a temperature readout can follow.
    static const QStringList& sensorGroups();
    /// "fahrenheit" where the locale measures in US units, else "celsius".
    static QString localeTemperatureUnit();

    explicit MonitorPreferences(DefaultsStore& defaults);
    static MonitorPreferences& shared();

    DefaultsStore& defaults;

    Setting<double> sampleInterval;
    /// "celsius" or "fahrenheit"; any other stored text reads as "celsius".
    Setting<QString> temperatureUnit;
    Setting<bool> menuBarGPU;
    Setting<bool> menuBarTemperature;
    /// One of `sensorGroups()`; unknown text reads as "cpu".
    Setting<QString> menuBarTemperatureSource;
    Setting<bool> menuBarFans;
    Setting<bool> menuBarBatteryTime;
    /// Raw values of `barMetrics()`; unknown names are dropped, order and repeats kept.
    Setting<QStringList> menuBarBars;
    Setting<double> barElevated;
    Setting<double> barCritical;
    Setting<bool> alertCPU;
    Setting<double> alertCPUThreshold;
    Setting<bool> alertCPUTemperature;
    Setting<double> alertCPUTemperatureThreshold;
    Setting<bool> alertBatteryTemperature;
    Setting<double> alertBatteryTemperatureThreshold;
    Setting<bool> alertMemory;
    Setting<bool> alertDisk;
    Setting<double> alertDiskThreshold;
    Setting<bool> alertBattery;
    Setting<double> alertBatteryThreshold;
    Setting<bool> alertAccessories;
    Setting<int> alertCooldownMinutes;
    /// One of `fanModes()`; unknown text reads as "automatic".
    Setting<QString> fanMode;
    Setting<int> fanLevel;
    /// The fan curve as JSON data; empty when none is stored. It is only read
    /// here, so stored data that a reader cannot decode stays as it is.
    Setting<QByteArray> fanCurve;
    Setting<bool> fanResumeAfterWake;
    /// The fan service's socket.
    Setting<QString> fanServiceSocket;
    Setting<bool> showUSBDevices;
    /// The speed test's measuring program; empty means the one installed
    /// beside the application.
    Setting<QString> speedTestTool;
    /// The server the measuring program talks to (an http or https URL).
    Setting<QString> speedTestServer;

    /// The measuring program that a speed test runs.
    QString resolvedSpeedTestTool() const;
    /// The host part of the configured server, for texts ("speed.example.net").
    QString speedTestServerName() const;

    /// Whether any monitor-specific menu-bar readout is switched on.
    bool hasMenuBarReadout() const;
};

}  // namespace quillmar
