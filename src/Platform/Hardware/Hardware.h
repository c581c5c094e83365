#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace quillmar::Platform {

/// Processor tick counters summed over all processors.
struct CpuTicks {
    uint64_t user = 0;
    uint64_t system = 0;
    uint64_t idle = 0;
    uint64_t nice = 0;
    bool operator==(const CpuTicks&) const = default;
};

/// Memory held by the system, in bytes.
struct MemoryStatistics {
    uint64_t app = 0;         ///< anonymous, non-reclaimable memory of processes
    uint64_t wired = 0;       ///< memory the kernel keeps resident
    uint64_t compressed = 0;  ///< memory held by the compressed swap cache
};

/// Byte totals of one network interface since it came up.
struct InterfaceCounters {
    uint64_t received = 0;
    uint64_t sent = 0;
    bool operator==(const InterfaceCounters&) const = default;
};

/// Capacity of the volume holding a path; a value the system does not give is absent.
struct VolumeCapacity {
    std::optional<int64_t> availableForImportantUsage;
    std::optional<int64_t> total;
};

/// One power source as the power-source list describes it. Keys the system does
/// not report are absent.
struct PowerSourceDescription {
    QString type;              ///< "InternalBattery", "UPS", ...
    QString powerSourceState;  ///< "AC Power" or "Battery Power"
    std::optional<int64_t> currentCapacity;
    std::optional<int64_t> maxCapacity;
    std::optional<bool> isCharging;
    std::optional<bool> isCharged;
    std::optional<int64_t> timeToFullCharge;  ///< minutes; negative while the system estimates
    std::optional<int64_t> timeToEmpty;       ///< minutes; negative while the system estimates
};

/// The detailed battery registry entry. Capacities share one unit; voltage in
/// millivolts, amperage in milliamperes, temperature in hundredths of a degree.
struct SmartBatteryProperties {
    std::optional<int64_t> cycleCount;
    std::optional<int64_t> designCapacity;
    std::optional<int64_t> nominalChargeCapacity;
    std::optional<int64_t> fullChargeCapacity;
    std::optional<int64_t> voltage;
    std::optional<int64_t> amperage;
    std::optional<int64_t> temperature;
    std::optional<int64_t> adapterWatts;
    std::optional<QString> adapterName;
};

/// One process's accumulated processor time and resident memory.
struct ProcessSample {
    int32_t pid = 0;
    uint64_t cpuTimeNs = 0;  ///< user + system time
    uint64_t residentBytes = 0;
};

/// The host's counters: processors, memory, network, volumes, power sources and
/// processes. Every call may run on a background queue; a reading the host cannot
/// give comes back empty and the caller keeps what it had.
class Hardware {
public:
    virtual ~Hardware() = default;

    virtual int activeProcessorCount() = 0;
    virtual uint64_t physicalMemory() = 0;
    /// Seconds since the system started.
    virtual double uptime() = 0;
    /// Monotonic clock in nanoseconds, the time base of process samples.
    virtual uint64_t monotonicNanos() = 0;

    virtual std::optional<CpuTicks> cpuLoad() = 0;
    virtual std::optional<MemoryStatistics> memoryStatistics() = 0;
    virtual std::optional<uint64_t> swapUsed() = 0;
    /// 1 normal, 2 warning, 4 critical.
    virtual std::optional<int> memoryPressureLevel() = 0;
    /// Counters of the interfaces worth counting: up, physical, not loopback.
    /// Empty when the interface list cannot be read.
    virtual std::optional<std::map<QString, InterfaceCounters>> interfaceCounters() = 0;
    virtual std::optional<VolumeCapacity> volumeCapacity(const QString& path) = 0;

    /// Empty when the power-source list cannot be read; an empty list when there are none.
    virtual std::optional<std::vector<PowerSourceDescription>> powerSources() = 0;
    virtual std::optional<SmartBatteryProperties> smartBattery() = 0;

    /// Every process the caller may read. Empty when the list cannot be read.
    virtual std::optional<std::vector<ProcessSample>> processSamples() = 0;
    /// The process's short name; empty when unknown.
    virtual QString processName(int32_t pid) = 0;
    virtual std::optional<QString> executablePath(int32_t pid) = 0;
    /// Start time in microseconds since 1970-01-01 UTC.
    virtual std::optional<uint64_t> processStartTime(int32_t pid) = 0;
    /// Start times of every running process.
    virtual std::map<int32_t, uint64_t> allStartTimes() = 0;
    /// Arguments joined by single spaces; empty when unreadable or empty.
    virtual std::optional<QString> commandLine(int32_t pid) = 0;
};

}  // namespace quillmar::Platform
