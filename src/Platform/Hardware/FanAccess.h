#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quillmar::Platform {

/// One fan output that can be driven: a PWM duty output ("pwmN" with
/// "pwmN_enable") or a speed target ("fanN_output" with "fanN_manual").
/// Values are in the output's own unit: duty 0...255 or revolutions per minute.
struct FanChannel {
    int index = 0;          ///< position among the driveable fans, from 0
    QString name;           ///< stable identity, "<chip folder>/<output>" ("hwmon2/pwm1")
    double minimum = 0;     ///< the lowest value worth setting (the fan keeps turning)
    double maximum = 0;     ///< the highest value
    int automaticMode = 2;  ///< the mode value that hands the fan back when no other is known
    bool operator==(const FanChannel&) const = default;
};

/// Writing fan speeds. Only the privileged fan service uses it; the
/// application reads fans through `Hardware::fanSensors()`.
class FanAccess {
public:
    virtual ~FanAccess() = default;

    struct Discovery {
        std::vector<FanChannel> channels;
        /// Why fans that exist cannot be driven ("needs write access to …");
        /// empty when every fan found can be driven.
        QString problem;
    };
    /// The driveable fans, in a stable order.
    virtual Discovery discover() = 0;
    /// The fan's mode: 1 under manual control; any other value is the system's.
    virtual std::optional<int> readMode(const FanChannel& fan) = 0;
    virtual bool writeMode(const FanChannel& fan, int mode) = 0;
    virtual std::optional<double> readTarget(const FanChannel& fan) = 0;
    virtual bool writeTarget(const FanChannel& fan, double value) = 0;
    /// Whether a temperature sensor is at or past its own warning limit.
    virtual bool thermalSerious() = 0;
};

}  // namespace quillmar::Platform
