#include "Features/Monitor/MonitorExtras.h"

#include "Base/AssignIfChanged.h"
#include "Features/Monitor/SamplingQueue.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Platform/Platform.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quillmar {
namespace {

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void append(double value, std::vector<double>& history) {
    history.push_back(value);
    if (history.size() > size_t(MonitorExtras::historyLength))
        history.erase(history.begin(), history.end() - MonitorExtras::historyLength);
}

}  // namespace

ExtrasReader::ExtrasReader(std::shared_ptr<Platform::Hardware> hardware)
    : m_hardware(std::move(hardware)), m_energy(m_hardware) {}

ExtrasReader::Snapshot ExtrasReader::sample(const Request& request, double now) {
    Snapshot s;
    s.metrics = request.metrics;
    Platform::Hardware& hw = *m_hardware;
    auto wants = [&](ExtraMetric m) { return request.metrics.count(m) > 0; };
    if (request.includeGPUInfo) s.gpuInfo = GPUReader::info(hw);
    if (wants(ExtraMetric::gpu)) s.gpu = GPUReader::read(hw);
    if (wants(ExtraMetric::sensors)) {
        s.temperatures = TemperatureSampler::read(hw);
        s.sensorsAvailable = !s.temperatures->groups.empty();
    }
    if (wants(ExtraMetric::fans)) {
        // The count is found once; a machine whose fans cannot be read at all
        // reports none without caching, so a later read can still find them.
        if (!m_fanCount) {
            m_fanCount = FanProbe::fanCount(hw);
            m_fanless = m_fanCount == 0 && hw.fanless();
        }
        const int count = m_fanCount.value_or(0);
        s.fanCount = count;
        s.fanless = m_fanless;
        s.fans = count > 0 ? FanProbe::read(hw, count)
                           : std::optional<std::vector<FanReading>>(std::vector<FanReading>{});
    }
    if (wants(ExtraMetric::power)) s.power = m_power.read(hw, now);
    if (wants(ExtraMetric::energy)) {
        s.energy = m_energy.sample(request.energyGap);
        s.energyBasis = m_energy.basis();
    }
    if (wants(ExtraMetric::peripherals)) {
        s.peripherals = PeripheralReader::registryBatteries(hw);
        s.usbDevices = PeripheralReader::usbDevices(hw);
    }
    return s;
}

void ExtrasReader::close() {
    m_energy.reset();
    m_power.reset();
}

MonitorExtras::MonitorExtras(std::shared_ptr<Platform::Hardware> hardware, QObject* parent)
    : QObject(parent),
      m_hardware(hardware ? std::move(hardware) : Platform::services().hardware),
      m_reader(std::make_shared<ExtrasReader>(m_hardware)),
      m_queue(monitorSamplingQueue()),
      m_now(monotonicSeconds) {
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A fallback that stood in for the monitor's ticks returns to the own pace.
        m_timer.setInterval(int(std::lround(m_timerInterval * 1000)));
        tick();
    });
    m_heldGPU.maxMisses = 3;
    m_heldGPU.window = 60;
    m_heldFans.maxMisses = 3;
    m_heldFans.window = 60;
}

MonitorExtras::~MonitorExtras() { m_queue->drain(); }

void MonitorExtras::paceWith(SystemMonitor* monitor) {
    disconnect(m_pace);
    if (!monitor) return;
    m_pace = connect(monitor, &SystemMonitor::ticked, this, [this, monitor] {
        if (!m_timer.isActive() || monitor->interval() > m_timerInterval) return;
        // The monitor's ticks stand for ours; ours waits as a fallback.
        m_timer.start(int(std::lround((m_timerInterval + monitor->interval() / 2) * 1000)));
        takeSample(monitor);
    });
}

const std::vector<ExtraMetric>& MonitorExtras::allMetrics() {
    static const std::vector<ExtraMetric> list{ExtraMetric::gpu,    ExtraMetric::sensors,
                                               ExtraMetric::fans,   ExtraMetric::power,
                                               ExtraMetric::energy, ExtraMetric::peripherals};
    return list;
}

QString MonitorExtras::rawValue(ExtraMetric metric) {
    static const QStringList names = {QStringLiteral("gpu"),    QStringLiteral("sensors"),
                                      QStringLiteral("fans"),   QStringLiteral("power"),
                                      QStringLiteral("energy"), QStringLiteral("peripherals")};
    return names.value(int(metric));
}

double MonitorExtras::backgroundStride(ExtraMetric metric) {
    switch (metric) {
        case ExtraMetric::gpu: return 10;
        case ExtraMetric::sensors: return 15;
        case ExtraMetric::fans: return 5;
        case ExtraMetric::power: return 15;
        case ExtraMetric::energy: return 10;
        case ExtraMetric::peripherals: return 60;
    }
    return 60;
}

