#include "Features/Monitor/SystemMonitor.h"

#include "Base/AssignIfChanged.h"
#include "Base/MainThread.h"
#include "Features/Monitor/SamplingQueue.h"
#include "Platform/Platform.h"

#include <QPointer>

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmar {
namespace {

double wallClock() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

}  // namespace

SystemMonitor::SystemMonitor(std::shared_ptr<Platform::Hardware> hardware, QObject* parent)
    : QObject(parent),
      m_hardware(hardware ? std::move(hardware) : Platform::services().hardware),
      m_queue(monitorSamplingQueue()),
      m_now(wallClock) {
    m_coreCount = std::max(1, m_hardware->activeProcessorCount());
    m_memoryTotal = m_hardware->physicalMemory();
    m_uptime = m_hardware->uptime();
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_boarding = true;
        Q_EMIT ticked();
        m_boarding = false;
        sample();
    });
}

SystemMonitor::~SystemMonitor() = default;

void SystemMonitor::claim(const QString& id) {
    m_clients.insert(id);
    if (m_timer.isActive()) return;
    sample();
    startTimer();
}

void SystemMonitor::release(const QString& id) {
    if (!m_clients.remove(id)) return;
    if (m_clients.isEmpty()) m_timer.stop();
}

void SystemMonitor::setInterval(double seconds) {
    if (!(seconds >= 1)) seconds = 1;
    if (seconds == m_interval) return;
    m_interval = seconds;
    if (m_timer.isActive()) {
        m_timer.stop();
        startTimer();
    }
}

void SystemMonitor::ride(TickWork read) {
    if (m_boarding) {
        m_riders.push_back(std::move(read));
        return;
    }
    travel({std::move(read)});
}

void SystemMonitor::travel(std::vector<TickWork> riders) {
    if (riders.empty()) return;
    if (m_synchronous) {
        for (const TickWork& rider : riders) rider()();
        return;
    }
    m_queue->async([riders = std::move(riders)] {
        std::vector<std::function<void()>> after;
        after.reserve(riders.size());
        for (const TickWork& rider : riders) after.push_back(rider());
        MainThread::post([after = std::move(after)] {
            for (const auto& step : after) step();
        });
    });
}

void SystemMonitor::startTimer() { m_timer.start(int(std::lround(m_interval * 1000))); }

double SystemMonitor::memoryFraction() const {
    return m_memoryTotal == 0 ? 0 : double(m_memoryUsed) / double(m_memoryTotal);
}

double SystemMonitor::diskUsedFraction() const {
    return m_diskTotal == 0 ? 0 : 1 - double(m_diskFree) / double(m_diskTotal);
}

void SystemMonitor::append(double value, std::vector<double>& history) {
    history.push_back(value);
    if (history.size() > size_t(historyLength)) history.erase(history.begin(), history.end() - historyLength);
}

SystemMonitor::HostReading SystemMonitor::read(Platform::Hardware& hardware, bool full) {
    HostReading r;
    r.ticks = hardware.cpuLoad();
    r.memory = hardware.memoryStatistics();
    r.swap = hardware.swapUsed();
    r.pressure = hardware.memoryPressureLevel();
    r.interfaces = hardware.interfaceCounters();
    r.full = full;
    if (full) {
        r.disk = hardware.volumeCapacity(QStringLiteral("/"));
        r.battery = makeBattery(hardware.powerSources(), hardware.smartBattery());
    }
    r.uptime = hardware.uptime();
    return r;
}

