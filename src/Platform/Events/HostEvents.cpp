#include "Platform/Events/HostEvents.h"

#include "Platform/Events/KeyCodes.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillmar::Platform {
namespace {

// The modifier keys held for each event flag, in press order.
constexpr std::pair<uint64_t, unsigned long> kModifierKeys[] = {
    {EventFlags::control, XK_Control_L},
    {EventFlags::option, XK_Alt_L},
    {EventFlags::shift, XK_Shift_L},
    {EventFlags::command, XK_Super_L},
};

}  // namespace

std::shared_ptr<HostEvents> HostEvents::open() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::shared_ptr<HostEvents>(new HostEvents(display));
}

HostEvents::~HostEvents() { XCloseDisplay(m_display); }

std::shared_ptr<TapPort> HostEvents::createTap(TapLocation, TapPlacement, TapOptions options, uint64_t mask,
                                               TapCallback callback) {
    if (options != TapOptions::listenOnly) return nullptr;
    return makeX11ListenTap(mask, std::move(callback), m_own);
}

EventRef HostEvents::createKeyboardEvent(uint16_t keyCode, bool keyDown) {
    if (!KeyCodes::toKeysym(keyCode)) return nullptr;  // a key this display cannot type
    auto e = std::make_shared<Event>();
    e->type = keyDown ? EventType::keyDown : EventType::keyUp;
    e->keyCode = keyCode;
    return e;
}

void HostEvents::post(const EventRef& event, TapLocation) {
    if (event && event->type == EventType::scrollWheel) {
        // A wheel click is a press and release of button 4 (up) or 5 (down),
        // delivered to the window under the pointer.
        const int64_t clicks = event->scrollDeltaY;
        if (clicks == 0) return;
        const unsigned int button = clicks > 0 ? 4 : 5;
        std::lock_guard lock(m_mutex);
        for (int64_t i = 0; i < std::min<int64_t>(std::abs(clicks), 100); ++i) {
            XTestFakeButtonEvent(m_display, button, True, CurrentTime);
            XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        }
        XFlush(m_display);
        return;
    }
    if (!event || (event->type != EventType::keyDown && event->type != EventType::keyUp)) return;
    if (!event->characters.isEmpty()) return;  // text events: see canPostText()
    const auto keysym = KeyCodes::toKeysym(event->keyCode);
    if (!keysym) return;
    std::lock_guard lock(m_mutex);
    const KeyCode key = XKeysymToKeycode(m_display, *keysym);
    if (key == 0) return;
    auto modifiers = [&](bool down) {
        for (const auto& [flag, sym] : kModifierKeys) {
            if (!(event->flags & flag)) continue;
            if (KeyCode k = XKeysymToKeycode(m_display, sym)) {
                if (down) ++m_own->pending;
                XTestFakeKeyEvent(m_display, k, down, CurrentTime);
            }
        }
    };
    // Modifiers go down before the key goes down and come up after it comes up.
    if (event->type == EventType::keyDown) {
        modifiers(true);
        ++m_own->pending;
        XTestFakeKeyEvent(m_display, key, True, CurrentTime);
    } else {
        XTestFakeKeyEvent(m_display, key, False, CurrentTime);
        modifiers(false);
    }
    XFlush(m_display);
}

uint64_t HostEvents::currentModifierFlags() {
    std::lock_guard lock(m_mutex);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return 0;
    uint64_t flags = 0;
    if (mask & ControlMask) flags |= EventFlags::control;
    if (mask & Mod1Mask) flags |= EventFlags::option;
    if (mask & ShiftMask) flags |= EventFlags::shift;
    if (mask & Mod4Mask) flags |= EventFlags::command;
    return flags;
}

}  // namespace quillmar::Platform
