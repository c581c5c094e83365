#include "Features/Monitor/Hardware/Energy.h"

#include <algorithm>
#include <cmath>

namespace quillmar {

bool EnergyUsage::operator==(const EnergyUsage& other) const {
    auto tenths = [](const EnergyUsage& u) { return std::trunc((u.cpu * 100 + u.gpu * 100) * 10); };
    return id == other.id && name == other.name && tenths(*this) == tenths(other);
}

std::vector<EnergyUsage> EnergyMath::rollUp(const std::vector<Entry>& entries,
                                            const std::function<std::optional<QString>(int32_t)>& ownerName,
                                            int limit) {
    std::vector<EnergyUsage> groups;
    std::map<int32_t, size_t> index;
    for (const Entry& e : entries) {
        auto it = index.find(e.owner);
        if (it == index.end()) {
            EnergyUsage u;
            u.id = e.owner;
            u.name = (ownerName ? ownerName(e.owner) : std::nullopt).value_or(e.name);
            u.cpu = e.cpu;
            u.gpu = std::min(e.gpu, 1.0);
            u.watts = e.watts;
            u.processCount = 1;
            index[e.owner] = groups.size();
            groups.push_back(u);
            continue;
        }
        EnergyUsage& u = groups[it->second];
        u.cpu += e.cpu;
        u.gpu = std::min(u.gpu + e.gpu, 1.0);
        if (e.watts) u.watts = *e.watts + u.watts.value_or(0);
        u.processCount += 1;
    }
    std::vector<EnergyUsage> kept;
    for (const EnergyUsage& u : groups) {
        if (u.cpu * 100 + u.gpu * 100 >= 1) kept.push_back(u);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const EnergyUsage& a, const EnergyUsage& b) { return a.impact() > b.impact(); });
    if (int(kept.size()) > limit) kept.resize(size_t(std::max(limit, 0)));
    return kept;
}

EnergySampler::EnergySampler(std::shared_ptr<Platform::Hardware> hardware)
    : m_hardware(std::move(hardware)) {}

void EnergySampler::reset() {
    m_previous.clear();
    m_previousEnergy.reset();
    m_previousAt = 0;
}

std::optional<std::vector<EnergyUsage>> EnergySampler::sample(double maxGap) {
    const uint64_t now = m_hardware->monotonicNanos();
    const double elapsed = m_previousAt ? double(now) - double(m_previousAt) : 0;
    if (m_previousAt != 0 && maxGap * 1e9 < elapsed) reset();

    const auto gpuTimes = m_hardware->graphicsClientTimes();
    const std::optional<uint64_t> energy = m_hardware->powerCounters().packageEnergyMicrojoules;
    std::map<int32_t, Counters> current;
    if (const auto samples = m_hardware->processSamples()) {
        for (const Platform::ProcessSample& s : *samples) {
            if (s.pid <= 0) continue;
            const auto gpu = gpuTimes.find(s.pid);
            current[s.pid] = {s.startTime, double(s.cpuTimeNs),
                              gpu == gpuTimes.end() ? 0 : gpu->second.nanoseconds, s.readAt ? s.readAt : now};
        }
    }
    // A graphics client whose process could not be read still counts.
    std::map<int32_t, QString> names;
    for (const auto& [pid, time] : gpuTimes) {
        if (pid <= 0 || current.count(pid)) continue;
        current[pid] = {0, 0, time.nanoseconds, now};
        names[pid] = time.name;
    }
    if (m_previousAt == 0 || !(elapsed > 0)) {
        m_previous = std::move(current);
        m_previousEnergy = energy;
        m_previousAt = now;
        return std::nullopt;
    }
    // The packages' power over the interval, where both readings exist and the
    // counter did not wrap in between.
    std::optional<double> packageWatts;
    if (energy && m_previousEnergy && *energy >= *m_previousEnergy)
        packageWatts = double(*energy - *m_previousEnergy) * 1e3 / elapsed;  // µJ per ns × 1e3 = W
    m_basis = packageWatts ? EnergyBasis::packagePower : EnergyBasis::processorTime;

    std::vector<EnergyMath::Entry> entries;
    double totalCpu = 0;
    for (const auto& [pid, cur] : current) {
        auto prev = m_previous.find(pid);
        if (prev == m_previous.end()) continue;
        // A reused id (another start time) or counters that went backwards say nothing about this interval.
        if (cur.start != prev->second.start || cur.cpuNanoseconds < prev->second.cpuNanoseconds ||
            cur.gpuNanoseconds < prev->second.gpuNanoseconds)
            continue;
        // Processor time spans the process's own two readings; one not read again since used none.
        const double cpu = cur.at > prev->second.at ? (cur.cpuNanoseconds - prev->second.cpuNanoseconds) /
                                                          double(cur.at - prev->second.at)
                                                    : 0.0;
        const double gpu = std::min(double(cur.gpuNanoseconds - prev->second.gpuNanoseconds) / elapsed, 1.0);
        totalCpu += cpu;
        if (!(cpu > 0.001) && !(gpu > 0.0005)) continue;
        QString name = names.count(pid) ? names[pid] : m_hardware->processName(pid);
        if (name.isEmpty()) name = QStringLiteral("pid ") + QString::number(pid);
        entries.push_back({pid, pid, name, cpu, gpu, std::nullopt});
    }
    if (packageWatts && totalCpu > 0)
        for (EnergyMath::Entry& e : entries)
            if (e.cpu > 0) e.watts = *packageWatts * e.cpu / totalCpu;
    auto result = EnergyMath::rollUp(entries, {}, 8);
    m_previous = std::move(current);
    m_previousEnergy = energy;
    m_previousAt = now;
    return result;
}

}  // namespace quillmar
