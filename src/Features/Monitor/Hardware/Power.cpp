#include "Features/Monitor/Hardware/Power.h"

namespace quillmar {
namespace {

std::optional<double> believable(std::optional<double> watts) {
    if (watts && *watts > 0 && *watts < 1000) return watts;
    return std::nullopt;
}

}  // namespace

PowerReading PowerReader::read(Platform::Hardware& hardware, double now) {
    const Platform::PowerCounters counters = hardware.powerCounters();
    PowerReading reading;
    std::optional<double> packageWatts;
    if (counters.packageEnergyMicrojoules) {
        const uint64_t energy = *counters.packageEnergyMicrojoules;
        // A counter that wrapped or was reset gives no figure for this interval.
        if (m_previous && now > m_previous->at && energy >= m_previous->microjoules)
            packageWatts = double(energy - m_previous->microjoules) / 1e6 / (now - m_previous->at);
        m_previous = Baseline{energy, now};
    } else {
        m_previous.reset();
    }
    reading.systemWatts = believable(counters.dischargeWatts);
    if (!reading.systemWatts) reading.systemWatts = believable(packageWatts);
    if (counters.externalPower) reading.adapterWatts = believable(counters.adapterWatts);
    return reading;
}

}  // namespace quillmar
