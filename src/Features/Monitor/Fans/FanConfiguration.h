#pragma once

#include "Features/Monitor/Hardware/Sensors.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace quillmar {

/// Which temperature a fan curve follows.
enum class FanCurveSource { hottestSoC, averageSoC, hottestCPU, averageCPU, hottestGPU };

namespace FanCurveSources {
/// Every source, in declaration order.
const std::vector<FanCurveSource>& all();
QString rawValue(FanCurveSource source);
std::optional<FanCurveSource> fromRaw(const QString& raw);
/// The source's title in the curve summary and the editor's picker.
QString title(FanCurveSource source);
/// The temperature the source names in a sample; none when the sample lacks it.
std::optional<double> temperature(FanCurveSource source, const TemperatureSampler::Sample& sample);
}  // namespace FanCurveSources

struct FanCurvePoint {
    double temperature = 0;  ///< degrees Celsius
    int level = 0;           ///< percent of each fan's range
    bool operator==(const FanCurvePoint&) const = default;
};

/// Maps a temperature to a fan level.
struct FanCurve {
    FanCurveSource source = FanCurveSource::hottestSoC;
    std::vector<FanCurvePoint> points;
    bool operator==(const FanCurve&) const = default;

    /// 50 °C at level 0 to 70 °C at level 100, following the hottest chip sensor.
    static FanCurve defaultCurve();
    /// 2 to 8 points within 20...110 °C and levels 0...100 in steps of 5;
    /// temperatures strictly rising, levels never falling.
    bool isValid() const;
    /// The level for a temperature, interpolated and rounded up to a step of 5.
    int level(double temperature) const;

    /// The JSON form; decoding does not validate.
    QByteArray encoded() const;
    static std::optional<FanCurve> decode(const QByteArray& data);
    /// The stored curve, or the default one when the data is empty, unreadable or invalid.
    static FanCurve fromStored(const QByteArray& data);
};

namespace FanLevels {
/// Clamped to 0...100 and rounded up to the next multiple of 5; not a number gives 0.
int roundUpToStep(double value);
}  // namespace FanLevels

/// What the fans should do while the system is not in charge of them.
struct FanConfiguration {
    struct Manual {
        int level = 0;
        bool operator==(const Manual&) const = default;
    };
    std::variant<Manual, std::vector<FanCurve>> value;
    bool operator==(const FanConfiguration&) const = default;

    static FanConfiguration manual(int level) { return {Manual{level}}; }
    static FanConfiguration curves(std::vector<FanCurve> list) { return {std::move(list)}; }
    const Manual* asManual() const { return std::get_if<Manual>(&value); }
    const std::vector<FanCurve>* asCurves() const { return std::get_if<std::vector<FanCurve>>(&value); }

    bool isValid() const;
};

}  // namespace quillmar
