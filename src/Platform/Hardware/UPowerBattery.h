#pragma once

#include "Platform/Hardware/Hardware.h"

#include <QDBusConnection>

#include <optional>
#include <vector>

namespace quillmar::Platform {

/// The laptop battery as the power daemon describes it: cycle count, design
/// and full capacity, voltage, present rate and temperature. Used before the
/// kernel's power-supply files, which often lack the cycle count.
namespace UPowerBattery {
/// The system battery's properties on `bus`; none without the daemon or a
/// battery that powers the machine. Capacities in microwatt-hours (the unit
/// of the kernel's energy files), voltage in millivolts, current in
/// milliamperes (negative while discharging), temperature in hundredths of a degree.
std::optional<SmartBatteryProperties> read(const QDBusConnection& bus);
/// The accessories with a battery of their own that the daemon knows, wireless
/// ones included (it follows the Bluetooth service's battery reports); empty
/// without the daemon.
std::vector<AccessoryBattery> accessories(const QDBusConnection& bus);
/// Fills what `primary` lacks from `fallback`.
SmartBatteryProperties merged(SmartBatteryProperties primary, const SmartBatteryProperties& fallback);
}  // namespace UPowerBattery

}  // namespace quillmar::Platform
