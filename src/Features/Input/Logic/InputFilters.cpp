#include "Features/Input/Logic/InputFilters.h"

namespace quillmar {

bool ClickFilter::shouldPass(int button, ButtonPhase phase, uint64_t time) {
    if (button < 0 || button > 2 || window == 0) return true;
    ButtonState& s = states[size_t(button)];
    if (time < s.lastTime) {  // the clock went backwards: judge as fresh
        s.held = false;
        s.suppressing = false;
        s.lastUp = 0;
    }
    bool pass = true;
    switch (phase) {
        case ButtonPhase::press:
            if (s.held) {
                ++filtered;
                pass = false;
            } else if (s.lastUp != 0 && time - s.lastUp < window) {
                ++filtered;
                s.suppressing = true;
                pass = false;
            } else {
                s.held = true;
                s.suppressing = false;
            }
            break;
        case ButtonPhase::drag: pass = !s.suppressing; break;
        case ButtonPhase::release:
            if (s.suppressing) {
                s.suppressing = false;
                pass = false;
            } else {
                if (s.held) s.lastUp = time;
                s.held = false;
            }
            break;
    }
    s.lastTime = time;
    return pass;
}

bool KeyDebouncer::shouldPass(int keyCode, bool down, bool autorepeat, uint64_t time) {
    if (keyCode < 0 || keyCode > 127 || autorepeat) return true;
    KeyState& k = keys[size_t(keyCode)];
    if (k.lastEvent != 0 && (time < k.lastEvent || time - k.lastEvent > 5000000000ULL)) {
        k.down = false;
        k.lastDown = k.lastUp = k.acceptedAtUp = 0;
    }
    const uint64_t window = perKey[size_t(keyCode)] != 0 ? perKey[size_t(keyCode)] : defaultWindow;
    if (!down) {
        k.down = false;
        k.lastUp = time;
        k.acceptedAtUp = accepted;
        k.lastEvent = time;
        return true;
    }
    if (k.down && time - k.lastDown < window) {
        ++filtered;
        k.lastEvent = time;
        return false;
    }
    if (!k.down && k.lastUp != 0 && time - k.lastUp < window && k.acceptedAtUp == accepted) {
        ++filtered;
        k.lastEvent = time;
        return false;
    }
    ++accepted;
    k.down = true;
    k.lastDown = time;
    k.lastEvent = time;
    return true;
}

std::pair<MiddleClickConverter::Decision, bool> MiddleClickConverter::handle(int button, ButtonPhase phase,
                                                                             bool qualifies, uint64_t now) {
    switch (phase) {
        case ButtonPhase::drag:
            if (converting == button) return {Decision::convert, false};
            if (swallowing == button) return {Decision::swallow, false};
            return {Decision::pass, false};
        case ButtonPhase::release:
            if (converting == button) {
                converting.reset();
                lastEnded = now;
                return {Decision::convert, false};
            }
            if (swallowing == button) {
                swallowing.reset();
                return {Decision::swallow, false};
            }
            return {Decision::pass, false};
        case ButtonPhase::press: break;
    }
    bool stale = false;
    if (converting) {
        if (now < convertedAt || now - convertedAt <= 10000000000ULL) return {Decision::pass, false};
        converting.reset();
        stale = true;
    }
    swallowing.reset();
    if (!qualifies) return {Decision::pass, stale};
    if (lastEnded != 0 && lastEnded <= now && now - lastEnded < 300000000ULL) {
        swallowing = button;
        return {Decision::swallow, stale};
    }
    converting = button;
    convertedAt = now;
    return {Decision::convert, stale};
}

}  // namespace quillmar
