#include "Platform/Hardware/HostHardware.h"

#include "Platform/Hardware/BlueZ.h"
#include "Platform/Hardware/KernelFiles.h"
#include "Platform/Hardware/UPowerBattery.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The power supplies: the machine's battery and adapter, the processor packages'
// energy, and the accessories' batteries.

namespace quillmar::Platform {
namespace {

using KernelFiles::exists;
using KernelFiles::folderNames;
using KernelFiles::readDouble;
using KernelFiles::readInteger;
using KernelFiles::readWord;

bool isExternalSupply(const QByteArray& type) {
    return type != "Battery" && type != "UPS" && !type.isEmpty();
}

}  // namespace

std::optional<QByteArray> HostHardware::internalBattery() const {
    QDir dir(QString::fromLocal8Bit(path("/sys/class/power_supply")));
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        QByteArray supply = path("/sys/class/power_supply/") + name.toLocal8Bit();
        if (readWord(supply + "/type") != "Battery") continue;
        if (readWord(supply + "/scope") == "Device") continue;
        if (auto present = readInteger(supply + "/present"); present && *present == 0) continue;
        return supply;
    }
    return std::nullopt;
}

std::optional<std::vector<PowerSourceDescription>> HostHardware::powerSources() {
    QByteArray base = path("/sys/class/power_supply");
    if (!exists(base)) return std::nullopt;
    QDir dir(QString::fromLocal8Bit(base));
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    bool anyExternal = false, externalOnline = false;
    for (const QString& name : names) {
        QByteArray supply = base + '/' + name.toLocal8Bit();
        if (!isExternalSupply(readWord(supply + "/type"))) continue;
        anyExternal = true;
        if (readInteger(supply + "/online").value_or(0) > 0) externalOnline = true;
    }
    std::vector<PowerSourceDescription> list;
    auto internal = internalBattery();
    for (const QString& name : names) {
        QByteArray supply = base + '/' + name.toLocal8Bit();
        QByteArray type = readWord(supply + "/type");
        PowerSourceDescription d;
        if (type == "UPS") {
            d.type = QStringLiteral("UPS");
        } else if (internal && supply == *internal) {
            d.type = QStringLiteral("InternalBattery");
        } else {
            continue;
        }
        QByteArray status = readWord(supply + "/status");
        d.isCharging = status == "Charging";
        d.isCharged = status == "Full";
        bool onAC = anyExternal ? externalOnline : status != "Discharging";
        d.powerSourceState = onAC ? QStringLiteral("AC Power") : QStringLiteral("Battery Power");
        auto energyNow = readInteger(supply + "/energy_now");
        auto energyFull = readInteger(supply + "/energy_full");
        auto rate = readInteger(supply + "/power_now");
        if (!energyNow) {
            energyNow = readInteger(supply + "/charge_now");
            energyFull = readInteger(supply + "/charge_full");
            rate = readInteger(supply + "/current_now");
        }
        if (auto capacity = readInteger(supply + "/capacity")) {
            d.currentCapacity = *capacity;
        } else if (energyNow && energyFull && *energyFull > 0) {
            d.currentCapacity = *energyNow * 100 / *energyFull;
        }
        d.maxCapacity = 100;
        if (auto seconds = readInteger(supply + "/time_to_empty_now")) d.timeToEmpty = *seconds / 60;
        if (auto seconds = readInteger(supply + "/time_to_full_now")) d.timeToFullCharge = *seconds / 60;
        if (energyNow && rate) {
            int64_t r = std::llabs(*rate);
            if (!d.timeToEmpty && status == "Discharging") d.timeToEmpty = r > 0 ? *energyNow * 60 / r : -1;
            if (!d.timeToFullCharge && status == "Charging" && energyFull) {
                d.timeToFullCharge = r > 0 ? std::max<int64_t>(*energyFull - *energyNow, 0) * 60 / r : -1;
            }
        }
        list.push_back(d);
    }
    return list;
}

void HostHardware::setPowerDaemonBus(std::optional<QDBusConnection> bus) {
    m_powerBus = std::move(bus);
    m_powerBusRetryAt = 0;
}