void MonitorExtras::claim(const QString& id, const ExtraMetrics& metrics, SamplingCadence cadence) {
    ExtraMetrics previous;
    if (auto it = m_claims.find(id); it != m_claims.end()) previous = it->second.metrics;
    m_claims[id] = {metrics, cadence};
    ExtraMetrics added;
    for (ExtraMetric m : metrics) {
        if (!previous.count(m)) added.insert(m);
    }
    // What a live claim adds is due at once, even if another claim had it read lately.
    if (cadence == SamplingCadence::live) {
        for (ExtraMetric m : added) m_lastSampled.erase(m);
    }
    reschedule();
    if (!added.empty()) tick();
}

void MonitorExtras::release(const QString& id) {
    if (!m_claims.erase(id)) return;
    reschedule();
}

bool MonitorExtras::isClaimed(ExtraMetric metric) const {
    for (const auto& [id, c] : m_claims) {
        if (c.metrics.count(metric)) return true;
    }
    return false;
}

std::vector<QString> MonitorExtras::claimIDs() const {
    std::vector<QString> ids;
    for (const auto& [id, c] : m_claims) ids.push_back(id);
    return ids;
}

void MonitorExtras::refreshPeripherals() {
    m_lastSampled.erase(ExtraMetric::peripherals);
    if (isClaimed(ExtraMetric::peripherals)) tick();
}

void MonitorExtras::notePanelWillShow() { m_gpuQuietUntil = m_now() + 0.9; }

void MonitorExtras::setInterval(double seconds) {
    if (seconds == m_interval) return;
    m_interval = seconds;
    reschedule();
}

std::optional<double> MonitorExtras::stride(ExtraMetric metric) const {
    std::optional<double> best;
    for (const auto& [id, c] : m_claims) {
        if (!c.metrics.count(metric)) continue;
        double candidate;
        if (c.cadence == SamplingCadence::live) {
            candidate = metric == ExtraMetric::peripherals ? std::max(m_interval, 15.0) : m_interval;
        } else {
            candidate = std::max(m_interval, backgroundStride(metric));
        }
        if (!best || candidate < *best) best = candidate;
    }
    return best;
}

void MonitorExtras::reschedule() {
    std::optional<double> base;
    for (ExtraMetric m : allMetrics()) {
        auto s = stride(m);
        if (s && (!base || *s < *base)) base = s;
    }
    if (!base) {
        m_timer.stop();
        m_timerInterval = 0;
        m_lastSampled.clear();
        auto reader = m_reader;
        if (m_synchronous)
            reader->close();
        else
            m_queue->async([reader] { reader->close(); });
        return;
    }
    if (m_timer.isActive() && m_timerInterval == *base) return;
    m_timer.stop();
    m_timer.start(int(std::lround(*base * 1000)));
    m_timerInterval = *base;
}

void MonitorExtras::tick() { takeSample(nullptr); }

void MonitorExtras::takeSample(SystemMonitor* carrier) {
    if (m_inFlight) return;
    const double now = m_now();
    ExtraMetrics due;
    for (ExtraMetric m : allMetrics()) {
        auto s = stride(m);
        if (!s) continue;
        auto last = m_lastSampled.find(m);
        if (last == m_lastSampled.end() || now - last->second >= 0.85 * *s) due.insert(m);
    }
    // Reading the graphics load right as the panel opens makes its first frames stutter.
    if (due.count(ExtraMetric::gpu) && now < m_gpuQuietUntil) due.erase(ExtraMetric::gpu);
    if (due.empty()) return;
    for (ExtraMetric m : due) m_lastSampled[m] = now;
    ExtrasReader::Request request;
    request.metrics = due;
    request.includeGPUInfo = !m_gpuInfo.has_value();
    request.energyGap = std::max(4 * m_interval, 30.0);
    if (m_synchronous) {
        publish(m_reader->sample(request, now), m_now());
        return;
    }
    m_inFlight = true;
    auto read = [reader = m_reader, request, now] { return reader->sample(request, now); };
    QPointer<MonitorExtras> self(this);
    auto done = [self](const ExtrasReader::Snapshot& snapshot) {
        if (!self) return;
        self->m_inFlight = false;
        self->publish(snapshot, self->m_now());
    };
    if (carrier) {
        carrier->ride([read, done]() -> std::function<void()> {
            auto snapshot = std::make_shared<ExtrasReader::Snapshot>(read());
            return [done, snapshot] { done(*snapshot); };
        });
        return;
    }
    m_queue->async<ExtrasReader::Snapshot>(read, this, done);
}

