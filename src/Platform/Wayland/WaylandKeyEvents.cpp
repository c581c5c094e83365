#include "Platform/Wayland/WaylandKeyEvents.h"

#include "Platform/Events/HostEvents.h"
#include "Platform/Events/KeyCodes.h"
#include "Platform/Wayland/WaylandVirtualKeyboard.h"

#include <vector>

namespace quillmar::Platform {

WaylandKeyEvents::WaylandKeyEvents(std::shared_ptr<Events> base,
                                   std::unique_ptr<WaylandVirtualKeyboard> keyboard)
    : m_base(std::move(base)), m_keyboard(std::move(keyboard)) {}

WaylandKeyEvents::~WaylandKeyEvents() = default;

uint32_t WaylandKeyEvents::modifiers(uint64_t flags) {
    uint32_t mods = 0;
    if (flags & EventFlags::shift) mods |= WaylandVirtualKeyboard::kShift;
    if (flags & EventFlags::control) mods |= WaylandVirtualKeyboard::kControl;
    if (flags & EventFlags::option) mods |= WaylandVirtualKeyboard::kAlt;
    if (flags & EventFlags::command) mods |= WaylandVirtualKeyboard::kSuper;
    return mods;
}

EventRef WaylandKeyEvents::createKeyboardEvent(uint16_t keyCode, bool keyDown) {
    return keyboardEvent(keyCode, keyDown);
}

QString WaylandKeyEvents::postingUnavailableReason() const { return m_keyboard->unavailableReason(); }

void WaylandKeyEvents::post(const EventRef& event, TapLocation) {
    if (!event || (event->type != EventType::keyDown && event->type != EventType::keyUp)) return;
    const bool down = event->type == EventType::keyDown;
    if (event->keyCode == 0 && !event->characters.isEmpty()) {
        // A text event types its characters on the press; its release has nothing left to do.
        if (!down) return;
        std::vector<uint32_t> keysyms;
        for (char32_t c : event->characters.toUcs4())
            if (const unsigned long sym = HostEvents::keysymFor(c)) keysyms.push_back(uint32_t(sym));
        m_keyboard->type(keysyms);
        return;
    }
    if (const auto sym = KeyCodes::toKeysym(event->keyCode))
        m_keyboard->key(uint32_t(*sym), down, modifiers(event->flags));
}

}  // namespace quillmar::Platform
