#include "Features/Displays/DisplaysService.h"

#include "Features/Displays/DDCEngine.h"
#include "Features/Displays/DisplayShared.h"
#include "Features/Displays/SoftwareDimmer.h"
#include "Platform/Platform.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

// Brightness, contrast and volume changes from the panel and the keys, and how they
// reach each display.

Q_DECLARE_LOGGING_CATEGORY(lcDisplays)

namespace quillmar {
namespace {

using Control = ManagedDisplay::Control;

}  // namespace

void DisplaysService::setBrightness(double level, uint32_t display) {
    if (!canChange(display)) return;
    ManagedDisplay record = m_displays[*slot(display)];
    Runtime& st = m_runtime[display];
    record.brightness = clampUnit(level);
    st.userChange = now();
    storeRecord(record);
    apply(record, st, false);
}

std::optional<double> DisplaysService::step(const std::vector<uint32_t>& displays, bool up, double size) {
    std::optional<double> first;
    for (uint32_t id : displays) {
        if (!canChange(id)) continue;
        ManagedDisplay record = m_displays[*slot(id)];
        Runtime& st = m_runtime[id];
        const bool idle = now() - std::max(st.hardwareStamp, st.userChange) > 3;
        double start = record.brightness;
        if (record.control == Control::system && idle) {
            if (std::optional<double> answer = readSystem(id)) {
                st.hardware = *answer;
                st.hardwareStamp = now();
                start =
                    record.extraDimming ? BrightnessScale::shown(*answer, st.software) : clampUnit(*answer);
            }
        }
        const double level = BrightnessStepper::step(start, up, size);
        record.brightness = level;
        st.userChange = now();
        storeRecord(record);
        apply(record, st, record.control == Control::system);
        if (record.control == Control::ddc && idle) scheduleReread(id);
        if (!first) first = level;
    }
    return first;
}

std::optional<uint32_t> DisplaysService::pointerDisplay() const {
    return Platform::services().displays->displayUnderPointer();
}

std::vector<uint32_t> DisplaysService::keyTargets(DisplayPreferences::KeyTarget target) {
    std::vector<uint32_t> eligible;
    for (const ManagedDisplay& d : m_displays) {
        if (!d.isOff && d.control != Control::checking) eligible.push_back(d.id);
    }
    if (target == DisplayPreferences::KeyTarget::all) return eligible;
    const std::optional<uint32_t> under = pointerDisplay();
    if (!under) return eligible.empty() ? eligible : std::vector<uint32_t>{eligible.front()};
    std::vector<uint32_t> out;
    for (uint32_t id : eligible) {
        const bool mirrors =
            m_topology && m_topology->mirrors.count(id) && m_topology->mirrors.at(id) == *under;
        if (id == *under || mirrors) out.push_back(id);
    }
    return out;
}

void DisplaysService::setSoftware(const ManagedDisplay& record, Runtime& st, double level) {
    st.software = level;
    m_dimmer.set(BrightnessScale::dimFactor(level), record.id, record.key);
    m_prefs.setDimLevel(level < 1 ? std::optional<double>(level) : std::nullopt, record.key);
}

void DisplaysService::apply(ManagedDisplay& record, Runtime& st, bool smooth) {
    Q_UNUSED(smooth);  // the system path has no smooth transition here: both set the level directly
    switch (record.control) {
        case Control::checking: return;
        case Control::software: setSoftware(record, st, record.brightness); return;
        case Control::system:
        case Control::ddc:
        case Control::ddcWriteOnly: break;
    }
    const auto [hardware, software] = BrightnessScale::split(record.brightness, record.extraDimming);
    // Brighter: lift the software dim before the hardware changes; darker: after.
    if (software >= st.software && (software != st.software || software < 1))
        setSoftware(record, st, software);
    const double previousSoftware = st.software;
    st.hardware = hardware;
    st.hardwareStamp = now();
    if (record.control == Control::system) {
        if (!Platform::services().displays->setSystemBrightness(record.id, clampUnit(hardware))) {
            // The system refused (permission withdrawn, device gone): dim in software instead.
            qCInfo(lcDisplays,
                   "The system refused the brightness of display %u; switching to software dimming",
                   record.id);
            finishProbe(record.id, Control::software, std::nullopt, false);
            return;
        }
    } else {
        if (record.control == Control::ddcWriteOnly) m_prefs.setWriteOnlyLevel(hardware, record.key);
        write(hardware, kBrightness, record, st);
    }
    if (software < previousSoftware) setSoftware(record, st, software);
}

void DisplaysService::write(double value, uint8_t code, const ManagedDisplay& record, Runtime& st) {
    if (!st.channel) return;
    const uint16_t maximum = st.maxima.count(code) ? st.maxima[code] : 100;
    const uint16_t raw = uint16_t(std::lround(double(maximum) * clampUnit(value)));
    auto last = st.lastRaw.find(code);
    if (last != st.lastRaw.end() && last->second == raw) return;
    st.lastRaw[code] = raw;
    const uint32_t id = record.id;
    const uint64_t serial = ++st.writeSerial;
    DDCEngine::shared().write(raw, code, *st.channel, this,
                              [this, id, serial](bool accepted) { writeFinished(id, accepted, serial); });
}

void DisplaysService::writeFinished(uint32_t display, bool accepted, uint64_t serial) {
    Runtime* st = state(display);
    if (!st || serial != st->writeSerial) return;
    if (accepted) {
        st->failedWrites = 0;
        return;
    }
    if (++st->failedWrites < 3) return;
    qCInfo(lcDisplays, "DDC writes to display %u keep failing; switching to software dimming", display);
    st->failedWrites = 0;
    // The level the user asked for is kept, now made in software, so the slider shows what the screen does.
    if (std::optional<int> i = slot(display)) {
        const double wanted = m_displays[*i].brightness;
        m_prefs.setDimLevel(wanted < 1 ? std::optional<double>(wanted) : std::nullopt, m_displays[*i].key);
    }
    finishProbe(display, Control::software, std::nullopt, false);
}

void DisplaysService::setControl(uint8_t code, double value, uint32_t display) {
    std::optional<int> i = slot(display);
    Runtime* st = state(display);
    if (!i || !st || !st->maxima.count(code)) return;
    ManagedDisplay record = m_displays[*i];
    const double v = clampUnit(value);
    if (code == kContrast)
        record.contrast = v;
    else
        record.volume = v;
    storeRecord(record);
    st->userChange = now();
    write(v, code, record, *st);
}

void DisplaysService::setExtraDimming(bool on, uint32_t display) {
    std::optional<int> i = slot(display);
    Runtime* st = state(display);
    if (!i || !st) return;
    ManagedDisplay record = m_displays[*i];
    QStringList list = m_prefs.extraDimming.get();
    if (on) {
        if (!list.contains(record.key)) list.append(record.key);
        m_prefs.extraDimming.set(list);
        record.extraDimming = true;
        record.brightness = BrightnessScale::shown(st->hardware, st->software);
    } else {
        list.removeAll(record.key);
        m_prefs.extraDimming.set(list);
        if (st->software != 1) {
            st->software = 1;
            m_dimmer.set(1, display, record.key);
        }
        m_prefs.setDimLevel(std::nullopt, record.key);
        record.extraDimming = false;
        record.brightness = clampUnit(st->hardware);
    }
    storeRecord(record);
}

void DisplaysService::setForcedSoftware(bool on, uint32_t display) {
    std::optional<int> i = slot(display);
    if (!i || m_displays[*i].isBuiltIn) return;
    const ManagedDisplay record = m_displays[*i];
    QStringList list = m_prefs.forcedSoftware.get();
    if (on) {
        if (!list.contains(record.key)) list.append(record.key);
        m_prefs.forcedSoftware.set(list);
    } else {
        list.removeAll(record.key);
        m_prefs.forcedSoftware.set(list);
        m_dimmer.restore(display);
        m_prefs.setDimLevel(std::nullopt, record.key);
        m_prefs.forgetWriteOnly(record.key);
        if (Runtime* st = state(display)) {
            st->channel.reset();
            st->maxima.clear();
        }
    }
    if (Runtime* st = state(display)) st->software = 1;
    rebuild(Rebuild::reprobe);
}

}  // namespace quillmar
