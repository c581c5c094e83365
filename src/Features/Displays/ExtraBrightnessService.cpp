#include "Features/Displays/ExtraBrightnessService.h"

#include "Core/HUD.h"
#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/DisplayShared.h"
#include "Platform/Displays/Displays.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cmath>

namespace quillmar {

ExtraBrightnessService::ExtraBrightnessService(DisplayPreferences& prefs)
    : m_prefs(prefs), m_supported(Platform::services().displays->supportsExtraBrightness()) {
    m_state = m_supported ? State::off : State::unsupported;
}

ExtraBrightnessService& ExtraBrightnessService::shared() { return DisplayShared::get().extraBrightness(); }

QString ExtraBrightnessService::statusText() const {
    switch (m_state) {
        case State::off: return QStringLiteral("Off");
        case State::unsupported:
            // No Linux panel driver offers brightness beyond the backlight's maximum.
            return QStringLiteral("Not available: Linux offers no brightness beyond full");
        case State::starting: return QStringLiteral("Starting…");
        case State::paused: return m_reason;
    }
    return {};
}

void ExtraBrightnessService::setState(State state, QString reason) {
    if (state == m_state && reason == m_reason) return;
    m_state = state;
    m_reason = std::move(reason);
    Q_EMIT changed();
}

void ExtraBrightnessService::update() {
    if (!m_supported) {
        setState(State::unsupported);
        return;
    }
    if (!featureOn || !m_prefs.extraBrightnessOn.get()) {
        setState(State::off);
        return;
    }
    bool builtIn = false;
    for (const Platform::DisplayDescription& d : Platform::services().displays->displays()) {
        if (d.isBuiltIn && d.isActive) builtIn = true;
    }
    if (!builtIn)
        setState(State::paused, QStringLiteral("Paused while the built-in screen is off"));
    else
        setState(State::starting);
}

void ExtraBrightnessService::setOn(bool on) {
    m_prefs.extraBrightnessOn.set(on);
    update();
    if (!m_supported) return;
    if (on)
        HUD::show(QStringLiteral("Extra brightness on"), QStringLiteral("sun.max.fill"));
    else
        HUD::show(QStringLiteral("Extra brightness off"), QStringLiteral("sun.max"));
}

void ExtraBrightnessService::setLevel(double level) {
    m_prefs.extraBrightnessLevel.set(std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0));
    m_jumpNextFrame = true;
}

}  // namespace quillmar
