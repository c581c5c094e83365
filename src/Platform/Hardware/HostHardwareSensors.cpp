#include "Platform/Hardware/HostHardware.h"

#include "Platform/Hardware/KernelFiles.h"

// The hardware-monitoring chips' temperatures and fans.

namespace quillmar::Platform {
namespace {

using KernelFiles::exists;
using KernelFiles::folderNames;
using KernelFiles::numbered;
using KernelFiles::readDouble;
using KernelFiles::readInteger;
using KernelFiles::readWord;

}  // namespace

std::optional<std::vector<QByteArray>> HostHardware::hwmonChips() const {
    QByteArray base = path("/sys/class/hwmon");
    if (!exists(base)) return std::nullopt;
    std::vector<QByteArray> chips;
    for (const QString& name : folderNames(base)) chips.push_back(base + '/' + name.toLocal8Bit());
    return chips;
}

std::optional<std::vector<TemperatureSensor>> HostHardware::temperatureSensors() {
    auto chips = hwmonChips();
    std::vector<TemperatureSensor> list;
    if (chips) {
        for (const QByteArray& chip : *chips) {
            const QString name = QString::fromUtf8(readWord(chip + "/name"));
            for (int n : numbered(chip, QStringLiteral("temp"), QStringLiteral("_input"))) {
                const QByteArray stem = chip + "/temp" + QByteArray::number(n);
                auto value = readDouble(stem + "_input", 1000);
                if (!value) continue;
                list.push_back({name, QString::fromUtf8(readWord(stem + "_label")), *value});
            }
        }
    }
    // Batteries report their temperature through the power-supply class, in tenths.
    if (auto battery = internalBattery()) {
        if (auto tenths = readDouble(*battery + "/temp", 10)) {
            list.push_back({QString::fromLocal8Bit(battery->mid(battery->lastIndexOf('/') + 1)),
                            QStringLiteral("battery"), *tenths});
        }
    }
    if (!chips && list.empty()) return std::nullopt;
    return list;
}

std::optional<std::vector<FanSensor>> HostHardware::fanSensors() {
    auto chips = hwmonChips();
    if (!chips) return std::nullopt;
    std::vector<FanSensor> fans;
    for (const QByteArray& chip : *chips) {
        for (int n : numbered(chip, QStringLiteral("fan"), QStringLiteral("_input"))) {
            const QByteArray stem = chip + "/fan" + QByteArray::number(n);
            auto rpm = readDouble(stem + "_input", 1);
            if (!rpm) continue;
            FanSensor fan;
            fan.index = int(fans.size());
            fan.rpm = *rpm;
            fan.minRPM = readDouble(stem + "_min", 1);
            fan.maxRPM = readDouble(stem + "_max", 1);
            fan.targetRPM = readDouble(stem + "_target", 1);
            // pwmN_enable: 1 manual, 2 and up automatic, 0 full speed without control.
            if (auto enable = readInteger(chip + "/pwm" + QByteArray::number(n) + "_enable"))
                fan.mode = *enable == 1 ? 1 : 0;
            fans.push_back(fan);
        }
    }
    return fans;
}

bool HostHardware::fanless() {
    // Only a tablet or a detachable (chassis types 30 and 32) whose firmware
    // lists no fan device is taken at its word: elsewhere a missing fan input
    // usually means a sensor driver that is not loaded.
    const int64_t chassis = readInteger(path("/sys/class/dmi/id/chassis_type")).value_or(0);
    if (chassis != 30 && chassis != 32) return false;
    const QByteArray cooling = path("/sys/class/thermal");
    for (const QString& name : folderNames(cooling))
        if (name.startsWith(QLatin1String("cooling_device")) &&
            readWord(cooling + '/' + name.toLocal8Bit() + "/type").toLower() == "fan")
            return false;
    return true;
}

}  // namespace quillmar::Platform