std::optional<SmartBatteryProperties> HostHardware::smartBattery() {
    auto supply = internalBattery();
    if (!supply) return std::nullopt;
    std::optional<SmartBatteryProperties> daemon;
    const double now = double(monotonicNanos()) / 1e9;
    if (m_powerBus && now >= m_powerBusRetryAt) {
        daemon = UPowerBattery::read(*m_powerBus);
        if (!daemon) m_powerBusRetryAt = now + 60;
    }
    SmartBatteryProperties p;
    if (auto cycles = readInteger(*supply + "/cycle_count"); cycles && *cycles > 0) p.cycleCount = cycles;
    p.designCapacity = readInteger(*supply + "/energy_full_design");
    if (p.designCapacity) {
        p.fullChargeCapacity = readInteger(*supply + "/energy_full");
    } else {
        p.designCapacity = readInteger(*supply + "/charge_full_design");
        p.fullChargeCapacity = readInteger(*supply + "/charge_full");
    }
    auto microvolts = readInteger(*supply + "/voltage_now");
    if (microvolts) p.voltage = *microvolts / 1000;
    bool discharging = readWord(*supply + "/status") == "Discharging";
    if (auto microamps = readInteger(*supply + "/current_now")) {
        p.amperage = std::llabs(*microamps) / 1000;
    } else if (auto microwatts = readInteger(*supply + "/power_now");
               microwatts && microvolts && *microvolts > 0) {
        p.amperage = std::llabs(*microwatts) * 1000 / *microvolts;
    }
    if (p.amperage && discharging) p.amperage = -*p.amperage;
    if (auto tenths = readInteger(*supply + "/temp")) p.temperature = *tenths * 10;
    if (const QByteArray health = readWord(*supply + "/health"); !health.isEmpty() && health != "Unknown")
        p.condition = QString::fromLatin1(health);
    // The adapter: the first external supply that is online. A USB-C supply
    // reports its negotiated maximum voltage and current; a plain mains one
    // often reports nothing but its presence.
    for (const QString& name : folderNames(path("/sys/class/power_supply"))) {
        const QByteArray adapter = path("/sys/class/power_supply/") + name.toLocal8Bit();
        if (!isExternalSupply(readWord(adapter + "/type"))) continue;
        if (readInteger(adapter + "/online").value_or(0) <= 0) continue;
        const auto microvolts = readInteger(adapter + "/voltage_max");
        const auto microamps = readInteger(adapter + "/current_max");
        if (microvolts && microamps && *microvolts > 0 && *microamps > 0)
            p.adapterWatts = int64_t(std::llround(double(*microvolts) * double(*microamps) / 1e12));
        const QString model = QString::fromUtf8(readWord(adapter + "/model_name")).trimmed();
        const QString maker = QString::fromUtf8(readWord(adapter + "/manufacturer")).trimmed();
        const QString label = (maker + u' ' + model).trimmed();
        if (!label.isEmpty()) p.adapterName = label;
        break;
    }
    if (daemon) return UPowerBattery::merged(*daemon, p);
    return p;
}

PowerCounters HostHardware::powerCounters() {
    PowerCounters p;
    // Top-level package domains only ("intel-rapl:0"); their sub-domains
    // ("intel-rapl:0:0") are parts of the same energy.
    QByteArray powercap = path("/sys/class/powercap");
    static const QRegularExpression package(QStringLiteral("^intel-rapl:\\d+$"));
    bool any = false, unreadable = false;
    uint64_t total = 0;
    for (const QString& name : folderNames(powercap)) {
        if (!package.match(name).hasMatch()) continue;
        auto energy = readInteger(powercap + '/' + name.toLocal8Bit() + "/energy_uj");
        if (!energy || *energy < 0) {
            unreadable = true;
            continue;
        }
        any = true;
        total += uint64_t(*energy);
    }
    if (any && !unreadable) p.packageEnergyMicrojoules = total;

    bool anyExternal = false, externalOnline = false;
    QByteArray supplies = path("/sys/class/power_supply");
    for (const QString& name : folderNames(supplies)) {
        QByteArray supply = supplies + '/' + name.toLocal8Bit();
        if (!isExternalSupply(readWord(supply + "/type"))) continue;
        if (readWord(supply + "/scope") == "Device") continue;
        anyExternal = true;
        if (readInteger(supply + "/online").value_or(0) > 0) externalOnline = true;
    }
    auto battery = internalBattery();
    p.hasBattery = battery.has_value();
    if (battery) {
        const bool draining = readWord(*battery + "/status") == "Discharging";
        p.externalPower = anyExternal ? externalOnline : !draining;
        if (draining) {
            auto watts = readDouble(*battery + "/power_now", 1e6);
            if (!watts) {
                auto amps = readDouble(*battery + "/current_now", 1e6);
                auto volts = readDouble(*battery + "/voltage_now", 1e6);
                if (amps && volts) watts = std::abs(*amps) * *volts;
            }
            if (watts && *watts > 0) p.dischargeWatts = std::abs(*watts);
        }
    } else {
        p.externalPower = true;
    }
    return p;
}

std::vector<AccessoryBattery> HostHardware::accessoryBatteries() {
    std::vector<AccessoryBattery> list;
    QByteArray supplies = path("/sys/class/power_supply");
    for (const QString& name : folderNames(supplies)) {
        QByteArray supply = supplies + '/' + name.toLocal8Bit();
        if (readWord(supply + "/scope") != "Device") continue;
        if (readWord(supply + "/type") != "Battery") continue;
        AccessoryBattery a;
        QByteArray model = readWord(supply + "/model_name");
        a.name = model.isEmpty() ? name : QString::fromUtf8(model);
        a.serial = QString::fromUtf8(readWord(supply + "/serial_number"));
        if (auto capacity = readInteger(supply + "/capacity")) a.percent = double(*capacity);
        list.push_back(a);
    }
    // The power daemon adds what the kernel does not list, Bluetooth devices
    // above all, and the Bluetooth service its own devices where no daemon
    // relays them; the reader folds the devices two of them know into one.
    if (m_powerBus) {
        const auto daemon = UPowerBattery::accessories(*m_powerBus);
        list.insert(list.end(), daemon.begin(), daemon.end());
        const auto bluetooth = BlueZ::batteries(*m_powerBus);
        list.insert(list.end(), bluetooth.begin(), bluetooth.end());
    }
    return list;
}

}  // namespace quillmar::Platform
