#pragma once

#include "Base/SerialQueue.h"
#include "Platform/Hardware/Hardware.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

/// The on-demand sampler of the host's basic readings: processor load, memory,
/// the startup volume, network throughput, uptime and the internal battery.
///
/// It samples only while at least one client holds a claim ("panel", "menubar",
/// "menubar.extras", "alerts", "card.<name>.<uuid>"). The first claim takes one
/// sample at once and starts the repeating timer; releasing the last claim stops
/// it, and the readings keep their last values. The host is read on the
/// monitor's sampling worker; readings are published on the main thread, and a
/// group's signal fires only when one of its values changed (a history that
/// grew always counts as a change). Samplers of the same pace ride along with a
/// tick (`ride`), so one tick is one trip to the worker and one back.
class SystemMonitor : public QObject {
    Q_OBJECT
public:
    /// One reading of the internal battery; compared field by field.
    struct Battery {
        double level = 0;
        bool isCharging = false;
        bool isPluggedIn = false;
        std::optional<int> minutesRemaining;
        std::optional<double> health;
        std::optional<int> cycleCount;
        std::optional<QString> condition;
        std::optional<double> watts;
        bool isCalculating = false;
        std::optional<int> adapterRating;
        std::optional<QString> adapterName;
        std::optional<double> temperature;
        bool isFullyCharged = false;
        bool operator==(const Battery&) const = default;
    };

    static constexpr int historyLength = 60;

    /// `hardware` defaults to the active platform's facility.
    explicit SystemMonitor(std::shared_ptr<Platform::Hardware> hardware = nullptr, QObject* parent = nullptr);
    ~SystemMonitor() override;

    void claim(const QString& id);
    void release(const QString& id);
    const QSet<QString>& clients() const { return m_clients; }
    /// Whether the sample timer runs.
    bool isSampling() const { return m_timer.isActive(); }

    /// Work that rides on a tick: `read` runs on the sampling worker right after
    /// the host is read and returns what then runs on the main thread, right
    /// after the tick's readings are published. From a `ticked()` handler it
    /// joins that tick's trip; at any other time it makes a trip of its own.
    using TickWork = std::function<std::function<void()>()>;
    void ride(TickWork read);

    /// Sampling period in seconds; 2 at creation, never below 1.
    double interval() const { return m_interval; }
    void setInterval(double seconds);

    double cpu() const { return m_cpu; }
    double cpuUser() const { return m_cpuUser; }
    double cpuSystem() const { return m_cpuSystem; }
    const std::vector<double>& cpuHistory() const { return m_cpuHistory; }
    int coreCount() const { return m_coreCount; }

    uint64_t memoryUsed() const { return m_memoryUsed; }
    uint64_t memoryTotal() const { return m_memoryTotal; }
    uint64_t memoryWired() const { return m_memoryWired; }
    uint64_t memoryCompressed() const { return m_memoryCompressed; }
    uint64_t memoryApp() const { return m_memoryApp; }
    uint64_t swapUsed() const { return m_swapUsed; }
    double memoryPressure() const { return m_memoryPressure; }
    const std::vector<double>& memoryHistory() const { return m_memoryHistory; }
    double memoryFraction() const;

    int64_t diskFree() const { return m_diskFree; }
    int64_t diskTotal() const { return m_diskTotal; }
    double diskUsedFraction() const;

    double downloadRate() const { return m_downloadRate; }
    double uploadRate() const { return m_uploadRate; }
    const std::vector<double>& downloadHistory() const { return m_downloadHistory; }
    const std::vector<double>& uploadHistory() const { return m_uploadHistory; }
    uint64_t sessionDownloaded() const { return m_sessionDownloaded; }
    uint64_t sessionUploaded() const { return m_sessionUploaded; }

    const std::optional<Battery>& battery() const { return m_battery; }
    double uptime() const { return m_uptime; }
    /// The uptime written by the last tick; the alerts' time base.
    std::optional<double> sampledAt() const { return m_sampledAt; }
    /// Ticks taken since creation.
    int sampleCount() const { return m_sampleCount; }

