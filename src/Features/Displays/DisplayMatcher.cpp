#include "Features/Displays/DisplayMatcher.h"

#include "Platform/Displays/HostDisplays.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace quillmar {

int DisplayMatcher::score(const Platform::DisplayDescription& d, const Platform::DDCService& s) {
    int points = 0;
    if (!d.location.isEmpty() && !s.location.isEmpty() &&
        Platform::HostDisplays::connectorKey(d.location) == Platform::HostDisplays::connectorKey(s.location))
        points += 100;
    // The identification numbers count only when the channel's monitor told any.
    if (s.vendor != 0) {
        if (d.vendor == s.vendor) ++points;
        if (d.week != 0 && d.week == s.week) ++points;
        if (d.year > 1990 && d.year == s.year) ++points;
        if (d.model == s.model) ++points;
        const auto cm = [](int mm) { return int(std::lround(double(mm) / 10.0)); };
        if (d.widthMM > 0 && cm(d.widthMM) == s.widthCM) ++points;
        if (d.heightMM > 0 && cm(d.heightMM) == s.heightCM) ++points;
    }
    if (!d.name.isEmpty() && !s.name.isEmpty() && d.name.compare(s.name, Qt::CaseInsensitive) == 0) ++points;
    if (d.serial != 0 && d.serial == s.serial) ++points;
    return points;
}

std::map<size_t, size_t> DisplayMatcher::assign(const std::vector<Platform::DisplayDescription>& displays,
                                                const std::vector<Platform::DDCService>& services) {
    std::vector<std::tuple<int, size_t, size_t>> candidates;
    for (size_t d = 0; d < displays.size(); ++d)
        for (size_t s = 0; s < services.size(); ++s)
            if (int points = score(displays[d], services[s]); points > 0)
                candidates.emplace_back(points, d, s);
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
        if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
        return std::get<2>(a) < std::get<2>(b);
    });
    std::map<size_t, size_t> out;
    std::set<size_t> used;
    for (const auto& [points, d, s] : candidates) {
        if (out.count(d) || used.count(s)) continue;
        out[d] = s;
        used.insert(s);
    }
    // One display and one channel left over belong together, whatever they scored.
    if (displays.size() - out.size() == 1 && services.size() - used.size() == 1) {
        size_t d = 0, s = 0;
        while (out.count(d)) ++d;
        while (used.count(s)) ++s;
        out[d] = s;
    }
    return out;
}

}  // namespace quillmar