void MonitorExtras::publish(const ExtrasReader::Snapshot& snapshot, double now) {
    auto has = [&](ExtraMetric m) { return snapshot.metrics.count(m) > 0; };
    bool gpuChanged = false;
    if (snapshot.gpuInfo) gpuChanged |= assignIfChanged(m_gpuInfo, snapshot.gpuInfo);
    if (has(ExtraMetric::gpu)) {
        gpuChanged |= assignIfChanged(m_gpuChecked, true);
        const std::optional<GPUStats> held = m_heldGPU.update(snapshot.gpu, now);
        gpuChanged |= assignIfChanged(m_gpu, held);
        if (!held) {
            gpuChanged |= assignIfChanged(m_gpuUsage, std::optional<double>());
        } else {
            const double raw = std::clamp(held->device, 0.0, 1.0);
            double fresh = raw;
            if (m_gpuUsage) {
                const double old = *m_gpuUsage;
                fresh = raw > old ? std::min(old + 0.2, raw) : 0.65 * raw + 0.35 * old;
            }
            gpuChanged |= assignIfChanged(m_gpuUsage, std::optional<double>(fresh));
            append(fresh, m_gpuHistory);
            gpuChanged = true;
        }
    }
    if (gpuChanged) Q_EMIT this->gpuChanged();

    if (has(ExtraMetric::sensors) && snapshot.temperatures) {
        bool changed = assignIfChanged(m_sensorsAvailable, std::optional<bool>(snapshot.sensorsAvailable));
        const double window = std::max(2.2 * stride(ExtraMetric::sensors).value_or(m_interval), 12.0);
        std::map<SensorGroup, TemperatureValue> shown;
        for (SensorGroup group : SensorGroups::all()) {
            auto it = m_heldTemperatures.find(group);
            HeldValue<TemperatureValue> held;
            if (it != m_heldTemperatures.end()) {
                held = it->second;
            } else {
                held.maxMisses = 4;
                held.window = window;
            }
            std::optional<TemperatureValue> value;
            auto fresh = snapshot.temperatures->groups.find(group);
            if (fresh != snapshot.temperatures->groups.end()) {
                value = held.update(fresh->second, now);
                m_temperatureReadAt[group] = now;
            } else {
                value = held.update(std::nullopt, now);
            }
            if (value) {
                shown[group] = *value;
                if (group == SensorGroup::cpu || group == SensorGroup::gpu || group == SensorGroup::soc) {
                    append(value->hottest, m_temperatureHistory[group]);
                    changed = true;
                }
            }
            m_heldTemperatures[group] = held;
        }
        changed |= assignIfChanged(m_temperatures, shown);
        if (changed) Q_EMIT temperaturesChanged();
    }

    if (has(ExtraMetric::fans)) {
        bool changed = false;
        if (snapshot.fanCount && snapshot.fanCount != m_fanCount)
            changed |= assignIfChanged(m_fanCount, snapshot.fanCount);
        changed |= assignIfChanged(m_fanless, snapshot.fanless);
        const std::vector<FanReading> list =
            m_heldFans.update(snapshot.fans, now).value_or(std::vector<FanReading>{});
        changed |= assignIfChanged(m_fans, list);
        if (changed) Q_EMIT fansChanged();
    }

    if (has(ExtraMetric::power)) {
        bool changed = assignIfChanged(m_power, snapshot.power);
        if (snapshot.power && snapshot.power->systemWatts) {
            append(*snapshot.power->systemWatts, m_powerHistory);
            changed = true;
        }
        if (changed) Q_EMIT powerChanged();
    }

    if (has(ExtraMetric::energy) && snapshot.energy) {
        // Equality of usages ignores small changes; a new list is always stored.
        bool changed =
            m_energy != *snapshot.energy || !m_energyReady || m_energyBasis != snapshot.energyBasis;
        m_energyBasis = snapshot.energyBasis;
        m_energy = *snapshot.energy;
        m_energyReady = true;
        if (changed) Q_EMIT energyChanged();
    }

    if (has(ExtraMetric::peripherals)) {
        m_registryDevices = snapshot.peripherals.value_or(std::vector<Peripheral>{});
        const std::vector<Peripheral> before = m_peripherals;
        mergePeripherals();
        bool changed = before != m_peripherals;
        if (snapshot.usbDevices) changed |= assignIfChanged(m_usbDevices, *snapshot.usbDevices);
        changed |= assignIfChanged(m_peripheralsLoaded, true);
        if (changed) Q_EMIT peripheralsChanged();
    }
    Q_EMIT published();
}

void MonitorExtras::mergePeripherals() {
    // Wireless accessories report their batteries through the same power-supply
    // class as wired ones here, so the registry list is the only source.
    std::vector<Peripheral> merged = PeripheralReader::merge({m_registryDevices});
    if (merged != m_peripherals) m_peripherals = std::move(merged);
}

}  // namespace quillmar