void SystemMonitor::sample() {
    std::vector<TickWork> riders = std::exchange(m_riders, {});
    // A tick that comes while the previous read is still out is dropped rather
    // than queued behind it.
    if (m_inFlight) {
        travel(std::move(riders));
        return;
    }
    const double now = m_now();
    // After a long pause (sleep, a stretch without claims) the next load and
    // rates must not be averaged over the pause.
    if (m_lastSample && now - *m_lastSample > std::max(3 * m_interval, 10.0)) {
        m_previousTicks.reset();
        m_previousNet.reset();
    }
    m_lastSample = now;
    const bool full = m_sampleCount % 5 == 0;
    if (m_synchronous) {
        apply(read(*m_hardware, full), now);
        for (const TickWork& rider : riders) rider()();
        return;
    }
    m_inFlight = true;
    // One trip: the host reading and every rider's read on the worker, then one
    // hand-back that publishes the readings and runs what the riders returned.
    QPointer<SystemMonitor> self(this);
    m_queue->async([self, hardware = m_hardware, full, now, riders = std::move(riders)] {
        HostReading reading = read(*hardware, full);
        std::vector<std::function<void()>> after;
        after.reserve(riders.size());
        for (const TickWork& rider : riders) after.push_back(rider());
        MainThread::post([self, reading = std::move(reading), now, after = std::move(after)] {
            if (self) {
                self->m_inFlight = false;
                self->apply(reading, now);
            }
            for (const auto& step : after) step();
        });
    });
}

void SystemMonitor::apply(const HostReading& reading, double now) {
    if (applyCPU(reading)) Q_EMIT cpuChanged();
    if (applyMemory(reading)) Q_EMIT memoryChanged();
    if (applyNetwork(reading, now)) Q_EMIT networkChanged();
    if (reading.full) {
        if (applyDisk(reading)) Q_EMIT diskChanged();
        if (assignIfChanged(m_battery, reading.battery)) Q_EMIT batteryChanged();
    }
    if (assignIfChanged(m_uptime, reading.uptime)) Q_EMIT uptimeChanged();
    m_sampledAt = m_uptime;
    ++m_sampleCount;
    Q_EMIT sampled();
}

bool SystemMonitor::applyCPU(const HostReading& reading) {
    if (!reading.ticks) return false;
    const Platform::CpuTicks& t = *reading.ticks;
    bool changed = false;
    if (m_previousTicks) {
        const Platform::CpuTicks& p = *m_previousTicks;
        // Counters only run backwards when processors go offline; such a tick
        // publishes nothing and re-bases, so fractions stay within 0...1.
        if (t.user >= p.user && t.nice >= p.nice && t.system >= p.system && t.idle >= p.idle) {
            double busyUser = double(t.user - p.user) + double(t.nice - p.nice);
            double busySystem = double(t.system - p.system);
            double idle = double(t.idle - p.idle);
            double total = busyUser + busySystem + idle;
            if (total > 0) {
                changed |= assignIfChanged(m_cpuUser, busyUser / total);
                changed |= assignIfChanged(m_cpuSystem, busySystem / total);
                changed |= assignIfChanged(m_cpu, (busyUser + busySystem) / total);
                append(m_cpu, m_cpuHistory);
                changed = true;
            }
        }
    }
    m_previousTicks = t;
    return changed;
}

bool SystemMonitor::applyMemory(const HostReading& reading) {
    if (!reading.memory) return false;
    assignIfChanged(m_memoryApp, reading.memory->app);
    assignIfChanged(m_memoryWired, reading.memory->wired);
    assignIfChanged(m_memoryCompressed, reading.memory->compressed);
    const uint64_t used =
        reading.memory->available
            ? m_memoryTotal - std::min(*reading.memory->available, m_memoryTotal)
            : std::min(reading.memory->app + reading.memory->wired + reading.memory->compressed,
                       m_memoryTotal);
    assignIfChanged(m_memoryUsed, used);
    if (reading.swap) assignIfChanged(m_swapUsed, *reading.swap);
    if (reading.pressure) {
        int level = *reading.pressure;
        assignIfChanged(m_memoryPressure, level == 4 ? 1.0 : level == 2 ? 0.6 : 0.2);
    }
    // The history grows with every reading, so memory always changed.
    append(memoryFraction(), m_memoryHistory);
    return true;
}

