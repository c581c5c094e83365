#pragma once

#include "Platform/Hardware/FanAccess.h"

#include <QByteArray>

namespace quillmar::Platform {

/// Fans of the hardware-monitoring chips under a root folder ("/" for the
/// machine; tests point it at a fixture tree).
///
/// PWM outputs are driven through "pwmN_enable" (1 manual, 2 and up the
/// chip's automatic modes) and a duty of 0...255 in "pwmN"; the duty never
/// goes below 30 %, so level 0 slows a fan without stopping it. Outputs with
/// a speed target ("fanN_manual" and "fanN_output", between "fanN_min" and
/// "fanN_max") take revolutions per minute. Only outputs whose files can be
/// written count; the others are named in `Discovery::problem`.
class HostFanAccess : public FanAccess {
public:
    explicit HostFanAccess(QString root = QStringLiteral("/"));

    Discovery discover() override;
    std::optional<int> readMode(const FanChannel& fan) override;
    bool writeMode(const FanChannel& fan, int mode) override;
    std::optional<double> readTarget(const FanChannel& fan) override;
    bool writeTarget(const FanChannel& fan, double value) override;
    bool thermalSerious() override;

    /// The lowest duty set on a PWM output.
    static constexpr double kMinimumDuty = 77;

private:
    struct Files {
        QByteArray mode, target;
    };
    std::optional<Files> files(const FanChannel& fan) const;

    QByteArray m_root;  ///< without a trailing slash
};

}  // namespace quillmar::Platform
