#include "Platform/Displays/SimDisplays.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace quillmar::Platform {

void SimDisplaysState::setDisplays(std::vector<SimDisplay> displays) {
    std::lock_guard lock(m_mutex);
    m_displays = std::move(displays);
}

std::vector<SimDisplay> SimDisplaysState::displays() const {
    std::lock_guard lock(m_mutex);
    return m_displays;
}

void SimDisplaysState::update(uint32_t id, const std::function<void(SimDisplay&)>& change) {
    std::lock_guard lock(m_mutex);
    for (SimDisplay& d : m_displays) {
        if (d.description.id == id) change(d);
    }
}

std::optional<SimDisplay> SimDisplaysState::display(uint32_t id) const {
    std::lock_guard lock(m_mutex);
    for (const SimDisplay& d : m_displays) {
        if (d.description.id == id) return d;
    }
    return std::nullopt;
}

GammaTable SimDisplaysState::identityGamma() {
    GammaTable t;
    for (int i = 0; i < 256; ++i) {
        const float v = float(i) / 255.0f;
        t.red.push_back(v);
        t.green.push_back(v);
        t.blue.push_back(v);
    }
    return t;
}

void SimDisplaysState::seedDemo() {
    SimDisplay builtIn;
    builtIn.description = {1,
                           QStringLiteral("Built-in Display"),
                           true,
                           1552,
                           41003,
                           0,
                           QStringLiteral("panel0"),
                           QRect(0, 0, 1512, 982)};
    builtIn.systemBrightness = 0.7;
    builtIn.gamma = identityGamma();

    SimDisplay external;
    external.description = {2,
                            QStringLiteral("Studio 27"),
                            false,
                            7789,
                            30512,
                            16843009,
                            QStringLiteral("dp1"),
                            QRect(1512, 0, 2560, 1440)};
    SimDisplay::DDC ddc;
    ddc.channel = 1;
    ddc.values = {{0x10, {45, 100}}, {0x12, {50, 100}}, {0x62, {30, 100}}};
    external.ddc = ddc;
    external.gamma = identityGamma();

    setDisplays({builtIn, external});
    std::lock_guard lock(m_mutex);
    keyboardLevel = 0.5;
}

void SimDisplaysState::notifyChanged() {
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
    }
    if (handler) handler();
}

SimDisplays::SimDisplays(std::shared_ptr<SimDisplaysState> state) : m_state(std::move(state)) {}

SimDisplay* SimDisplays::find(uint32_t id) {
    for (SimDisplay& d : m_state->m_displays) {
        if (d.description.id == id) return &d;
    }
    return nullptr;
}

SimDisplay* SimDisplays::findChannel(int channel) {
    for (SimDisplay& d : m_state->m_displays) {
        if (d.ddc && d.ddc->channel == channel) return &d;
    }
    return nullptr;
}

std::vector<DisplayDescription> SimDisplays::displays() {
    std::lock_guard lock(m_state->m_mutex);
    std::vector<DisplayDescription> out;
    for (const SimDisplay& d : m_state->m_displays) out.push_back(d.description);
    return out;
}

bool SimDisplays::isAsleep(uint32_t id) {
    std::lock_guard lock(m_state->m_mutex);
    SimDisplay* d = find(id);
    return d && d->asleep;
}

std::optional<double> SimDisplays::systemBrightness(uint32_t id) {
    std::lock_guard lock(m_state->m_mutex);
    SimDisplay* d = find(id);
    return d ? d->systemBrightness : std::nullopt;
}

bool SimDisplays::setSystemBrightness(uint32_t id, double level) {
    std::lock_guard lock(m_state->m_mutex);
    SimDisplay* d = find(id);
    if (!d || !d->systemBrightness || d->refuseSystemWrites) return false;
    d->systemBrightness = std::clamp(level, 0.0, 1.0);
    ++m_state->systemWrites;
    return true;
}

bool SimDisplays::supportsDDC() {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->ddcAvailable;
}

std::vector<DDCService> SimDisplays::ddcServices() {
    std::lock_guard lock(m_state->m_mutex);
    std::vector<DDCService> out;
    if (!m_state->ddcAvailable) return out;
    for (const SimDisplay& d : m_state->m_displays) {
        if (!d.ddc) continue;
        const DisplayDescription& s = d.description;
        out.push_back({d.ddc->channel, s.vendor, s.model, s.serial, s.location});
    }
    return out;
}

DDCReading SimDisplays::ddcRead(int channel, uint8_t code) {
    std::lock_guard lock(m_state->m_mutex);
    SimDisplay* d = findChannel(channel);
    if (!d || !m_state->ddcAvailable) return {DDCReading::Status::unsupported};
    if (!d->ddc->replies) return {DDCReading::Status::noReply};
    if (d->ddc->rejectsReads) return {DDCReading::Status::rejected};
    auto it = d->ddc->values.find(code);
    if (it == d->ddc->values.end()) return {DDCReading::Status::unsupported};
    return {DDCReading::Status::reading, it->second.first, it->second.second};
}

bool SimDisplays::ddcWrite(int channel, uint8_t code, uint16_t value) {
    while (m_state->holdDDCWrites) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(m_state->m_mutex);
    SimDisplay* d = findChannel(channel);
    if (!d || !m_state->ddcAvailable || d->ddc->refusesWrites) return false;
    m_state->ddcWrites.emplace_back(channel, code, value);
    auto it = d->ddc->values.find(code);
    if (it != d->ddc->values.end())
        it->second.first = value;
    else
        d->ddc->values[code] = {value, 100};
    return true;
}

std::optional<GammaTable> SimDisplays::gammaTable(uint32_t id) {
    std::lock_guard lock(m_state->m_mutex);
    SimDisplay* d = find(id);
    return d ? d->gamma : std::nullopt;
}

bool SimDisplays::setGammaTable(uint32_t id, const GammaTable& table) {
    std::lock_guard lock(m_state->m_mutex);
    SimDisplay* d = find(id);
    if (!d || !d->gamma) return false;
    d->gamma = table;
    return true;
}

void SimDisplays::restoreColorSettings() {
    std::lock_guard lock(m_state->m_mutex);
    ++m_state->colorSettingsRestores;
    for (SimDisplay& d : m_state->m_displays) {
        if (d.gamma) d.gamma = SimDisplaysState::identityGamma();
    }
}

bool SimDisplays::hasKeyboardBacklight() {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->keyboardLevel.has_value();
}

std::optional<double> SimDisplays::keyboardBacklight() {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->keyboardLevel;
}

bool SimDisplays::setKeyboardBacklight(double level) {
    std::lock_guard lock(m_state->m_mutex);
    if (!m_state->keyboardLevel || m_state->refuseKeyboardWrites) return false;
    m_state->keyboardLevel = std::clamp(level, 0.0, 1.0);
    ++m_state->keyboardWrites;
    return true;
}

bool SimDisplays::supportsExtraBrightness() {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->extraBrightness;
}

QScreen* SimDisplays::screen(uint32_t) { return nullptr; }

void SimDisplays::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_handler = std::move(handler);
}

}  // namespace quillmar::Platform
