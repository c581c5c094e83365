#include "Features/Monitor/Hardware/Sensors.h"

#include <algorithm>
#include <cmath>

namespace quillmar {

const std::vector<SensorGroup>& SensorGroups::all() {
    static const std::vector<SensorGroup> list{SensorGroup::cpu, SensorGroup::gpu, SensorGroup::soc,
                                               SensorGroup::ssd, SensorGroup::battery};
    return list;
}

QString SensorGroups::rawValue(SensorGroup group) {
    switch (group) {
        case SensorGroup::cpu: return QStringLiteral("cpu");
        case SensorGroup::gpu: return QStringLiteral("gpu");
        case SensorGroup::soc: return QStringLiteral("soc");
        case SensorGroup::ssd: return QStringLiteral("ssd");
        case SensorGroup::battery: return QStringLiteral("battery");
    }
    return {};
}

std::optional<SensorGroup> SensorGroups::fromRaw(const QString& raw) {
    for (SensorGroup g : all()) {
        if (rawValue(g) == raw) return g;
    }
    return std::nullopt;
}

std::optional<TemperatureValue> TemperatureValue::of(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    TemperatureValue v;
    v.hottest = *std::max_element(values.begin(), values.end());
    double sum = 0;
    for (double x : values) sum += x;
    v.average = sum / double(values.size());
    v.sensorCount = int(values.size());
    return v;
}

TemperatureUnit TemperatureUnits::fromRaw(const QString& raw) {
    return raw == QLatin1String("fahrenheit") ? TemperatureUnit::fahrenheit : TemperatureUnit::celsius;
}

namespace {

QString whole(TemperatureUnit unit, double celsius) {
    double v = unit == TemperatureUnit::fahrenheit ? celsius * 9 / 5 + 32 : celsius;
    if (!std::isfinite(v)) return QStringLiteral("–");
    return QString::number(std::llround(v));
}

bool within(double v, double low, double high) { return v >= low && v < high; }

std::vector<double> believable(const std::vector<double>& values, double low, double high) {
    std::vector<double> out;
    for (double v : values) {
        if (within(v, low, high)) out.push_back(v);
    }
    return out;
}

}  // namespace

QString TemperatureUnits::format(TemperatureUnit unit, double celsius) {
    return whole(unit, celsius) +
           (unit == TemperatureUnit::fahrenheit ? QStringLiteral("°F") : QStringLiteral("°C"));
}

QString TemperatureUnits::shortText(TemperatureUnit unit, double celsius) {
    return whole(unit, celsius) + QStringLiteral("°");
}

SensorCatalog::Source SensorCatalog::classify(const Platform::TemperatureSensor& sensor) {
    const QString chip = sensor.chip.toLower();
    const QString label = sensor.label.toLower();
    if (chip.contains(u"nvme") || chip.contains(u"drivetemp")) return Source::ssd;
    if (chip.startsWith(u"bat") || label.contains(u"battery")) return Source::battery;
    static const QStringList graphics = {QStringLiteral("amdgpu"), QStringLiteral("radeon"),
                                         QStringLiteral("nouveau"), QStringLiteral("i915"),
                                         QStringLiteral("xe")};
    if (graphics.contains(chip) || chip.contains(u"gpu")) return Source::gpu;
    if (chip.contains(u"soc") || label.contains(u"soc")) return Source::soc;
    static const QStringList processors = {QStringLiteral("coretemp"), QStringLiteral("k10temp"),
                                           QStringLiteral("zenpower"), QStringLiteral("cpu_thermal")};
    if (processors.contains(chip)) {
        if (label.startsWith(u"core ") || label.startsWith(u"tccd")) return Source::cpuCore;
        return Source::cpuOther;
    }
    return Source::none;
}

SensorCatalog::Classified SensorCatalog::classify(const std::vector<Platform::TemperatureSensor>& sensors) {
    Classified c;
    for (const auto& s : sensors) {
        switch (classify(s)) {
            case Source::cpuCore: c.cpuCore.push_back(s.celsius); break;
            case Source::cpuOther: c.cpuOther.push_back(s.celsius); break;
            case Source::gpu: c.gpu.push_back(s.celsius); break;
            case Source::soc: c.soc.push_back(s.celsius); break;
            case Source::ssd: c.ssd.push_back(s.celsius); break;
            case Source::battery: c.battery.push_back(s.celsius); break;
            case Source::none: break;
        }
    }
    return c;
}

std::map<SensorGroup, TemperatureValue> SensorCatalog::summarize(const Classified& values) {
    std::vector<double> cpu = believable(values.cpuCore, 10, 125);
    if (cpu.empty()) cpu = believable(values.cpuOther, 10, 125);
    const std::vector<double> gpu = believable(values.gpu, 10, 125);
    std::vector<double> soc = believable(values.soc, 10, 125);
    if (soc.empty()) {
        soc = cpu;
        soc.insert(soc.end(), gpu.begin(), gpu.end());
    }
    std::map<SensorGroup, TemperatureValue> out;
    auto put = [&](SensorGroup g, const std::vector<double>& list) {
        if (auto v = TemperatureValue::of(list)) out[g] = *v;
    };
    put(SensorGroup::cpu, cpu);
    put(SensorGroup::gpu, gpu);
    put(SensorGroup::soc, soc);
    put(SensorGroup::ssd, believable(values.ssd, 1, 110));
    put(SensorGroup::battery, believable(values.battery, 1, 80));
    return out;
}

TemperatureSampler::Sample TemperatureSampler::read(Platform::Hardware& hardware) {
    Sample sample;
    auto sensors = hardware.temperatureSensors();
    if (!sensors) return sample;
    const SensorCatalog::Classified classified = SensorCatalog::classify(*sensors);
    sample.cpuFromCoreKeys = !believable(classified.cpuCore, 10, 125).empty();
    sample.groups = SensorCatalog::summarize(classified);
    return sample;
}

QString FanReading::title(int count) const {
    if (count == 1) return QStringLiteral("Fan");
    if (count == 2 && id == 0) return QStringLiteral("Left fan");
    if (count == 2 && id == 1) return QStringLiteral("Right fan");
    return QStringLiteral("Fan ") + QString::number(id + 1);
}

std::optional<int> FanProbe::fanCount(Platform::Hardware& hardware) {
    auto fans = hardware.fanSensors();
    if (!fans) return std::nullopt;
    return int(fans->size());
}

QString FanProbe::unreadableText() { return QStringLiteral("No fan sensors are readable on this computer."); }

std::optional<std::vector<FanReading>> FanProbe::read(Platform::Hardware& hardware, int count) {
    if (count <= 0) return std::vector<FanReading>{};
    auto fans = hardware.fanSensors();
    if (!fans || int(fans->size()) < count) return std::nullopt;
    auto speed = [](std::optional<double> v) -> std::optional<double> {
        if (v && *v >= 0 && *v <= 20000) return v;
        return std::nullopt;
    };
    std::vector<FanReading> out;
    for (int i = 0; i < count; ++i) {
        const Platform::FanSensor& f = (*fans)[size_t(i)];
        auto rpm = speed(f.rpm);
        if (!rpm) return std::nullopt;
        FanReading r;
        r.id = i;
        r.rpm = *rpm;
        r.minRPM = speed(f.minRPM).value_or(0);
        r.maxRPM = std::max(speed(f.maxRPM).value_or(0), r.minRPM);
        r.targetRPM = speed(f.targetRPM);
        r.mode = f.mode;
        out.push_back(r);
    }
    return out;
}

}  // namespace quillmar
