#pragma once

#include "Base/SerialQueue.h"
#include "Features/Monitor/Hardware/Energy.h"
#include "Features/Monitor/Hardware/GPU.h"
#include "Features/Monitor/Hardware/Peripherals.h"
#include "Features/Monitor/Hardware/Power.h"
#include "Features/Monitor/Hardware/Sensors.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quillmar {

class SystemMonitor;

/// The costly readings, sampled only while a claim asks for them.
enum class ExtraMetric { gpu, sensors, fans, power, energy, peripherals };
enum class SamplingCadence { live, background };
using ExtraMetrics = std::set<ExtraMetric>;

/// The last good value of a reading, held through a few failed reads.
template <typename T>
struct HeldValue {
    std::optional<T> value;
    std::optional<double> lastRead;
    int misses = 0;
    int maxMisses = 3;
    double window = 60;

    /// A fresh value replaces the held one; without one the held value stays
    /// until more than `maxMisses` reads failed or it is older than `window`.
    std::optional<T> update(const std::optional<T>& fresh, double now) {
        if (fresh) {
            value = fresh;
            lastRead = now;
            misses = 0;
            return fresh;
        }
        ++misses;
        if (misses > maxMisses || !lastRead || now - *lastRead > window) value.reset();
        return value;
    }
};

/// Reads the extra metrics; lives on the sampler's queue and caches what is
/// costly to find out (the fan count) between samples.
class ExtrasReader {
public:
    struct Request {
        ExtraMetrics metrics;
        bool includeGPUInfo = false;
        double energyGap = 30;
    };
    struct Snapshot {
        ExtraMetrics metrics;
        std::optional<GPUInfo> gpuInfo;
        std::optional<GPUStats> gpu;
        std::optional<TemperatureSampler::Sample> temperatures;
        bool sensorsAvailable = false;
        std::optional<int> fanCount;
        bool fanless = false;  ///< no fans, and the machine says it has none
        std::optional<std::vector<FanReading>> fans;
        std::optional<PowerReading> power;
        std::optional<std::vector<EnergyUsage>> energy;
        EnergyBasis energyBasis = EnergyBasis::processorTime;
        std::optional<std::vector<Peripheral>> peripherals;
        std::optional<std::vector<USBDevice>> usbDevices;
    };

    explicit ExtrasReader(std::shared_ptr<Platform::Hardware> hardware);
    /// `now`: seconds on the sampler's clock.
    Snapshot sample(const Request& request, double now);
    /// Drops per-run state (the energy baseline and the power counters); keeps the fan count.
    void close();

private:
    std::shared_ptr<Platform::Hardware> m_hardware;
    std::optional<int> m_fanCount;
    bool m_fanless = false;
    EnergySampler m_energy;
    PowerReader m_power;
};

/// The on-demand sampler of the monitor's costly readings: graphics load,
/// temperatures, fans, power draw, per-application energy and accessories.
///
/// Each claim names metrics and a cadence; every claimed metric gets a stride
/// (live: the base interval, peripherals at least 15 s; background: the
/// metric's own longer stride), and one repeating timer runs at the smallest.
/// With no claim there is no timer and nothing is read. Hardware is read on the
/// monitor's sampling worker, riding on the system monitor's ticks while that
/// monitor ticks at least as often; readings are published on the main thread
/// and keep their last values when the claims are gone.
class MonitorExtras : public QObject {
    Q_OBJECT
public:
    static constexpr int historyLength = 60;

    /// `hardware` defaults to the active platform's facility.
    explicit MonitorExtras(std::shared_ptr<Platform::Hardware> hardware = nullptr, QObject* parent = nullptr);
    ~MonitorExtras() override;

    static const std::vector<ExtraMetric>& allMetrics();
    static QString rawValue(ExtraMetric metric);
    /// The stride of a background claim on `metric`, in seconds.
    static double backgroundStride(ExtraMetric metric);

    void claim(const QString& id, const ExtraMetrics& metrics, SamplingCadence cadence);
    void release(const QString& id);
    bool isClaimed(ExtraMetric metric) const;
    /// The claim identifiers held now.
    std::vector<QString> claimIDs() const;
    /// Forgets when peripherals were last read; reads them at once while claimed.
    void refreshPeripherals();
    /// The panel is about to show: no graphics sample starts within 0.9 s.
    void notePanelWillShow();

    double interval() const { return m_interval; }
    void setInterval(double seconds);
    /// The metric's stride from the present claims; none while unclaimed.
    std::optional<double> stride(ExtraMetric metric) const;
    /// The sampling timer's interval in seconds; 0 when no timer runs.
    double timerInterval() const { return m_timerInterval; }
    bool hasTimer() const { return m_timer.isActive(); }
    /// Runs one sampling tick now (the timer's work).
    void tick();
    /// Takes the ticks from `monitor` while it ticks at least as often as this
    /// sampler's timer: the due readings ride on its trip to the worker, and
    /// the own timer only stands in for missing ticks.
    void paceWith(SystemMonitor* monitor);

