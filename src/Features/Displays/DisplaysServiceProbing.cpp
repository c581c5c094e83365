#include "Features/Displays/DisplaysService.h"

#include "Features/Displays/DDCEngine.h"
#include "Features/Displays/DisplayMatcher.h"
#include "Features/Displays/DisplayShared.h"
#include "Features/Displays/SoftwareDimmer.h"
#include "Platform/Platform.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

// Finding how each display is controlled, and reading its levels back.

Q_DECLARE_LOGGING_CATEGORY(lcDisplays)

namespace quillmar {
namespace {

using Control = ManagedDisplay::Control;

/// A raw DDC reading as a level.
double levelOf(const Platform::DDCReading& r) {
    if (r.maximum == 0) return 0;
    return std::clamp(double(r.current) / double(r.maximum), 0.0, 1.0);
}

}  // namespace

std::optional<double> DisplaysService::readSystem(uint32_t display) {
    if (Platform::services().displays->isAsleep(display)) {
        std::optional<int> i = slot(display);
        Runtime* st = state(display);
        if (st && i && m_displays[*i].control == Control::system) return st->hardware;
        return std::nullopt;
    }
    std::optional<double> v = Platform::services().displays->systemBrightness(display);
    if (!v || !std::isfinite(*v) || *v < 0 || *v > 1) return std::nullopt;
    return v;
}

void DisplaysService::probe(std::vector<Probe> probes, int generation) {
    auto list = std::make_shared<std::vector<Probe>>(std::move(probes));
    DDCEngine::shared().discover(this, [this, list, generation](std::vector<Platform::DDCService> services) {
        if (generation != m_generation) return;
        std::vector<Platform::DisplayDescription> identities;
        for (const Probe& p : *list) identities.push_back(p.identity);
        std::map<size_t, Platform::DDCService> assigned;
        for (const auto& [display, service] : DisplayMatcher::assign(identities, services))
            assigned[display] = services[service];
        probeNext(list, std::move(assigned), 0, generation);
    });
}

void DisplaysService::probeNext(std::shared_ptr<std::vector<Probe>> probes,
                                std::map<size_t, Platform::DDCService> assigned, size_t index,
                                int generation) {
    if (generation != m_generation || index >= probes->size()) return;
    const Probe p = (*probes)[index];
    auto next = [this, probes, assigned, index, generation] {
        probeNext(probes, assigned, index + 1, generation);
    };
    Runtime* st = state(p.id);
    if (!st) return next();
    auto svc = assigned.find(index);
    if (svc == assigned.end()) {
        qCInfo(lcDisplays, "No DDC service matches display %u; using software dimming", p.id);
        finishProbe(p.id, Control::software, std::nullopt, p.reconnected);
        return next();
    }
    const int channel = svc->second.channel;
    if (m_prefs.writeOnlyList().contains(p.key)) {
        st->channel = channel;
        st->maxima[kBrightness] = 100;
        finishProbe(p.id, Control::ddcWriteOnly, m_prefs.writeOnlyLevel(p.key).value_or(0.5), p.reconnected);
        return next();
    }
    DDCEngine::shared().read(
        kBrightness, channel, this, [this, p, channel, generation, next](Platform::DDCReading r) {
            Runtime* st = state(p.id);
            if (generation != m_generation || !st) return;
            using S = Platform::DDCReading::Status;
            switch (r.status) {
                case S::reading:
                    st->channel = channel;
                    st->maxima[kBrightness] = r.maximum;
                    st->lastRaw[kBrightness] = r.current;
                    qCInfo(lcDisplays, "Display %u answers DDC: brightness %hu of %hu", p.id, r.current,
                           r.maximum);
                    finishProbe(p.id, Control::ddc, levelOf(r), p.reconnected);
                    probeExtras(p.id, channel, generation, kContrast, next);
                    return;
                case S::noReply:
                    st->channel = channel;
                    st->maxima[kBrightness] = 100;
                    m_prefs.rememberWriteOnly(p.key);
                    qCInfo(lcDisplays, "Display %u takes DDC writes but doesn't reply", p.id);
                    finishProbe(p.id, Control::ddcWriteOnly, m_prefs.writeOnlyLevel(p.key).value_or(0.5),
                                p.reconnected);
                    break;
                case S::unsupported:
                case S::rejected:
                    qCInfo(lcDisplays, "Display %u has no usable DDC channel (%s); using software dimming",
                           p.id, r.status == S::unsupported ? "unsupported" : "rejected");
                    finishProbe(p.id, Control::software, std::nullopt, p.reconnected);
                    break;
            }
            next();
        });
}

void DisplaysService::probeExtras(uint32_t display, int channel, int generation, uint8_t code,
                                  std::function<void()> then) {
    DDCEngine::shared().read(code, channel, this, [=, this](Platform::DDCReading r) {
        Runtime* st = state(display);
        std::optional<int> i = slot(display);
        if (generation != m_generation || !st || !i) return;
        if (r.status == Platform::DDCReading::Status::reading) {
            st->maxima[code] = r.maximum;
            st->lastRaw[code] = r.current;
            ManagedDisplay record = m_displays[*i];
            if (code == kContrast)
                record.contrast = levelOf(r);
            else
                record.volume = levelOf(r);
            storeRecord(record);
        }
        if (code == kContrast)
            probeExtras(display, channel, generation, kVolume, then);
        else
            then();
    });
}

void DisplaysService::finishProbe(uint32_t display, Control control, std::optional<double> hardware,
                                  bool reconnected) {
    std::optional<int> i = slot(display);
    Runtime* st = state(display);
    if (!i || !st) return;
    ManagedDisplay record = m_displays[*i];
    record.control = control;
    st->verdict = control;
    if (!hardware) {
        st->channel.reset();
        double level = m_prefs.dimLevel(record.key).value_or(1.0);
        if (reconnected) level = BrightnessScale::reconnectFloor(level);
        st->software = level;
        record.brightness = level;
        m_dimmer.set(BrightnessScale::dimFactor(level), display, record.key);
    } else {
        st->hardware = *hardware;
        st->hardwareStamp = now();
        applyStoredExtraDimming(record, *st, reconnected);
    }
    storeRecord(record);
}

void DisplaysService::applyStoredExtraDimming(ManagedDisplay& display, Runtime& st, bool reconnected) {
    double software = 1;
    double shownLevel = clampUnit(st.hardware);
    if (display.extraDimming) {
        if (st.hardware > BrightnessScale::kZero) {
            shownLevel = BrightnessScale::shown(st.hardware, 1);
        } else {
            if (std::optional<double> stored = m_prefs.dimLevel(display.key)) {
                software = (*stored < 1 && reconnected) ? BrightnessScale::reconnectFloor(*stored)
                                                        : std::min(*stored, 1.0);
            }
            shownLevel = BrightnessScale::shown(st.hardware, software);
        }
    }
    st.software = software;
    display.brightness = shownLevel;
    m_dimmer.set(BrightnessScale::dimFactor(software), display.id, display.key);
}

void DisplaysService::readExtrasIfNeeded(ManagedDisplay& display, Runtime& st) {
    if (display.control != Control::ddc) return;
    auto level = [&st](uint8_t code) -> std::optional<double> {
        if (!st.maxima.count(code) || !st.lastRaw.count(code)) return std::nullopt;
        return levelOf({Platform::DDCReading::Status::reading, st.lastRaw[code], st.maxima[code]});
    };
    if (auto c = level(kContrast)) display.contrast = c;
    if (auto v = level(kVolume)) display.volume = v;
}

void DisplaysService::refresh() {
    if (!m_running) return;
    rebuild(Rebuild::onChange);
    const double t = now();
    const std::vector<ManagedDisplay> list = m_displays;
    for (const ManagedDisplay& d : list) {
        Runtime* st = state(d.id);
        if (d.isOff || !st || t - st->userChange <= 3) continue;
        if (d.control == Control::system) {
            if (std::optional<double> level = readSystem(d.id)) updateHardware(d.id, *level);
        } else if (d.control == Control::ddc && t - st->hardwareStamp > 3 && st->channel) {
            const int generation = m_generation;
            const uint32_t id = d.id;
            DDCEngine::shared().read(
                kBrightness, *st->channel, this, [this, generation, id](Platform::DDCReading r) {
                    if (generation != m_generation || r.status != Platform::DDCReading::Status::reading)
                        return;
                    if (Runtime* s = state(id)) {
                        s->maxima[kBrightness] = r.maximum;
                        s->lastRaw[kBrightness] = r.current;
                    }
                    updateHardware(id, levelOf(r));
                });
        }
    }
}

void DisplaysService::updateHardware(uint32_t display, double level) {
    std::optional<int> i = slot(display);
    Runtime* st = state(display);
    if (!i || !st) return;
    if (now() - st->userChange <= 0.5) return;
    st->hardware = level;
    st->hardwareStamp = now();
    ManagedDisplay record = m_displays[*i];
    if (level > BrightnessScale::kZero && st->software < 1) {
        // The display left its hardware minimum: the dim below it is over.
        st->software = 1;
        m_dimmer.set(1, display, record.key);
        m_prefs.setDimLevel(std::nullopt, record.key);
    }
    record.brightness = record.extraDimming ? BrightnessScale::shown(level, st->software) : clampUnit(level);
    storeRecord(record);
}

void DisplaysService::scheduleReread(uint32_t display) {
    Runtime* st = state(display);
    if (!st || !st->channel) return;
    const int generation = m_generation;
    DDCEngine::shared().read(
        kBrightness, *st->channel, this, [this, generation, display](Platform::DDCReading r) {
            Runtime* s = state(display);
            std::optional<int> i = slot(display);
            if (generation != m_generation || r.status != Platform::DDCReading::Status::reading || !s || !i)
                return;
            if (now() - s->userChange <= 1) return;
            s->lastRaw[kBrightness] = r.current;
            s->hardware = levelOf(r);
            s->hardwareStamp = now();
            ManagedDisplay record = m_displays[*i];
            record.brightness =
                record.extraDimming ? BrightnessScale::shown(s->hardware, s->software) : s->hardware;
            storeRecord(record);
        });
}

}  // namespace quillmar
