#include "Platform/InputLock/HostInputLock.h"

#include "Platform/Events/KeyCodes.h"
#include "Platform/X11/XDisplay.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

std::shared_ptr<HostInputLock> HostInputLock::open() {
    _XDisplay* display = X11::openDisplay();
    if (!display) return nullptr;
    return std::shared_ptr<HostInputLock>(new HostInputLock(display));
}

HostInputLock::HostInputLock(_XDisplay* display) : m_display(display) {}

HostInputLock::~HostInputLock() {
    unlock();
    X11::closeDisplay(m_display);
}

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
    const Window root = DefaultRootWindow(m_display);
    const int keyboard = XGrabKeyboard(m_display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard != GrabSuccess) {
        XSync(m_display, False);
        return grabFailure(keyboard);
    }
    m_keyboard = true;
    if (pointer) {
        // Buttons and the wheel (buttons 4 to 7) are taken; motion is not, so the pointer still moves.
        const int status = XGrabPointer(m_display, root, False, ButtonPressMask | ButtonReleaseMask,
                                        GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (status != GrabSuccess) {
            unlock();
            return grabFailure(status).replace(u"keyboard"_s, u"pointer"_s);
        }
        m_pointer = true;
    }
    XSync(m_display, False);
    return std::nullopt;
}

void HostInputLock::unlock() {
    if (m_pointer) XUngrabPointer(m_display, CurrentTime);
    if (m_keyboard) XUngrabKeyboard(m_display, CurrentTime);
    if (m_pointer || m_keyboard) XSync(m_display, False);
    m_pointer = m_keyboard = false;
    drain();
}

void HostInputLock::drain() {
    // The grabbed events arrive on this connection; nobody needs them.
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
    }
}

std::set<uint32_t> HostInputLock::keysDown() {
    drain();
    char keys[32];
    XQueryKeymap(m_display, keys);
    std::set<uint32_t> down;
    for (int code = 8; code < 256; ++code) {
        if (!(keys[code / 8] & (1 << (code % 8)))) continue;
        const KeySym sym = XkbKeycodeToKeysym(m_display, KeyCode(code), 0, 0);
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
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
}

}  // namespace quillmar::Platform