    /// Replaces the wall clock (seconds) that the gap rule and the rates use.
    void setClock(std::function<double()> now) { m_now = std::move(now); }
    /// Reads the host on the calling thread instead of the sampler queue.
    void setSynchronous(bool synchronous) { m_synchronous = synchronous; }

    /// The condition word as shown: "Good" reads "Normal", a failing battery
    /// "Service recommended", other words pass through.
    static QString displayCondition(const QString& raw);

    /// Builds a battery reading from the power-source list and the battery
    /// registry entry; none without an internal battery.
    static std::optional<Battery> makeBattery(
        const std::optional<std::vector<Platform::PowerSourceDescription>>& sources,
        const std::optional<Platform::SmartBatteryProperties>& smart);

Q_SIGNALS:
    void cpuChanged();
    void memoryChanged();
    void networkChanged();
    void diskChanged();
    void batteryChanged();
    void uptimeChanged();
    /// After every completed tick.
    void sampled();
    /// When the sampling timer fires, before its reading is taken: other
    /// samplers of the same pace `ride` on it, so the process wakes once for all.
    void ticked();

private:
    struct HostReading {
        std::optional<Platform::CpuTicks> ticks;
        std::optional<Platform::MemoryStatistics> memory;
        std::optional<uint64_t> swap;
        std::optional<int> pressure;
        std::optional<std::map<QString, Platform::InterfaceCounters>> interfaces;
        bool full = false;
        std::optional<Platform::VolumeCapacity> disk;
        std::optional<Battery> battery;
        double uptime = 0;
    };
    struct NetBaseline {
        uint64_t received = 0;
        uint64_t sent = 0;
        double at = 0;
    };

    static HostReading read(Platform::Hardware& hardware, bool full);
    /// Riders whose tick was dropped make the trip on their own.
    void travel(std::vector<TickWork> riders);
    void startTimer();
    void sample();
    void apply(const HostReading& reading, double now);
    bool applyCPU(const HostReading& reading);
    bool applyMemory(const HostReading& reading);
    bool applyNetwork(const HostReading& reading, double now);
    bool applyDisk(const HostReading& reading);
    static void append(double value, std::vector<double>& history);

    std::shared_ptr<Platform::Hardware> m_hardware;
    std::shared_ptr<SerialQueue> m_queue;
    std::function<double()> m_now;
    bool m_synchronous = false;
    bool m_inFlight = false;
    /// True while `ticked()` is being emitted: riders join the coming trip.
    bool m_boarding = false;
    std::vector<TickWork> m_riders;

    double m_interval = 2;
    QTimer m_timer;
    QSet<QString> m_clients;
    std::optional<Platform::CpuTicks> m_previousTicks;
    std::optional<NetBaseline> m_previousNet;
    std::vector<QString> m_interfaceSet;
    int m_sampleCount = 0;
    std::optional<double> m_lastSample;
    std::optional<double> m_sampledAt;

    double m_cpu = 0, m_cpuUser = 0, m_cpuSystem = 0;
    std::vector<double> m_cpuHistory;
    int m_coreCount = 1;
    uint64_t m_memoryUsed = 0, m_memoryTotal = 0, m_memoryWired = 0, m_memoryCompressed = 0, m_memoryApp = 0;
    uint64_t m_swapUsed = 0;
    double m_memoryPressure = 0;
    std::vector<double> m_memoryHistory;
    int64_t m_diskFree = 0, m_diskTotal = 0;
    double m_downloadRate = 0, m_uploadRate = 0;
    std::vector<double> m_downloadHistory, m_uploadHistory;
    uint64_t m_sessionDownloaded = 0, m_sessionUploaded = 0;
    std::optional<Battery> m_battery;
    double m_uptime = 0;
};

}  // namespace quillmar
