#include "Features/Monitor/MonitorPreferences.h"

#include "Features/Monitor/Fans/FanConfiguration.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <QLocale>
#include <algorithm>
#include <memory>

namespace quillmar {

namespace {

const QString celsius = QStringLiteral("celsius");
const QString fahrenheit = QStringLiteral("fahrenheit");

Setting<QString>::Clamp oneOf(const QStringList& allowed, QString fallback) {
    return [allowed, fallback](QString value) { return allowed.contains(value) ? value : fallback; };
}

}  // namespace

const std::vector<double>& MonitorPreferences::intervals() {
    static const std::vector<double> s{1, 2, 3, 5, 10};
    return s;
}

const std::vector<int>& MonitorPreferences::cooldowns() {
    static const std::vector<int> s{2, 5, 15, 30, 60};
    return s;
}

const QStringList& MonitorPreferences::barMetrics() {
    static const QStringList s{QStringLiteral("cpu"), QStringLiteral("gpu"), QStringLiteral("memory"),
                               QStringLiteral("disk")};
    return s;
}

const QStringList& MonitorPreferences::fanModes() {
    static const QStringList s{QStringLiteral("automatic"), QStringLiteral("manual"),
                               QStringLiteral("curve")};
    return s;
}

const QStringList& MonitorPreferences::sensorGroups() {
    static const QStringList s{QStringLiteral("cpu"), QStringLiteral("gpu"), QStringLiteral("soc"),
                               QStringLiteral("ssd"), QStringLiteral("battery")};
    return s;
}

QString MonitorPreferences::localeTemperatureUnit() {
    return QLocale().measurementSystem() == QLocale::ImperialUSSystem ? fahrenheit : celsius;
}

MonitorPreferences::MonitorPreferences(DefaultsStore& store)
    : defaults(store),
      sampleInterval(store, QStringLiteral("monitor.sampleInterval"), 2.0,
                     [](double v) { return std::clamp(v, 1.0, 10.0); }),
      temperatureUnit(store, QStringLiteral("monitor.temperatureUnit"), localeTemperatureUnit(),
                      [](QString v) { return v == fahrenheit ? v : celsius; }),
      menuBarGPU(store, QStringLiteral("monitor.menuBar.gpu"), false),
      menuBarTemperature(store, QStringLiteral("monitor.menuBar.temperature"), false),
      menuBarTemperatureSource(store, QStringLiteral("monitor.menuBar.temperatureSource"),
                               QStringLiteral("cpu"), oneOf(sensorGroups(), QStringLiteral("cpu"))),
      menuBarFans(store, QStringLiteral("monitor.menuBar.fans"), false),
      menuBarBatteryTime(store, QStringLiteral("monitor.menuBar.batteryTime"), false),
      menuBarBars(store, QStringLiteral("monitor.menuBar.bars"), QStringList{},
                  [](QStringList bars) {
                      bars.removeIf([](const QString& bar) { return !barMetrics().contains(bar); });
                      return bars;
                  }),
      barElevated(store, QStringLiteral("monitor.menuBar.barElevated"), 0.7, {},
                  SettingRange::within(0.5, 0.95)),
      barCritical(store, QStringLiteral("monitor.menuBar.barCritical"), 0.9, {},
                  SettingRange::within(0.6, 1.0)),
      alertCPU(store, QStringLiteral("monitor.alert.cpu"), true),
      alertCPUThreshold(store, QStringLiteral("monitor.alert.cpuThreshold"), 0.9, {},
                        SettingRange::within(0.5, 1.0)),
      alertCPUTemperature(store, QStringLiteral("monitor.alert.cpuTemperature"), true),
      alertCPUTemperatureThreshold(store, QStringLiteral("monitor.alert.cpuTemperatureThreshold"), 90.0, {},
                                   SettingRange::within(70.0, 105.0)),
      alertBatteryTemperature(store, QStringLiteral("monitor.alert.batteryTemperature"), true),
      alertBatteryTemperatureThreshold(store, QStringLiteral("monitor.alert.batteryTemperatureThreshold"),
                                       40.0, {}, SettingRange::within(30.0, 50.0)),
      alertMemory(store, QStringLiteral("monitor.alert.memory"), true),
      alertDisk(store, QStringLiteral("monitor.alert.disk"), true),
      alertDiskThreshold(store, QStringLiteral("monitor.alert.diskThreshold"), 0.1, {},
                         SettingRange::within(0.05, 0.3)),
      alertBattery(store, QStringLiteral("monitor.alert.battery"), true),
      alertBatteryThreshold(store, QStringLiteral("monitor.alert.batteryThreshold"), 0.15, {},
                            SettingRange::within(0.05, 0.5)),
      alertAccessories(store, QStringLiteral("monitor.alert.accessories"), true),
      alertCooldownMinutes(store, QStringLiteral("monitor.alert.cooldownMinutes"), 15, {},
                           SettingRange::oneOf(cooldowns())),
      fanMode(store, QStringLiteral("monitor.fan.mode"), QStringLiteral("automatic"),
              oneOf(fanModes(), QStringLiteral("automatic"))),
      fanLevel(store, QStringLiteral("monitor.fan.level"), 50, {}, SettingRange::within(0, 100)),
      fanCurve(store, QStringLiteral("monitor.fan.curve"), QByteArray()),
      fanResumeAfterWake(store, QStringLiteral("monitor.fan.resumeAfterWake"), false),
      fanServiceSocket(store, QStringLiteral("monitor.fan.serviceSocket"),
                       QStringLiteral("/run/quillmar-fanhelper/socket")),
      showUSBDevices(store, QStringLiteral("monitor.devices.showUSB"), true),
      speedTestTool(store, QStringLiteral("monitor.speedTest.tool"), QString()),
      speedTestServer(store, QStringLiteral("monitor.speedTest.server"),
                      QStringLiteral("https://speed.cloudflare.com")) {
    // A stored curve that does not read would quietly drive the fans by the
    // default curve: it is kept, and the user told. Empty data is the default
    // itself ("no curve of yours", as an older restore wrote it), not damage.
    if (store.contains(fanCurve.key())) {
        const auto stored = store.data(fanCurve.key());
        std::optional<FanCurve> curve;
        if (stored) curve = stored->isEmpty() ? FanCurve::defaultCurve() : FanCurve::decode(*stored);
        if (!curve || !curve->isValid())
            store.setAside(fanCurve.key(), fanCurve.key() + QStringLiteral(".unreadable"),
                           QStringLiteral("fan curve"), QStringLiteral("your fan curve in it is damaged"),
                           QStringLiteral("The fans follow the default curve until you set yours again."));
    }
}

QString MonitorPreferences::resolvedSpeedTestTool() const {
    const QString tool = speedTestTool.get().trimmed();
    if (!tool.isEmpty()) return tool;
    const QString dir = QCoreApplication::applicationDirPath();
    return (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("quillmar-networkquality");
}

QString MonitorPreferences::speedTestServerName() const {
    const QUrl url(speedTestServer.get().trimmed());
    return url.host().isEmpty() ? speedTestServer.get().trimmed() : url.host();
}

MonitorPreferences& MonitorPreferences::shared() {
    // One instance per standard store, so that a store swapped in (tests) is followed.
    static std::unique_ptr<MonitorPreferences> instance;
    static QPointer<DefaultsStore>
        over;  // cleared when the store goes, so a new one at the same address is seen
    DefaultsStore& standard = DefaultsStore::standard();
    if (!instance || !over || over != &standard) {
        instance = std::make_unique<MonitorPreferences>(standard);
        over = &standard;
    }
    return *instance;
}

bool MonitorPreferences::hasMenuBarReadout() const {
    return menuBarGPU.get() || menuBarTemperature.get() || menuBarFans.get() || menuBarBatteryTime.get() ||
           !menuBarBars.get().isEmpty();
}

}  // namespace quillmar
