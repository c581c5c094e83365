#include "Platform/Displays/SimDisplays.h"

#include <QGuiApplication>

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

void SimDisplaysState::setLid(bool closed) {
    std::function<void(bool)> handler;
    {
        std::lock_guard lock(m_mutex);
        if (lidClosed == closed) return;
        lidClosed = closed;
        handler = m_lidHandler;
    }
    if (handler) handler(closed);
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

std::optional<uint32_t> SimDisplays::displayUnderPointer() {
    std::lock_guard lock(m_state->m_mutex);
    if (!m_state->pointer) return std::nullopt;
    for (const SimDisplay& d : m_state->m_displays) {
        if (d.description.isActive && d.description.bounds.contains(*m_state->pointer))
            return d.description.id;
    }
    return std::nullopt;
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
        DDCService svc;
        svc.channel = d.ddc->channel;
        svc.vendor = s.vendor;
        svc.model = s.model;
        svc.serial = s.serial;
        svc.location = s.location;
        svc.week = s.week;
        svc.year = s.year;
        svc.name = s.name;
        out.push_back(svc);
    }
    return out;
}

bool SimDisplays::i2cWrite(int channel, uint8_t chip, uint8_t dataAddress, const QByteArray& bytes) {
    const auto at = [](const QByteArray& b, int i) { return uint8_t(b.at(i)); };
    const bool isSet = bytes.size() == 6 && at(bytes, 0) == 0x84 && at(bytes, 1) == 0x03;
    {
        std::lock_guard lock(m_state->m_mutex);
        m_state->i2cLog.push_back({channel, true, bytes, m_state->clock ? m_state->clock() : 0});
    }
    if (isSet)
        while (m_state->holdDDCWrites) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(m_state->m_mutex);
    SimDisplay* d = findChannel(channel);
    if (!d || !m_state->ddcAvailable || chip != 0x37 || dataAddress != 0x51 || bytes.isEmpty()) return false;
    // The monitor checks the frame as a real one would: length byte and checksum.
    uint8_t sum = 0x6E ^ 0x51;
    for (char c : bytes) sum ^= uint8_t(c);
    if (sum != 0 || (at(bytes, 0) & 0x7F) != bytes.size() - 2) return false;
    auto& ddc = *d->ddc;
    if (bytes.size() == 4 && at(bytes, 1) == 0x01) {
        if (ddc.rejectsReads) return false;
        ddc.requested = at(bytes, 2);
        return true;
    }
    if (!isSet || ddc.refusesWrites) return false;
    const uint8_t code = at(bytes, 2);
    const uint16_t value = uint16_t(at(bytes, 3) << 8 | at(bytes, 4));
    // A command arrives twice on the wire; the monitor counts it once.
    if (ddc.lastSet != bytes) m_state->ddcWrites.emplace_back(channel, code, value);
    ddc.lastSet = bytes;
    auto it = ddc.values.find(code);
    if (it != ddc.values.end())
        it->second.first = value;
    else
        ddc.values[code] = {value, 100};
    return true;
}

std::optional<QByteArray> SimDisplays::i2cRead(int channel, uint8_t chip, uint8_t dataAddress, int length) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->i2cLog.push_back({channel, false, {}, m_state->clock ? m_state->clock() : 0});
    SimDisplay* d = findChannel(channel);
    if (!d || !m_state->ddcAvailable || chip != 0x37 || !d->ddc->replies || !d->ddc->requested)
        return std::nullopt;
    auto& ddc = *d->ddc;
    const uint8_t code = *ddc.requested;
    ddc.requested.reset();
    QByteArray reply(11, '\0');
    reply[0] = char(0x6E);
    reply[1] = char(0x88);
    reply[2] = char(0x02);
    reply[4] = char(code);
    auto it = ddc.values.find(code);
    if (it == ddc.values.end()) {
        reply[3] = char(0x01);
    } else {
        reply[6] = char(it->second.second >> 8);
        reply[7] = char(it->second.second & 0xFF);
        reply[8] = char(it->second.first >> 8);
        reply[9] = char(it->second.first & 0xFF);
    }
    uint8_t sum = 0x50;
    for (int i = 0; i < 10; ++i) sum ^= uint8_t(reply.at(i));
    reply[10] = char(ddc.corruptReplies ? sum ^ 0xFF : sum);
    return reply.left(length);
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

QScreen* SimDisplays::screen(uint32_t id) {
    if (!m_state->showsOnPrimaryScreen || !m_state->display(id)) return nullptr;
    return QGuiApplication::primaryScreen();
}

bool SimDisplays::supportsPower() {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->powerSwitch;
}

bool SimDisplays::setPower(uint32_t id, bool enabled) {
    {
        std::lock_guard lock(m_state->m_mutex);
        SimDisplay* d = find(id);
        if (!d || !m_state->powerSwitch || d->refusePower) return false;
        if (!enabled) {
            // Like the window server: the last display with a picture stays on.
            int active = 0;
            for (const SimDisplay& other : m_state->m_displays) active += other.description.isActive ? 1 : 0;
            if (d->description.isActive && active <= 1) return false;
        }
        d->description.isActive = enabled;
        ++m_state->powerSwitches;
    }
    m_state->notifyChanged();
    return true;
}

std::optional<bool> SimDisplays::lidClosed() {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->lidClosed;
}

void SimDisplays::setLidHandler(std::function<void(bool)> handler) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_lidHandler = std::move(handler);
}

void SimDisplays::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_handler = std::move(handler);
}

}  // namespace quillmar::Platform
