#pragma once

#include "Platform/Hardware/Hardware.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace quillmar {

/// The summary groups of the machine's temperature sensors.
enum class SensorGroup { cpu, gpu, soc, ssd, battery };

namespace SensorGroups {
/// Every group, in display order.
const std::vector<SensorGroup>& all();
QString rawValue(SensorGroup group);
std::optional<SensorGroup> fromRaw(const QString& raw);
}  // namespace SensorGroups

/// One group's summary in degrees Celsius.
struct TemperatureValue {
    double hottest = 0;
    double average = 0;
    int sensorCount = 0;
    bool operator==(const TemperatureValue&) const = default;

    /// None for an empty list.
    static std::optional<TemperatureValue> of(const std::vector<double>& values);
};

/// How temperatures are written; values are always kept in Celsius.
enum class TemperatureUnit { celsius, fahrenheit };

namespace TemperatureUnits {
/// "fahrenheit" reads as Fahrenheit; anything else as Celsius.
TemperatureUnit fromRaw(const QString& raw);
/// The whole number, halves away from zero, with "°C" or "°F": 90 gives "90°C" or "194°F".
QString format(TemperatureUnit unit, double celsius);
/// The same number followed by a bare "°".
QString shortText(TemperatureUnit unit, double celsius);
}  // namespace TemperatureUnits

/// Which sensor belongs to which group, and which values are believable.
///
/// The hardware-monitoring chips stand in for the controller's keys: processor
/// core sensors ("Core N" of coretemp, "Tccd" dies) are the core keys, the
/// package and control sensors are the other processor keys, graphics drivers'
/// sensors the GPU keys, drive sensors the SSD and battery sensors the battery.
namespace SensorCatalog {
enum class Source { cpuCore, cpuOther, gpu, soc, ssd, battery, none };
Source classify(const Platform::TemperatureSensor& sensor);

struct Classified {
    std::vector<double> cpuCore, cpuOther, gpu, soc, ssd, battery;
};
Classified classify(const std::vector<Platform::TemperatureSensor>& sensors);

/// The groups with at least one believable value.
std::map<SensorGroup, TemperatureValue> summarize(const Classified& values);
}  // namespace SensorCatalog

/// Reads the temperature sensors and summarises them by group.
class TemperatureSampler {
public:
    struct Sample {
        std::map<SensorGroup, TemperatureValue> groups;
        bool cpuFromCoreKeys = false;
        bool operator==(const Sample&) const = default;
    };
    static Sample read(Platform::Hardware& hardware);
};

/// One fan's reading; speeds in revolutions per minute.
struct FanReading {
    int id = 0;
    double rpm = 0;
    double minRPM = 0;
    double maxRPM = 0;
    std::optional<double> targetRPM;
    std::optional<int> mode;
    bool operator==(const FanReading&) const = default;

    /// "Fan" for one fan; "Left fan" and "Right fan" for two; else "Fan N".
    QString title(int count) const;
};

/// Counts and reads the fans.
namespace FanProbe {
/// The number of fans; none when the fans cannot be read at all.
std::optional<int> fanCount(Platform::Hardware& hardware);
/// The first `count` fans; none when one of them has no believable speed.
std::optional<std::vector<FanReading>> read(Platform::Hardware& hardware, int count);
/// Said where no fan reports a speed and the machine does not say it has none.
QString unreadableText();
}  // namespace FanProbe

}  // namespace quillmar
