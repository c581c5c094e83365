#pragma once

#include "Platform/Hardware/Hardware.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quillmar {

/// One application's share of the machine over the last interval.
struct EnergyUsage {
    int32_t id = 0;  ///< the owning process
    QString name;
    double cpu = 0;  ///< share of one core; above 1 on several cores
    double gpu = 0;  ///< share of the graphics processor, 0...1
    std::optional<double> watts;
    int processCount = 1;

    /// CPU percent of one core plus GPU percent.
    double impact() const { return cpu * 100 + gpu * 100; }
    /// Same owner and name, and the same load to a tenth of a percentage point.
    bool operator==(const EnergyUsage& other) const;
};

namespace EnergyMath {
/// One busy process in an interval.
struct Entry {
    int32_t pid = 0;
    int32_t owner = 0;
    QString name;
    double cpu = 0;
    double gpu = 0;
    std::optional<double> watts;
};
/// Groups the entries by owner, keeps groups of at least one percentage point,
/// and returns the busiest `limit`, busiest first (stable).
std::vector<EnergyUsage> rollUp(const std::vector<Entry>& entries,
                                const std::function<std::optional<QString>(int32_t)>& ownerName, int limit);
}  // namespace EnergyMath

/// What the watts of a sample rest on.
enum class EnergyBasis {
    processorTime,  ///< no power counter readable: load only, no watts
    packagePower,   ///< the processor packages' measured energy, shared out by processor time
};

/// Compares two snapshots of every process's processor and graphics time, one
/// interval apart, and names the applications that used the machine in between.
///
/// The kernel counts no energy per process. Where the processor packages'
/// energy counters are readable, their energy over the interval is shared out
/// by processor time, so busy applications get watts; elsewhere the watts stay
/// empty. Graphics time comes from the graphics drivers' per-client counters.
/// Each process is its own application; the card folds helpers into their
/// application by identity.
class EnergySampler {
public:
    explicit EnergySampler(std::shared_ptr<Platform::Hardware> hardware);

    /// The ranked list, or none without a baseline younger than `maxGap` seconds.
    std::optional<std::vector<EnergyUsage>> sample(double maxGap);
    /// What the last list's watts rest on.
    EnergyBasis basis() const { return m_basis; }
    /// Drops the baseline; the next call starts afresh.
    void reset();

private:
    struct Counters {
        uint64_t start = 0;
        double cpuNanoseconds = 0;
        uint64_t gpuNanoseconds = 0;
        uint64_t at = 0;  ///< when the processor time was read (monotonic nanoseconds)
        bool operator==(const Counters&) const = default;
    };
    std::shared_ptr<Platform::Hardware> m_hardware;
    std::map<int32_t, Counters> m_previous;
    std::optional<uint64_t> m_previousEnergy;  ///< package microjoules at the baseline
    uint64_t m_previousAt = 0;
    EnergyBasis m_basis = EnergyBasis::processorTime;
};

}  // namespace quillmar
