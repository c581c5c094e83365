#pragma once

#include <QString>
#include <QStringList>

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
    /// What can be handed out without swapping (`free`'s "available"); used
    /// memory is the total less this, as `free` reports it.
    std::optional<uint64_t> available;
};

/// Byte totals of one network interface since it came up.
struct InterfaceCounters {
    uint64_t received = 0;
    uint64_t sent = 0;
    bool operator==(const InterfaceCounters&) const = default;
};

/// A socket waiting for peers, as the kernel lists it for every user.
struct ListeningSocket {
    QString proto;  ///< "TCP" or "UDP"
    int port = 0;
    uint32_t uid = 0;  ///< the owner's user id
    bool operator==(const ListeningSocket&) const = default;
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
    /// The battery's own condition word ("Good", "Overheat", "Dead", ...).
    std::optional<QString> condition;
};

/// One process's accumulated processor time and resident memory.
struct ProcessSample {
    int32_t pid = 0;
    uint64_t cpuTimeNs = 0;  ///< user + system time
    uint64_t residentBytes = 0;
    /// Start time in microseconds since 1970-01-01 UTC (0 when unknown): tells a
    /// process from a later one that reuses its identifier.
    uint64_t startTime = 0;
    /// When these figures were read, in nanoseconds of the monotonic clock; 0:
    /// at the time of the walk. A process that used no processor time since its
    /// last reading may be read less often than the walks come.
    uint64_t readAt = 0;
};

/// One temperature sensor of a hardware-monitoring chip.
struct TemperatureSensor {
    QString chip;   ///< the chip's driver name ("coretemp", "k10temp", "amdgpu", "nvme", "BAT0", ...)
    QString label;  ///< the sensor's own label ("Core 0", "Tctl", "edge"); empty when it has none
    double celsius = 0;
    bool operator==(const TemperatureSensor&) const = default;
};

/// One fan of a hardware-monitoring chip. Speeds in revolutions per minute.
struct FanSensor {
    int index = 0;  ///< the fan's position among all fans, from 0
    double rpm = 0;
    std::optional<double> minRPM;
    std::optional<double> maxRPM;
    std::optional<double> targetRPM;
    std::optional<int> mode;  ///< 1 while the fan runs under manual control, 0 or 2 otherwise
    bool operator==(const FanSensor&) const = default;
};

/// How busy the graphics processor is right now.
struct GPUSample {
    double busyPercent = 0;
    std::optional<uint64_t> memoryInUse;  ///< bytes of video memory in use
};

/// What the graphics processor is.
struct GPUDescription {
    std::optional<QString> model;
    std::optional<int> cores;
};

/// One process's graphics time so far, summed over its graphics clients.
struct GraphicsClientTime {
    QString name;
    uint64_t nanoseconds = 0;
    bool operator==(const GraphicsClientTime&) const = default;
};

/// The machine's power figures at one moment.
struct PowerCounters {
    /// Energy used by the processor packages since an arbitrary start, in
    /// microjoules; absent when the counters cannot be read.
    std::optional<uint64_t> packageEnergyMicrojoules;
    /// The internal battery's present power while it drains, in watts.
    std::optional<double> dischargeWatts;
    /// Power coming in from the adapter, in watts, where the system reports it.
    std::optional<double> adapterWatts;
    bool hasBattery = false;
    bool externalPower = false;
};

/// An accessory that reports its own battery (a wireless mouse, a headset).
struct AccessoryBattery {
    QString name;
    QString serial;                 ///< serial number or address; empty when unknown
    std::optional<double> percent;  ///< 0...100 as the device reports it
    /// What the system calls the device ("mouse", "headset", "gamepad"...); empty when it does not say.
    QString type;
    bool operator==(const AccessoryBattery&) const = default;
};

/// One attached USB device as the bus describes it. Absent numbers read as 0.
struct USBDeviceInfo {
    uint64_t id = 0;  ///< stable for as long as the device stays plugged in
    int vendorId = 0;
    int productId = 0;
    int deviceClass = 0;
    bool builtIn = false;  ///< wired inside the machine (a fixed port)
    QString product;
    QString manufacturer;
    std::optional<double> speedMbps;
    bool operator==(const USBDeviceInfo&) const = default;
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
    /// The arguments one by one, the program first; empty when unreadable.
    virtual QStringList arguments(int32_t pid) = 0;
    /// One variable of the process's environment; nothing when it is unset or unreadable.
    virtual std::optional<QString> environmentValue(int32_t pid, const QString& name) = 0;
    /// The processes that run as this user, this one included, by id; empty when
    /// the list cannot be read.
    virtual std::vector<int32_t> ownProcesses() = 0;
    /// What the process holds open as absolute paths: its working folder first, then
    /// the files and folders of its descriptors (sockets, pipes and the like left out).
    /// Empty when they cannot be read, as for another user's process.
    virtual QStringList openFiles(int32_t pid) = 0;
    /// Every listening TCP socket and unconnected UDP socket of the machine,
    /// whoever owns it (owners but no processes); nothing where that cannot be read.
    virtual std::optional<std::vector<ListeningSocket>> listeningSockets() { return std::nullopt; }

    /// Every readable temperature sensor; empty when the machine has no
    /// hardware-monitoring facility at all.
    virtual std::optional<std::vector<TemperatureSensor>> temperatureSensors() = 0;
    /// Every fan with a speed reading, in index order; an empty list when the
    /// machine has none, nothing when fans cannot be read at all.
    virtual std::optional<std::vector<FanSensor>> fanSensors() = 0;
    /// The machine itself says it has no fans at all (not merely that no fan
    /// reports a speed).
    virtual bool fanless() = 0;
    /// Nothing when no graphics processor reports its load.
    virtual std::optional<GPUSample> gpuSample() = 0;
    virtual GPUDescription gpuDescription() = 0;
    /// Graphics time per process where the drivers count it; empty when nothing is found.
    virtual std::map<int32_t, GraphicsClientTime> graphicsClientTimes() = 0;
    virtual PowerCounters powerCounters() = 0;
    /// Accessories with a battery of their own, in the system's order.
    virtual std::vector<AccessoryBattery> accessoryBatteries() = 0;
    /// Every device on the USB buses (hubs included); nothing when the bus list cannot be read.
    virtual std::optional<std::vector<USBDeviceInfo>> usbDevices() = 0;
};

}  // namespace quillmar::Platform
