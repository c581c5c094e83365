#pragma once

#include "Platform/Hardware/Hardware.h"

#include <functional>
#include <mutex>

namespace quillmar::Platform {

/// One simulated process.
struct SimProcess {
    int32_t pid = 0;
    QString name;
    QString executablePath;  ///< empty: the path cannot be read
    uint64_t startTime = 0;  ///< microseconds since 1970
    uint64_t cpuTimeNs = 0;
    uint64_t residentBytes = 0;
    QString commandLine;
    double demoLoad = 0;         ///< share of one core it keeps busy in the demo
    uint64_t readAt = 0;         ///< when its figures were read (0: at every walk)
    QStringList arguments = {};  ///< the program first
    std::map<QString, QString> environment = {};
    bool ownedByUser = true;     ///< runs as the user this process runs as
    QStringList openFiles = {};  ///< its working folder first, then its open files
};

/// The machine's hardware in the simulated world. An absent value models a
/// reading the host cannot give. Guarded by `mutex`, since facilities read it
/// from background queues; tests change it through `edit`.
struct SimHardwareState {
    mutable std::mutex mutex;
    int processorCount = 8;
    uint64_t physicalMemory = 16ull << 30;
    double uptime = 3600;
    uint64_t monotonicNanos = 1'000'000'000;
    std::optional<CpuTicks> cpu = CpuTicks{};
    std::optional<MemoryStatistics> memory = MemoryStatistics{};
    std::optional<uint64_t> swapUsed = 0;
    std::optional<int> pressureLevel = 1;
    std::optional<std::map<QString, InterfaceCounters>> interfaces = std::map<QString, InterfaceCounters>{};
    std::optional<VolumeCapacity> volume = VolumeCapacity{int64_t(200) << 30, int64_t(500) << 30};
    std::optional<std::vector<PowerSourceDescription>> powerSources = std::vector<PowerSourceDescription>{};
    std::optional<SmartBatteryProperties> smartBattery;
    /// Empty models a process list that cannot be read.
    std::optional<std::vector<SimProcess>> processes = std::vector<SimProcess>{};
    /// The kernel's socket table; empty models one that cannot be read.
    std::optional<std::vector<ListeningSocket>> sockets;
    /// Empty models a machine without sensors of that kind.
    std::optional<std::vector<TemperatureSensor>> temperatures;
    std::optional<std::vector<FanSensor>> fans;
    bool fanless = false;
    std::optional<GPUSample> gpu;
    GPUDescription gpuDescription;
    std::map<int32_t, GraphicsClientTime> graphicsClients;
    PowerCounters power;
    std::vector<AccessoryBattery> accessories;
    std::optional<std::vector<USBDeviceInfo>> usb = std::vector<USBDeviceInfo>{};
    /// Counters advance with real time on every read (for `quillmar --simulated`).
    bool live = false;
    uint64_t liveLastNs = 0;

    void edit(const std::function<void(SimHardwareState&)>& change) {
        std::lock_guard lock(mutex);
        change(*this);
    }
    /// A laptop with Wi-Fi, a battery and a handful of busy processes.
    void seedDemo();
};

/// The hardware facility on the simulated machine.
class SimHardware : public Hardware {
public:
    explicit SimHardware(std::shared_ptr<SimHardwareState> state);

    int activeProcessorCount() override;
    uint64_t physicalMemory() override;
    double uptime() override;
    uint64_t monotonicNanos() override;
    std::optional<CpuTicks> cpuLoad() override;
    std::optional<MemoryStatistics> memoryStatistics() override;
    std::optional<uint64_t> swapUsed() override;
    std::optional<int> memoryPressureLevel() override;
    std::optional<std::map<QString, InterfaceCounters>> interfaceCounters() override;
    std::optional<VolumeCapacity> volumeCapacity(const QString& path) override;
    std::optional<std::vector<PowerSourceDescription>> powerSources() override;
    std::optional<SmartBatteryProperties> smartBattery() override;
    std::optional<std::vector<ProcessSample>> processSamples() override;
    QString processName(int32_t pid) override;
    std::optional<QString> executablePath(int32_t pid) override;
    std::optional<uint64_t> processStartTime(int32_t pid) override;
    std::map<int32_t, uint64_t> allStartTimes() override;
    std::optional<QString> commandLine(int32_t pid) override;
    QStringList arguments(int32_t pid) override;
    std::optional<QString> environmentValue(int32_t pid, const QString& name) override;
    std::vector<int32_t> ownProcesses() override;
    QStringList openFiles(int32_t pid) override;
    std::optional<std::vector<ListeningSocket>> listeningSockets() override;
    std::optional<std::vector<TemperatureSensor>> temperatureSensors() override;
    std::optional<std::vector<FanSensor>> fanSensors() override;
    bool fanless() override;
    std::optional<GPUSample> gpuSample() override;
    GPUDescription gpuDescription() override;
    std::map<int32_t, GraphicsClientTime> graphicsClientTimes() override;
    PowerCounters powerCounters() override;
    std::vector<AccessoryBattery> accessoryBatteries() override;
    std::optional<std::vector<USBDeviceInfo>> usbDevices() override;

private:
    /// In live mode, moves the counters on by the real time since the last read.
    void advance(SimHardwareState& s);
    const SimProcess* find(const SimHardwareState& s, int32_t pid) const;

    std::shared_ptr<SimHardwareState> m_state;
};

}  // namespace quillmar::Platform