    /// Seconds on a monotonic clock; replaceable in tests.
    void setClock(std::function<double()> now) { m_now = std::move(now); }
    /// Reads the hardware on the calling thread instead of the queue.
    void setSynchronous(bool synchronous) { m_synchronous = synchronous; }

    // Readings.
    const std::optional<GPUInfo>& gpuInfo() const { return m_gpuInfo; }
    const std::optional<GPUStats>& gpu() const { return m_gpu; }
    std::optional<double> gpuUsage() const { return m_gpuUsage; }
    const std::vector<double>& gpuHistory() const { return m_gpuHistory; }
    bool gpuChecked() const { return m_gpuChecked; }
    const std::map<SensorGroup, TemperatureValue>& temperatures() const { return m_temperatures; }
    const std::map<SensorGroup, std::vector<double>>& temperatureHistory() const {
        return m_temperatureHistory;
    }
    std::optional<bool> sensorsAvailable() const { return m_sensorsAvailable; }
    /// When each group last had a fresh value (held values do not count).
    const std::map<SensorGroup, double>& temperatureReadAt() const { return m_temperatureReadAt; }
    const std::vector<FanReading>& fans() const { return m_fans; }
    std::optional<int> fanCount() const { return m_fanCount; }
    /// No fans, and the machine says it has none (else none is readable).
    bool fanless() const { return m_fanless; }
    const std::optional<PowerReading>& power() const { return m_power; }
    const std::vector<double>& powerHistory() const { return m_powerHistory; }
    const std::vector<EnergyUsage>& energy() const { return m_energy; }
    bool energyReady() const { return m_energyReady; }
    /// What the energy list's watts rest on.
    EnergyBasis energyBasis() const { return m_energyBasis; }
    const std::vector<Peripheral>& peripherals() const { return m_peripherals; }
    const std::vector<USBDevice>& usbDevices() const { return m_usbDevices; }
    bool peripheralsLoaded() const { return m_peripheralsLoaded; }

    /// Applies one snapshot taken at `now` (the end of every tick).
    void publish(const ExtrasReader::Snapshot& snapshot, double now);

Q_SIGNALS:
    void gpuChanged();
    void temperaturesChanged();
    void fansChanged();
    void powerChanged();
    void energyChanged();
    void peripheralsChanged();
    /// After every published snapshot.
    void published();

private:
    struct Claim {
        ExtraMetrics metrics;
        SamplingCadence cadence;
    };
    void reschedule();
    /// A tick; with a `carrier` the reads ride on that monitor's tick.
    void takeSample(SystemMonitor* carrier);
    void mergePeripherals();

    std::shared_ptr<Platform::Hardware> m_hardware;
    std::shared_ptr<ExtrasReader> m_reader;
    std::shared_ptr<SerialQueue> m_queue;
    QMetaObject::Connection m_pace;
    std::function<double()> m_now;
    bool m_synchronous = false;

    double m_interval = 2;
    std::map<QString, Claim> m_claims;
    QTimer m_timer;
    double m_timerInterval = 0;
    std::map<ExtraMetric, double> m_lastSampled;
    bool m_inFlight = false;
    double m_gpuQuietUntil = 0;

    std::optional<GPUInfo> m_gpuInfo;
    std::optional<GPUStats> m_gpu;
    std::optional<double> m_gpuUsage;
    std::vector<double> m_gpuHistory;
    bool m_gpuChecked = false;
    std::map<SensorGroup, TemperatureValue> m_temperatures;
    std::map<SensorGroup, std::vector<double>> m_temperatureHistory;
    std::optional<bool> m_sensorsAvailable;
    std::map<SensorGroup, double> m_temperatureReadAt;
    std::vector<FanReading> m_fans;
    std::optional<int> m_fanCount;
    bool m_fanless = false;
    std::optional<PowerReading> m_power;
    std::vector<double> m_powerHistory;
    std::vector<EnergyUsage> m_energy;
    bool m_energyReady = false;
    EnergyBasis m_energyBasis = EnergyBasis::processorTime;
    std::vector<Peripheral> m_peripherals;
    std::vector<USBDevice> m_usbDevices;
    bool m_peripheralsLoaded = false;

    HeldValue<GPUStats> m_heldGPU;
    HeldValue<std::vector<FanReading>> m_heldFans;
    std::map<SensorGroup, HeldValue<TemperatureValue>> m_heldTemperatures;
    std::vector<Peripheral> m_registryDevices;
};

}  // namespace quillmar
