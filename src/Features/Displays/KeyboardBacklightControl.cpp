#include "Features/Displays/KeyboardBacklightControl.h"

#include "Features/Displays/DisplayShared.h"
#include "Platform/Displays/Displays.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cmath>

namespace quillmar {

KeyboardBacklightControl::KeyboardBacklightControl() = default;

KeyboardBacklightControl& KeyboardBacklightControl::shared() { return DisplayShared::get().keyboard(); }

void KeyboardBacklightControl::prepare() {
    if (m_loaded) {
        if (m_available) readLevel();
        return;
    }
    m_loaded = true;
    if (!Platform::services().displays->hasKeyboardBacklight()) return;
    m_available = true;
    readLevel();
    Q_EMIT changed();
}

void KeyboardBacklightControl::readLevel() {
    const std::optional<double> v = Platform::services().displays->keyboardBacklight();
    if (!v || !std::isfinite(*v)) return;
    publish(std::clamp(*v, 0.0, 1.0));
}

void KeyboardBacklightControl::publish(double level) {
    if (level > 0) m_lastLit = level;
    if (level == m_level) return;
    m_level = level;
    Q_EMIT changed();
}

void KeyboardBacklightControl::setLevel(double level) {
    if (!m_available) return;
    publish(std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0));
    // A refused write must not leave the slider showing a level the keyboard doesn't have.
    if (!Platform::services().displays->setKeyboardBacklight(m_level)) readLevel();
}

}  // namespace quillmar
