#pragma once

#include "Platform/Hardware/Hardware.h"

#include <QString>

#include <optional>
#include <vector>

namespace quillmar {

/// An accessory with a battery; levels are fractions 0...1.
struct Peripheral {
    enum class Kind { mouse, keyboard, trackpad, headphones, speaker, gamepad, pencil, other };

    QString id;
    QString name;
    Kind kind = Kind::other;
    std::optional<double> level;
    std::optional<double> left;
    std::optional<double> right;
    std::optional<double> caseLevel;
    bool operator==(const Peripheral&) const = default;

    /// The lowest of level, left and right (the case does not count).
    std::optional<double> lowestLevel() const;
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& raw);
};

/// One attached USB device.
struct USBDevice {
    uint64_t id = 0;
    QString name;
    std::optional<QString> vendor;
    std::optional<QString> speed;
    bool operator==(const USBDevice&) const = default;
};

namespace PeripheralReader {
/// Accessories that report a battery of their own, one entry per device,
/// sorted by name.
std::vector<Peripheral> registryBatteries(Platform::Hardware& hardware);
/// Removable USB devices (no hubs, no built-in ones), sorted by name.
std::vector<USBDevice> usbDevices(Platform::Hardware& hardware);
/// One device from the bus's description; none for what the list leaves out.
std::optional<USBDevice> usbDevice(const Platform::USBDeviceInfo& info);
/// The label of a link speed in megabits per second; none for an unknown speed.
std::optional<QString> speedLabel(double megabits);

Peripheral::Kind kind(std::optional<int> usagePage, std::optional<int> usage, const QString& name);
Peripheral::Kind kind(const std::optional<QString>& minorType, const QString& name);
/// "AA-BB" and "aa:bb" are the same address.
QString identity(const QString& address, const QString& name);

/// Folds lists of the same devices (highest precedence first) into one,
/// sorted by name as people sort file names.
std::vector<Peripheral> merge(const std::vector<std::vector<Peripheral>>& lists);
}  // namespace PeripheralReader

}  // namespace quillmar
