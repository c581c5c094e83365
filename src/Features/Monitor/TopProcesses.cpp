#include "Features/Monitor/TopProcesses.h"

#include "Features/Monitor/SamplingQueue.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Platform/Platform.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quillmar {

bool TopProcesses::Entry::operator==(const Entry& other) const {
    return id == other.id && memory == other.memory && int64_t(cpu * 1000) == int64_t(other.cpu * 1000);
}

TopProcesses::TopProcesses(std::shared_ptr<Platform::Hardware> hardware, QObject* parent)
    : QObject(parent),
      m_hardware(hardware ? std::move(hardware) : Platform::services().hardware),
      m_queue(monitorSamplingQueue()) {
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_timer.setInterval(periodMs);
        sample();
    });
}

void TopProcesses::paceWith(SystemMonitor* monitor) {
    disconnect(m_pace);
    if (!monitor) return;
    m_pace = connect(monitor, &SystemMonitor::ticked, this, [this, monitor] {
        const int tickMs = int(std::lround(monitor->interval() * 1000));
        if (!m_timer.isActive() || tickMs > periodMs) return;
        // The monitor's ticks stand for ours; ours waits as a fallback.
        m_timer.start(periodMs + tickMs / 2);
        // A faster monitor carries only the ticks that fall due.
        if (m_sinceSample.isValid() && m_sinceSample.elapsed() < periodMs - tickMs / 2) return;
        sample(monitor);
    });
}

TopProcesses::~TopProcesses() = default;

void TopProcesses::start() {
    if (m_timer.isActive()) return;
    sample();
    m_timer.start(periodMs);
}

void TopProcesses::stop() {
    m_timer.stop();
    m_previous.clear();
    m_previousAt = 0;
    ++m_generation;
}

void TopProcesses::sample(SystemMonitor* carrier) {
    m_sinceSample.start();
    const uint64_t now = m_hardware->monotonicNanos();
    const double cores = double(std::max(1, m_hardware->activeProcessorCount()));
    const uint64_t previousAt = m_previousAt;
    const uint64_t generation = m_generation;
    auto hardware = m_hardware;
    auto previous = std::make_shared<std::map<int32_t, Reading>>(m_previous);
    auto walk = [hardware, previous, previousAt, now, cores] {
        return read(*hardware, *previous, previousAt, now, cores);
    };
    QPointer<TopProcesses> self(this);
    auto done = [self, previousAt, now, generation](ReadResult result) {
        if (!self || generation != self->m_generation) return;
        self->apply(std::move(result), previousAt, now);
    };
    if (carrier) {
        carrier->ride([walk, done]() -> std::function<void()> {
            auto result = std::make_shared<ReadResult>(walk());
            return [done, result] { done(std::move(*result)); };
        });
        return;
    }
    m_queue->async<ReadResult>(walk, this, done);
}

void TopProcesses::apply(ReadResult result, uint64_t oldPreviousAt, uint64_t now) {
    m_previous = std::move(result.snapshot);
    m_previousAt = now;
    // The first sample after a start only lays the baseline; it leaves what was shown.
    if (oldPreviousAt != 0 || !result.entries.empty()) {
        const bool changed = result.entries != m_entries;
        m_entries = std::move(result.entries);
        if (changed) Q_EMIT entriesChanged();
    }
    Q_EMIT sampled();
}

TopProcesses::ReadResult TopProcesses::read(Platform::Hardware& hardware,
                                            const std::map<int32_t, Reading>& previous, uint64_t previousAt,
                                            uint64_t now, double cores) {
    ReadResult result;
    auto samples = hardware.processSamples();
    if (!samples || samples->empty()) return result;
    const bool computeEntries = previousAt != 0 && now > previousAt;
    for (const Platform::ProcessSample& s : *samples) {
        if (s.pid <= 0) continue;
        const Reading reading{s.cpuTimeNs, s.readAt ? s.readAt : now};
        result.snapshot[s.pid] = reading;
        if (!computeEntries) continue;
        auto it = previous.find(s.pid);
        // A reused id whose new process has used less time than the old one gives
        // no entry; nor does a process not read again since.
        if (it == previous.end() || reading.cpuTimeNs < it->second.cpuTimeNs || reading.at <= it->second.at)
            continue;
        double share =
            double(reading.cpuTimeNs - it->second.cpuTimeNs) / double(reading.at - it->second.at) / cores;
        if (share > threshold) result.entries.push_back({s.pid, QString(), share, s.residentBytes});
    }
    std::stable_sort(result.entries.begin(), result.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.cpu > b.cpu; });
    if (result.entries.size() > size_t(maximumEntries)) result.entries.resize(maximumEntries);
    // Names only for the few that are shown.
    for (Entry& e : result.entries) {
        e.name = hardware.processName(e.id);
        if (e.name.isEmpty()) e.name = QStringLiteral("pid %1").arg(e.id);
    }
    return result;
}

}  // namespace quillmar