bool SystemMonitor::applyNetwork(const HostReading& reading, double now) {
    if (!reading.interfaces) return false;
    uint64_t received = 0, sent = 0;
    std::vector<QString> names;
    for (const auto& [name, counters] : *reading.interfaces) {
        received += counters.received;
        sent += counters.sent;
        names.push_back(name);
    }
    bool changed = false;
    if (m_previousNet && names == m_interfaceSet) {
        double elapsed = now - m_previousNet->at;
        if (elapsed > 0) {
            // A counter that went backwards (an interface reset) counts as no traffic.
            uint64_t receivedDelta =
                received >= m_previousNet->received ? received - m_previousNet->received : 0;
            uint64_t sentDelta = sent >= m_previousNet->sent ? sent - m_previousNet->sent : 0;
            assignIfChanged(m_downloadRate, double(receivedDelta) / elapsed);
            assignIfChanged(m_uploadRate, double(sentDelta) / elapsed);
            m_sessionDownloaded += receivedDelta;
            m_sessionUploaded += sentDelta;
            append(m_downloadRate, m_downloadHistory);
            append(m_uploadRate, m_uploadHistory);
            changed = true;
        }
    }
    m_previousNet = NetBaseline{received, sent, now};
    m_interfaceSet = std::move(names);
    return changed;
}

bool SystemMonitor::applyDisk(const HostReading& reading) {
    if (!reading.disk) return false;
    bool changed = assignIfChanged(m_diskFree, reading.disk->availableForImportantUsage.value_or(0));
    changed |= assignIfChanged(m_diskTotal, reading.disk->total.value_or(0));
    return changed;
}

QString SystemMonitor::displayCondition(const QString& raw) {
    const QString word = raw.trimmed();
    if (word.compare(QLatin1String("Good"), Qt::CaseInsensitive) == 0) return QStringLiteral("Normal");
    if (word.compare(QLatin1String("Service Battery"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Service recommended");
    // The kernel's words for a battery that needs a look; passing states
    // (too warm, too cold) pass through as they are.
    for (const char* worn : {"Dead", "Unspecified failure", "Calibration required"})
        if (word.compare(QLatin1String(worn), Qt::CaseInsensitive) == 0)
            return QStringLiteral("Service recommended");
    return word;
}

std::optional<SystemMonitor::Battery> SystemMonitor::makeBattery(
    const std::optional<std::vector<Platform::PowerSourceDescription>>& sources,
    const std::optional<Platform::SmartBatteryProperties>& smart) {
    if (!sources) return std::nullopt;
    const Platform::PowerSourceDescription* d = nullptr;
    for (const auto& source : *sources) {
        if (source.type == u"InternalBattery") {
            d = &source;
            break;
        }
    }
    if (!d) return std::nullopt;
    Battery b;
    double current = double(d->currentCapacity.value_or(0));
    double max = double(d->maxCapacity.value_or(100));
    b.level = max > 0 ? current / max : 0;
    b.isCharging = d->isCharging.value_or(false);
    b.isPluggedIn = d->powerSourceState == u"AC Power";
    std::optional<int64_t> time;
    if (b.isCharging) {
        time = d->timeToFullCharge;
    } else if (!b.isPluggedIn) {
        time = d->timeToEmpty;
    }
    if (time) {
        if (*time >= 1 && *time <= 10079) b.minutesRemaining = int(*time);
        b.isCalculating = *time < 0;
    }
    b.isFullyCharged = d->isCharged.value_or(false);

    if (smart) {
        if (smart->cycleCount) b.cycleCount = int(*smart->cycleCount);
        if (smart->designCapacity && *smart->designCapacity > 0) {
            auto full =
                smart->nominalChargeCapacity ? smart->nominalChargeCapacity : smart->fullChargeCapacity;
            if (full) b.health = std::min(double(*full) / double(*smart->designCapacity), 1.0);
        }
        if (smart->voltage && smart->amperage) {
            double w = std::abs(double(*smart->amperage) * (double(*smart->voltage) / 1000.0) / 1000.0);
            if (w > 0.05 && w < 1000) b.watts = w;
        }
        if (smart->temperature && *smart->temperature > 0) {
            double celsius = double(*smart->temperature) / 100.0;
            if (celsius > 1 && celsius < 80) b.temperature = celsius;
        }
        if (smart->condition) b.condition = displayCondition(*smart->condition);
        if (b.isPluggedIn) {
            if (smart->adapterWatts && *smart->adapterWatts >= 1 && *smart->adapterWatts <= 999) {
                b.adapterRating = int(*smart->adapterWatts);
            }
            if (smart->adapterName) {
                QString name = smart->adapterName->trimmed();
                if (!name.isEmpty()) b.adapterName = name;
            }
        }
    }
    return b;
}

}  // namespace quillmar
