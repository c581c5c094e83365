#pragma once

#include "Platform/Hardware/GraphicsReports.h"
#include "Platform/Hardware/Hardware.h"

#include <QByteArray>
#include <QDBusConnection>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace quillmar::Platform {

/// Reads the host's counters from the kernel's proc and sys file systems under a
/// root folder ("/" in the application; tests point it at fixture copies).
///
/// Network: an interface counts when it is up, not loopback, and backed by a
/// device (`sys/class/net/<name>/device` exists), which leaves out bridges, veth
/// pairs, tunnels and other virtual interfaces whatever they are called.
/// Batteries: a "Battery" supply whose scope is not "Device" (peripheral
/// batteries of mice and headsets are not the machine's battery).
/// Sensors and fans: the hardware-monitoring chips (`sys/class/hwmon`); the
/// graphics load: the DRM cards' busy percentage where the driver reports it;
/// power: the processor packages' energy counters (`sys/class/powercap`, often
/// readable by the administrator only) and the battery's discharge power;
/// accessories: "Device"-scoped batteries; USB: `sys/bus/usb/devices`.
class HostHardware : public Hardware {
public:
    /// The machine's own root also asks the power daemon on the system bus.
    explicit HostHardware(QString root = QStringLiteral("/"));
    ~HostHardware() override;
    /// Asks the power daemon on this bus first for the battery's details, and it and the
    /// Bluetooth service on it for the accessories' batteries.
    void setPowerDaemonBus(std::optional<QDBusConnection> bus);
    /// The graphics vendor tool to ask about NVIDIA cards; empty never asks. The
    /// machine's own root uses the installed one, fixture trees none.
    void setNvidiaTool(const QString& path) { m_nvidiaTool = path; }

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
    /// A process quiet at its last reading is read on one walk in this many.
    static constexpr uint64_t kQuietEvery = 3;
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
    /// The hardware-monitoring chips, in name order; empty when the class is missing.
    std::optional<std::vector<QByteArray>> hwmonChips() const;
    /// The graphics cards' device folders ("card0", "card1"; connectors left out).
    std::vector<QByteArray> drmDevices() const;
    /// An Intel card's busy share since the last call, from its idle residency
    /// counter (the first call measures over a short wait).
    std::optional<double> intelBusyPercent(const QByteArray& card);
    /// The vendor tool's report of the first NVIDIA card, where the tool is installed.
    std::optional<GraphicsReports::NvidiaCard> nvidiaCard();
    QByteArray path(const char* relative) const;
    std::optional<std::map<QByteArray, uint64_t>> meminfo() const;
    std::optional<QByteArray> internalBattery() const;
    uint64_t bootTimeMicros();
    /// What the walks keep of one process.
    struct KeptProcess {
        int fd = -1;  ///< its stat file, open between walks (-1: opened per read)
        ProcessSample last;
        /// Its processor time did not move between its last two readings.
        bool quiet = false;
    };
    /// Reads one process's stat line into `buffer` through the file `kept`
    /// holds open between walks; 0 or less when the process is gone.
    ssize_t readProcessStat(KeptProcess& kept, int32_t pid, char* buffer, size_t size);
    /// All tasks on the machine and the last task number handed out.
    struct TaskCensus {
        uint64_t count = 0;
        uint64_t last = 0;
        bool operator==(const TaskCensus&) const = default;
    };
    std::optional<TaskCensus> taskCensus() const;

    QByteArray m_root;  ///< without a trailing slash
    long m_clockTicks;
    long m_pageSize;
    std::atomic<uint64_t> m_bootMicros{0};
    std::optional<QDBusConnection> m_powerBus;
    /// Monotonic seconds before which the power daemon is not asked again (it was absent).
    double m_powerBusRetryAt = 0;
    /// Each process's open stat file and last reading: reading a file again
    /// costs a fraction of opening it, and a quiet process is read only every
    /// `kQuietEvery` walks. Files are kept under half the descriptor limit;
    /// beyond that they are opened per read.
    std::mutex m_statLock;
    std::unordered_map<int32_t, KeptProcess> m_processes;
    size_t m_statFiles = 0;
    size_t m_statFileLimit = 0;
    uint64_t m_walks = 0;
    /// The processes of the last listing of /proc, by number, and the census
    /// taken before it: while the census stands, no process came or went.
    std::vector<int32_t> m_listed;
    std::optional<TaskCensus> m_census;
    /// The last idle residency reading of an Intel card (milliseconds) and when it was taken.
    struct IdleReading {
        QByteArray file;
        double idleMs = 0;
        uint64_t atNs = 0;
    };
    std::optional<IdleReading> m_gpuIdle;
    QString m_nvidiaTool;
};

}  // namespace quillmar::Platform
