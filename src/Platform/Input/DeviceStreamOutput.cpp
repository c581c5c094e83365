#include "Platform/Input/DeviceStream.h"

#include "Platform/Input/DeviceStreamParts.h"
#include "Platform/Input/EvdevCodes.h"

#include <algorithm>
#include <cmath>

#include <linux/input.h>

// What goes out to the virtual devices: the events that passed the taps, changed or
// not, and posted ones.

namespace quillmar::Platform {

namespace T = EventType;

namespace {

constexpr uint64_t kModifierMask =
    EventFlags::shift | EventFlags::control | EventFlags::option | EventFlags::command;
/// The gesture event type of a pinch step.
constexpr uint32_t kGestureType = 29;

using DeviceStreamParts::nowNs;

input_event make(uint16_t type, uint16_t code, int32_t value) {
    input_event e{};
    const uint64_t t = nowNs();
    e.input_event_sec = decltype(e.input_event_sec)(t / 1000000000ULL);
    e.input_event_usec = decltype(e.input_event_usec)((t % 1000000000ULL) / 1000ULL);
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

bool isDownType(uint32_t t) {
    return t == T::leftMouseDown || t == T::rightMouseDown || t == T::otherMouseDown;
}

}  // namespace

// ---- writing

void DeviceStream::write(Sink sink, uint64_t device, std::vector<input_event>& out) {
    if (out.empty() || !m_backend.write) return;
    out.push_back(make(EV_SYN, SYN_REPORT, 0));
    m_backend.write(sink, device, out.data(), out.size());
    out.clear();
}

void DeviceStream::syncModifiers(uint64_t wanted) {
    wanted &= kModifierMask;
    std::vector<input_event> out;
    for (uint64_t flag : {EventFlags::control, EventFlags::option, EventFlags::shift, EventFlags::command}) {
        const uint16_t key = EvdevCodes::modifierKey(flag);
        if ((wanted & flag) && !((m_physicalModifiers | m_syntheticModifiers) & flag)) {
            out.push_back(make(EV_KEY, key, 1));
            m_syntheticModifiers |= flag;
        } else if (!(wanted & flag) && (m_syntheticModifiers & flag)) {
            out.push_back(make(EV_KEY, key, 0));
            m_syntheticModifiers &= ~flag;
        }
    }
    write(Sink::keyboard, 0, out);
}

void DeviceStream::releaseSynthetic() { syncModifiers(0); }

void DeviceStream::emitKey(uint16_t evdev, int32_t value, uint64_t flags, uint64_t owner, bool sync) {
    if (sync && value != 0) syncModifiers(flags);
    std::vector<input_event> out{make(EV_KEY, evdev, value)};
    write(Sink::keyboard, 0, out);
    hold(evdev, value != 0, Sink::keyboard, 0, owner);
    // Modifiers this stream pressed for a key come up with it.
    if (value == 0 && sync) releaseSynthetic();
}

void DeviceStream::emitButton(uint16_t code, int32_t value, uint64_t flags, Sink sink, uint64_t device,
                              uint64_t owner) {
    // Only modifiers nobody holds are pressed for it (the super key's, stamped on a click).
    if (value != 0 && (flags & kModifierMask & ~(m_physicalModifiers | heldFlags())))
        syncModifiers(flags & ~heldFlags());
    std::vector<input_event> out{make(EV_KEY, code, value)};
    write(sink, device, out);
    hold(code, value != 0, sink, device, owner);
    if (value == 0 && m_syntheticModifiers) releaseSynthetic();
}

void DeviceStream::hold(uint16_t code, bool down, Sink sink, uint64_t device, uint64_t owner) {
    auto same = [&](const Held& h) { return h.code == code && h.sink == sink && h.device == device; };
    if (!down) {
        std::erase_if(m_held, same);
        return;
    }
    auto it = std::find_if(m_held.begin(), m_held.end(), same);
    if (it == m_held.end())
        m_held.push_back({code, sink, device, owner});
    else
        it->owner = owner;
}

void DeviceStream::releaseHeld(std::optional<uint64_t> owner) {
    std::vector<Held> going;
    std::erase_if(m_held, [&](const Held& h) {
        if (owner && h.owner != *owner) return false;
        going.push_back(h);
        return true;
    });
    // Last pressed comes up first, as a hand lets go.
    std::reverse(going.begin(), going.end());
    for (const Held& h : going) {
        std::vector<input_event> out{make(EV_KEY, h.code, 0)};
        write(h.sink, h.device, out);
        const uint64_t flag = h.sink == Sink::keyboard ? EvdevCodes::modifierFlag(h.code) : 0;
        if (!flag) continue;
        // The flag stays while the other key of its pair is still down.
        const bool other = std::any_of(m_held.begin(), m_held.end(), [&](const Held& k) {
            return k.sink == Sink::keyboard && EvdevCodes::modifierFlag(k.code) == flag;
        });
        if (!other) m_physicalModifiers &= ~flag;
    }
    if (!going.empty() && m_syntheticModifiers) releaseSynthetic();
}

void DeviceStream::emitScroll(const Event& e, Sink sink, uint64_t device) {
    // Line steps count by the line; pixel scrolling by its exact fixed-point lines.
    const int v = e.scrollIsContinuous ? int(std::lround(e.scrollFixedDeltaY * ScrollUnits::perLine))
                                       : int(e.scrollDeltaY * ScrollUnits::perLine);
    const int h = e.scrollIsContinuous ? int(std::lround(-e.scrollFixedDeltaX * ScrollUnits::perLine))
                                       : int(-e.scrollDeltaX * ScrollUnits::perLine);
    if (e.flags & kModifierMask & ~(m_physicalModifiers | heldFlags())) syncModifiers(e.flags & ~heldFlags());
    std::vector<input_event> out;
    auto axis = [&](int units, uint16_t hiRes, uint16_t low, int& rest) {
        if (units == 0) return;
        out.push_back(make(EV_REL, hiRes, units));
        rest += units;
        const int notches = rest / ScrollUnits::notch;
        if (notches != 0) {
            out.push_back(make(EV_REL, low, notches));
            rest -= notches * ScrollUnits::notch;
        }
    };
    axis(v, REL_WHEEL_HI_RES, REL_WHEEL, m_wheelRest[0]);
    axis(h, REL_HWHEEL_HI_RES, REL_HWHEEL, m_wheelRest[1]);
    write(sink, device, out);
    if (m_syntheticModifiers) releaseSynthetic();
}

void DeviceStream::emit(Device* source, const EventRef& original, const EventRef& e) {
    const uint64_t device = source ? source->info.id : 0;
    const Sink pointerSink = source && source->info.touchpad ? Sink::mirror : Sink::pointer;
    switch (e->type) {
        case T::keyDown:
        case T::keyUp: {
            uint16_t evdev = uint16_t(e->nativeCode);
            if (e->keyCode != original->keyCode || evdev == 0) {
                const auto mapped = EvdevCodes::evdevKey(e->keyCode);
                if (!mapped) return;
                evdev = *mapped;
            }
            const int32_t value = e->type == T::keyUp ? 0 : (e->autorepeat ? 2 : 1);
            emitKey(evdev, value, e->flags, device, true);
            return;
        }
        case T::flagsChanged: {
            if (e->nativeCode == 0) return;
            const int32_t value = int32_t(original->clickState);
            std::vector<input_event> out{make(EV_KEY, uint16_t(e->nativeCode), value)};
            write(Sink::keyboard, 0, out);
            hold(uint16_t(e->nativeCode), value != 0, Sink::keyboard, 0, device);
            const uint64_t flag = EvdevCodes::modifierFlag(uint16_t(e->nativeCode));
            if (flag) {
                if (value)
                    m_physicalModifiers |= flag;
                else if (!source || !(source->modifiers & flag))
                    m_physicalModifiers &= ~flag;
            }
            return;
        }
        case T::leftMouseDown:
        case T::leftMouseUp:
        case T::rightMouseDown:
        case T::rightMouseUp:
        case T::otherMouseDown:
        case T::otherMouseUp: {
            const auto code = EvdevCodes::buttonCode(int(e->mouseButton));
            if (!code) return;
            emitButton(*code, isDownType(e->type) ? 1 : 0, e->flags, pointerSink, device, device);
            return;
        }
        case T::mouseMoved:
        case T::leftMouseDragged:
        case T::rightMouseDragged:
        case T::otherMouseDragged: {
            std::vector<input_event> out;
            if (e->motionX) out.push_back(make(EV_REL, REL_X, int32_t(e->motionX)));
            if (e->motionY) out.push_back(make(EV_REL, REL_Y, int32_t(e->motionY)));
            write(pointerSink, device, out);
            return;
        }
        case T::scrollWheel: emitScroll(*e, Sink::pointer, device); return;
        default: return;
    }
}

// ---- posting and state

EventRef DeviceStream::createKeyboardEvent(uint16_t keyCode, bool keyDown) {
    if (!EvdevCodes::evdevKey(keyCode)) return nullptr;  // a key no keyboard here has
    return keyboardEvent(keyCode, keyDown);
}

void DeviceStream::post(const EventRef& event, TapLocation) {
    if (!event) return;
    std::lock_guard lock(m_mutex);
    if (!m_virtual) return;
    if (event->type == kGestureType) {
        // A pinch step becomes what zooms in applications here: Control and the wheel.
        if (event->gesturePhase != 2 || event->gestureZoom == 0) return;
        syncModifiers(EventFlags::control);
        std::vector<input_event> out{make(EV_REL, REL_WHEEL_HI_RES, event->gestureZoom > 0 ? 120 : -120),
                                     make(EV_REL, REL_WHEEL, event->gestureZoom > 0 ? 1 : -1)};
        write(Sink::pointer, 0, out);
        releaseSynthetic();
        return;
    }
    emit(nullptr, event, event);
}

void DeviceStream::postToProcess(const EventRef& event, int64_t) {
    // Events reach applications through the virtual devices, at the pointer.
    post(event, TapLocation::session);
}

}  // namespace quillmar::Platform
