#include "Platform/InputLock/HostInputLock.h"

#include "Platform/Events/KeyCodes.h"
#include "Platform/X11/XDisplay.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

std::shared_ptr<HostInputLock> HostInputLock::open() {
    if (!X11::canOpenDisplay()) return nullptr;
    return std::shared_ptr<HostInputLock>(new HostInputLock());
}

HostInputLock::~HostInputLock() { unlock(); }

namespace {

QString grabFailure(int status) {
    switch (status) {
        case AlreadyGrabbed: return u"Another app is holding the keyboard"_s;
        case GrabFrozen: return u"Another app has frozen the keyboard"_s;
        case GrabNotViewable: return u"The screen isn't showing"_s;
        default: return u"The display refused the keyboard lock"_s;
    }
}

}  // namespace

std::optional<QString> HostInputLock::lock(bool pointer) {
    unlock();
    Display* display = m_display.get();
    if (!display) return u"The display refused the keyboard lock"_s;
    const Window root = DefaultRootWindow(display);
    const int keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard != GrabSuccess) {
        XSync(display, False);
        return grabFailure(keyboard);
    }
    m_keyboard = true;
    if (pointer) {
        // Buttons and the wheel (buttons 4 to 7) are taken; motion is not, so the pointer still moves.
        const int status = XGrabPointer(display, root, False, ButtonPressMask | ButtonReleaseMask,
                                        GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (status != GrabSuccess) {
            unlock();
            return grabFailure(status).replace(u"keyboard"_s, u"pointer"_s);
        }
        m_pointer = true;
    }
    XSync(display, False);
    return std::nullopt;
}

void HostInputLock::unlock() {
    // Nothing was ever locked before the connection opened.
    Display* display = m_display.ifOpen();
    if (!display) return;
    if (m_pointer) XUngrabPointer(display, CurrentTime);
    if (m_keyboard) XUngrabKeyboard(display, CurrentTime);
    if (m_pointer || m_keyboard) XSync(display, False);
    m_pointer = m_keyboard = false;
    drain(display);
}

void HostInputLock::drain(Display* display) {
    // The grabbed events arrive on this connection; nobody needs them.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

std::set<uint32_t> HostInputLock::keysDown() {
    Display* display = m_display.get();
    if (!display) return {};
    drain(display);
    char keys[32];
    XQueryKeymap(display, keys);
    std::set<uint32_t> down;
    for (int code = 8; code < 256; ++code) {
        if (!(keys[code / 8] & (1 << (code % 8)))) continue;
        const KeySym sym = XkbKeycodeToKeysym(display, KeyCode(code), 0, 0);
        // WORKAROUND: the right Super key shares the left one's virtual code in the
        // shared table, but the unlock combination tells them apart.
        if (sym == XK_Super_R) {
            down.insert(54);
            continue;
        }
        if (const auto vk = KeyCodes::fromKeysym(sym)) down.insert(*vk);
    }
    return down;
}

bool HostInputLock::pointerButtonDown() {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    Display* display = m_display.get();
    if (!display) return false;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
}

}  // namespace quillmar::Platform
