#pragma once

#include "Platform/Hardware/Hardware.h"

#include <QByteArray>
#include <QDBusConnection>

#include <atomic>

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
    /// Asks the power daemon on this bus first for the battery's details.
    void setPowerDaemonBus(std::optional<QDBusConnection> bus);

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
    std::optional<std::vector<ListeningSocket>> listeningSockets() override;
    std::optional<std::vector<TemperatureSensor>> temperatureSensors() override;
    std::optional<std::vector<FanSensor>> fanSensors() override;
    std::optional<GPUSample> gpuSample() override;
    GPUDescription gpuDescription() override;
    PowerCounters powerCounters() override;
    std::vector<AccessoryBattery> accessoryBatteries() override;
    std::optional<std::vector<USBDeviceInfo>> usbDevices() override;

private:
    /// The hardware-monitoring chips, in name order; empty when the class is missing.
    std::optional<std::vector<QByteArray>> hwmonChips() const;
    /// The graphics cards' device folders ("card0", "card1"; connectors left out).
    std::vector<QByteArray> drmDevices() const;
    QByteArray path(const char* relative) const;
    std::optional<std::map<QByteArray, uint64_t>> meminfo() const;
    std::optional<QByteArray> internalBattery() const;
    uint64_t bootTimeMicros();

    QByteArray m_root;  ///< without a trailing slash
    long m_clockTicks;
    long m_pageSize;
    std::atomic<uint64_t> m_bootMicros{0};
    std::optional<QDBusConnection> m_powerBus;
    /// Monotonic seconds before which the power daemon is not asked again (it was absent).
    double m_powerBusRetryAt = 0;
};

}  // namespace quillmar::Platform
