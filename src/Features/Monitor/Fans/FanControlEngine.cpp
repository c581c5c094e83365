#include "Features/Monitor/Fans/FanControlEngine.h"

#include <algorithm>
#include <cmath>

namespace quillmar {

FanControlEngine::FanControlEngine(Platform::FanAccess& access, std::function<void(double)> pause)
    : m_access(access), m_pause(std::move(pause)) {}

double FanControlEngine::target(const Platform::FanChannel& fan, int level) {
    const double l = std::clamp(double(level), 0.0, 100.0);
    return fan.minimum + (fan.maximum - fan.minimum) * l / 100;
}

int FanControlEngine::automaticMode(const Platform::FanChannel& fan) const {
    auto it = m_originalModes.find(fan.name);
    return it != m_originalModes.end() ? it->second : fan.automaticMode;
}

std::optional<FanControlEngine::Failure> FanControlEngine::discover() {
    auto found = m_access.discover();
    m_problem = found.problem;
    if (found.channels.empty() || found.channels.size() > 8) return Failure::noFans;
    for (const auto& fan : found.channels) {
        if (!(fan.minimum >= 0 && fan.minimum < fan.maximum && fan.maximum <= 20000))
            return Failure::badBounds;
        if (!m_access.readMode(fan)) return Failure::badBounds;
    }
    m_fans = std::move(found.channels);
    return std::nullopt;
}

bool FanControlEngine::systemHasControl() {
    for (const auto& fan : m_fans) {
        auto mode = m_access.readMode(fan);
        if (!mode || *mode == 1) return false;
    }
    return true;
}

std::optional<FanControlEngine::Failure> FanControlEngine::prepare() {
    if (m_fans.empty())
        if (auto failure = discover()) return failure;
    if (m_controlling) return std::nullopt;
    if (!systemHasControl()) return Failure::otherToolInControl;
    // Remember what each fan ran under, so a restore gives back exactly that.
    for (const auto& fan : m_fans)
        if (!m_originalModes.count(fan.name))
            m_originalModes[fan.name] = m_access.readMode(fan).value_or(fan.automaticMode);
    return std::nullopt;
}

std::optional<FanControlEngine::Failure> FanControlEngine::apply(int level) {
    if (level < 0 || level > 100) return Failure::badBounds;
    if (auto failure = prepare()) return failure;
    m_controlling = true;
    std::optional<Failure> failure;
    if (fastPath(level) || slowPath(level)) {
        if (verify(level, 10)) return std::nullopt;
        failure = Failure::verificationFailed;
    } else {
        failure = Failure::manualModeRejected;
    }
    restoreAutomatic(20);
    return failure;
}

bool FanControlEngine::fastPath(int level) {
    for (const auto& fan : m_fans) {
        m_access.writeMode(fan, 1);
        m_access.writeTarget(fan, target(fan, level));
    }
    m_pause(0.25);
    return std::all_of(m_fans.begin(), m_fans.end(),
                       [&](const auto& fan) { return m_access.readMode(fan) == 1; });
}

bool FanControlEngine::slowPath(int level) {
    // Spin the fans up while their mode is switched.
    for (const auto& fan : m_fans) m_access.writeTarget(fan, fan.maximum);
    m_pause(3);
    for (const auto& fan : m_fans) {
        bool manual = false;
        for (int attempt = 0; attempt < 40 && !manual; ++attempt) {
            m_access.writeMode(fan, 1);
            manual = m_access.readMode(fan) == 1;
            if (!manual) m_pause(0.25);
        }
        if (!manual) return false;
        bool written = false;
        for (int attempt = 0; attempt < 10 && !written; ++attempt) {
            written = m_access.writeTarget(fan, target(fan, level));
            if (!written) m_pause(0.05);
        }
        if (!written) return false;
    }
    return true;
}

bool FanControlEngine::verify(int level, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        bool all = true;
        for (const auto& fan : m_fans) {
            const double expected = target(fan, level);
            const double tolerance = expected >= 2 ? std::max(expected * 0.001, 2.0) : 2.0;
            auto read = m_access.readTarget(fan);
            if (m_access.readMode(fan) != 1 || !read || std::fabs(*read - expected) > tolerance) {
                all = false;
                break;
            }
        }
        if (all) return true;
        if (attempt + 1 < attempts) m_pause(0.05);
    }
    return false;
}

bool FanControlEngine::restoreAutomatic(int attempts) {
    if (m_fans.empty()) discover();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        for (const auto& fan : m_fans) m_access.writeMode(fan, automaticMode(fan));
        if (systemHasControl()) {
            m_controlling = false;
            m_originalModes.clear();
            return true;
        }
        if (attempt + 1 < attempts) m_pause(0.05);
    }
    return false;
}

}  // namespace quillmar
