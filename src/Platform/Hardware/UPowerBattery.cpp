#include "Platform/Hardware/UPowerBattery.h"

#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>

#include <cmath>
#include <map>

namespace quillmar::Platform {

namespace {
const QString kUPowerService = QStringLiteral("org.freedesktop.UPower");
constexpr uint kUPowerBatteryType = 2;
constexpr uint kUPowerDischarging = 2;
constexpr int kUPowerTimeoutMs = 1000;

std::optional<QVariantMap> upowerProperties(const QDBusConnection& bus, const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kUPowerService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << QStringLiteral("org.freedesktop.UPower.Device");
    QDBusReply<QVariantMap> reply = bus.call(call, QDBus::Block, kUPowerTimeoutMs);
    if (!reply.isValid()) return std::nullopt;
    return reply.value();
}

std::optional<int64_t> scaled(const QVariantMap& p, const char* key, double factor) {
    bool ok = false;
    const double v = p.value(QString::fromLatin1(key)).toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0) return std::nullopt;
    return int64_t(std::llround(v * factor));
}
}  // namespace

std::optional<SmartBatteryProperties> UPowerBattery::read(const QDBusConnection& bus) {
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage list =
        QDBusMessage::createMethodCall(kUPowerService, QStringLiteral("/org/freedesktop/UPower"),
                                       kUPowerService, QStringLiteral("EnumerateDevices"));
    QDBusReply<QList<QDBusObjectPath>> devices = bus.call(list, QDBus::Block, kUPowerTimeoutMs);
    if (!devices.isValid()) return std::nullopt;
    for (const QDBusObjectPath& device : devices.value()) {
        const auto p = upowerProperties(bus, device.path());
        if (!p || p->value(QStringLiteral("Type")).toUInt() != kUPowerBatteryType ||
            !p->value(QStringLiteral("PowerSupply")).toBool())
            continue;
        SmartBatteryProperties b;
        if (const int cycles = p->value(QStringLiteral("ChargeCycles"), -1).toInt(); cycles > 0)
            b.cycleCount = cycles;
        b.designCapacity = scaled(*p, "EnergyFullDesign", 1e6);
        b.fullChargeCapacity = scaled(*p, "EnergyFull", 1e6);
        b.voltage = scaled(*p, "Voltage", 1e3);
        if (const auto watts = scaled(*p, "EnergyRate", 1e6); watts && b.voltage) {
            // W / V = A; in milliamperes.
            int64_t milliamps = std::llround(double(*watts) / double(*b.voltage));
            if (p->value(QStringLiteral("State")).toUInt() == kUPowerDischarging) milliamps = -milliamps;
            b.amperage = milliamps;
        }
        b.temperature = scaled(*p, "Temperature", 100);
        return b;
    }
    return std::nullopt;
}

std::vector<AccessoryBattery> UPowerBattery::accessories(const QDBusConnection& bus) {
    std::vector<AccessoryBattery> list;
    if (!bus.isConnected()) return list;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kUPowerService, QStringLiteral("/org/freedesktop/UPower"),
                                       kUPowerService, QStringLiteral("EnumerateDevices"));
    QDBusReply<QList<QDBusObjectPath>> devices = bus.call(call, QDBus::Block, kUPowerTimeoutMs);
    if (!devices.isValid()) return list;
    // The daemon's device kinds, in the words the peripheral reader knows.
    static const std::map<uint, const char*> kinds = {
        {5, "mouse"},    {6, "keyboard"}, {12, "gamepad"},    {14, "trackpad"},
        {17, "headset"}, {18, "speaker"}, {19, "headphones"},
    };
    for (const QDBusObjectPath& device : devices.value()) {
        const auto p = upowerProperties(bus, device.path());
        if (!p || p->value(QStringLiteral("PowerSupply")).toBool()) continue;
        const uint type = p->value(QStringLiteral("Type")).toUInt();
        if (type <= 4) continue;  // unknown, line power, the machine's batteries, UPS, display
        if (p->contains(QStringLiteral("IsPresent")) && !p->value(QStringLiteral("IsPresent")).toBool())
            continue;
        AccessoryBattery a;
        a.name = p->value(QStringLiteral("Model")).toString().trimmed();
        a.serial = p->value(QStringLiteral("Serial")).toString().trimmed();
        bool ok = false;
        const double percent = p->value(QStringLiteral("Percentage")).toDouble(&ok);
        // A device that reports only coarse levels gives 0 here: no figure.
        if (ok && percent > 0 && percent <= 100) a.percent = percent;
        if (const auto kind = kinds.find(type); kind != kinds.end())
            a.type = QString::fromLatin1(kind->second);
        list.push_back(a);
    }
    return list;
}

SmartBatteryProperties UPowerBattery::merged(SmartBatteryProperties primary,
                                             const SmartBatteryProperties& fallback) {
    auto fill = [](auto& into, const auto& from) {
        if (!into) into = from;
    };
    fill(primary.cycleCount, fallback.cycleCount);
    // Capacities go together: a ratio of two sources could mix energy and charge.
    if (!primary.designCapacity || !(primary.fullChargeCapacity || primary.nominalChargeCapacity)) {
        primary.designCapacity = fallback.designCapacity;
        primary.nominalChargeCapacity = fallback.nominalChargeCapacity;
        primary.fullChargeCapacity = fallback.fullChargeCapacity;
    }
    fill(primary.voltage, fallback.voltage);
    fill(primary.amperage, fallback.amperage);
    fill(primary.temperature, fallback.temperature);
    fill(primary.adapterWatts, fallback.adapterWatts);
    fill(primary.adapterName, fallback.adapterName);
    fill(primary.condition, fallback.condition);
    return primary;
}

}  // namespace quillmar::Platform
