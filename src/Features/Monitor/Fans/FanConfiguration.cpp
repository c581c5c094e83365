#include "Features/Monitor/Fans/FanConfiguration.h"

#include "Features/Monitor/Fans/FanHelperProtocol.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quillmar {

namespace {
struct SourceRow {
    FanCurveSource source;
    const char* raw;
    const char* title;
};
constexpr SourceRow kFanSources[] = {
    {FanCurveSource::hottestSoC, "hottestSoC", "Hottest chip sensor"},
    {FanCurveSource::averageSoC, "averageSoC", "Average chip temperature"},
    {FanCurveSource::hottestCPU, "hottestCPU", "Hottest CPU core"},
    {FanCurveSource::averageCPU, "averageCPU", "Average CPU temperature"},
    {FanCurveSource::hottestGPU, "hottestGPU", "Hottest GPU sensor"},
};

const SourceRow& fanSourceRow(FanCurveSource source) {
    for (const auto& row : kFanSources)
        if (row.source == source) return row;
    return kFanSources[0];
}

bool validLevel(int level) { return level >= 0 && level <= 100 && level % 5 == 0; }
}  // namespace

const std::vector<FanCurveSource>& FanCurveSources::all() {
    static const std::vector<FanCurveSource> list = [] {
        std::vector<FanCurveSource> out;
        for (const auto& row : kFanSources) out.push_back(row.source);
        return out;
    }();
    return list;
}

QString FanCurveSources::rawValue(FanCurveSource source) {
    return QString::fromLatin1(fanSourceRow(source).raw);
}

std::optional<FanCurveSource> FanCurveSources::fromRaw(const QString& raw) {
    for (const auto& row : kFanSources)
        if (raw == QLatin1String(row.raw)) return row.source;
    return std::nullopt;
}

QString FanCurveSources::title(FanCurveSource source) {
    return QString::fromLatin1(fanSourceRow(source).title);
}

std::optional<double> FanCurveSources::temperature(FanCurveSource source,
                                                   const TemperatureSampler::Sample& sample) {
    auto group = [&](SensorGroup g) -> const TemperatureValue* {
        auto it = sample.groups.find(g);
        return it == sample.groups.end() ? nullptr : &it->second;
    };
    switch (source) {
        case FanCurveSource::hottestSoC:
            if (auto* v = group(SensorGroup::soc)) return v->hottest;
            return std::nullopt;
        case FanCurveSource::averageSoC:
            if (auto* v = group(SensorGroup::soc)) return v->average;
            return std::nullopt;
        case FanCurveSource::hottestCPU:
        case FanCurveSource::averageCPU:
            if (!sample.cpuFromCoreKeys) return std::nullopt;
            if (auto* v = group(SensorGroup::cpu))
                return source == FanCurveSource::hottestCPU ? v->hottest : v->average;
            return std::nullopt;
        case FanCurveSource::hottestGPU:
            if (auto* v = group(SensorGroup::gpu)) return v->hottest;
            return std::nullopt;
    }
    return std::nullopt;
}

FanCurve FanCurve::defaultCurve() { return {FanCurveSource::hottestSoC, {{50, 0}, {70, 100}}}; }

bool FanCurve::isValid() const {
    if (points.size() < 2 || points.size() > 8) return false;
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& p = points[i];
        // Written so that a temperature that is not a number fails.
        if (!(p.temperature >= 20 && p.temperature <= 110) || !validLevel(p.level)) return false;
        if (i > 0 && (!(p.temperature > points[i - 1].temperature) || p.level < points[i - 1].level))
            return false;
    }
    return true;
}

int FanCurve::level(double t) const {
    if (points.empty()) return 0;
    if (t <= points.front().temperature) return points.front().level;
    if (t >= points.back().temperature || points.size() == 1) return points.back().level;
    for (size_t i = 1; i < points.size(); ++i) {
        const auto& b = points[i];
        if (!(b.temperature >= t)) continue;
        const auto& a = points[i - 1];
        const double span = b.temperature - a.temperature;
        const double fraction = span > 0 ? (t - a.temperature) / span : 1;
        return FanLevels::roundUpToStep(a.level + (b.level - a.level) * fraction);
    }
    return points.back().level;
}

QByteArray FanCurve::encoded() const { return toBytes(FanJson::encode(*this)); }

std::optional<FanCurve> FanCurve::decode(const QByteArray& data) {
    auto json = parseJson(data);
    if (!json) return std::nullopt;
    return FanJson::decodeCurve(*json);
}

FanCurve FanCurve::fromStored(const QByteArray& data) {
    if (auto curve = decode(data); curve && curve->isValid()) return *curve;
    return defaultCurve();
}

int FanLevels::roundUpToStep(double x) {
    if (!(x >= 0)) return 0;
    const double steps = std::ceil(std::min(x, 100.0) / 5 - 1e-9);
    return std::min(int(steps) * 5, 100);
}

bool FanConfiguration::isValid() const {
    if (auto* m = asManual()) return validLevel(m->level);
    const auto& list = *asCurves();
    if (list.empty()) return false;
    std::set<FanCurveSource> sources;
    for (const auto& curve : list) {
        if (!curve.isValid()) return false;
        sources.insert(curve.source);
    }
    return sources.size() == list.size();
}

}  // namespace quillmar
