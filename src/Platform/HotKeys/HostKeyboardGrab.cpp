#include "Platform/HotKeys/HostKeyboardGrab.h"

#include "Platform/Events/KeyCodes.h"

#include <QMetaObject>
#include <QSocketNotifier>

// X11 last: its macros clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace quillmar::Platform {
namespace {

int s_grabFailed = 0;
int trapGrabErrors(Display*, XErrorEvent* event) {
    s_grabFailed = event->error_code;
    return 0;
}

/// The EventFlags bit a modifier key stands for; 0 for other keys.
uint64_t modifierFlag(KeySym sym) {
    switch (sym) {
        case XK_Shift_L:
        case XK_Shift_R: return EventFlags::shift;
        case XK_Control_L:
        case XK_Control_R: return EventFlags::control;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R: return EventFlags::option;
        case XK_Super_L:
        case XK_Super_R: return EventFlags::command;
        default: return 0;
    }
}

}  // namespace

std::shared_ptr<HostKeyboardGrab> HostKeyboardGrab::open() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    return std::shared_ptr<HostKeyboardGrab>(new HostKeyboardGrab(display));
}

HostKeyboardGrab::HostKeyboardGrab(_XDisplay* display)
    : m_display(display), m_root(DefaultRootWindow(display)) {
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
        for (int mod = 0; mod < 8 && numLock; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock) m_numLock = 1u << mod;
        XFreeModifiermap(map);
    }
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

HostKeyboardGrab::~HostKeyboardGrab() {
    m_notifier.reset();
    release();
    ungrabAll();
    XCloseDisplay(m_display);
}

uint64_t HostKeyboardGrab::flagsFromState(unsigned int state) {
    uint64_t flags = 0;
    if (state & ShiftMask) flags |= EventFlags::shift;
    if (state & ControlMask) flags |= EventFlags::control;
    if (state & Mod1Mask) flags |= EventFlags::option;
    if (state & Mod4Mask) flags |= EventFlags::command;
    if (state & LockMask) flags |= EventFlags::capsLock;
    return flags;
}

void HostKeyboardGrab::ungrabAll() {
    const unsigned int locks[] = {0, LockMask, m_numLock, m_numLock | LockMask};
    for (const Grabbed& g : m_grabs)
        for (unsigned int extra : locks) XUngrabKey(m_display, int(g.keycode), g.modifiers | extra, m_root);
    m_grabs.clear();
    XSync(m_display, False);
}

bool HostKeyboardGrab::configure(std::vector<KeyChord> chords, Handler handler) {
    ungrabAll();
    m_handler = std::move(handler);
    XSync(m_display, False);
    s_grabFailed = 0;
    XErrorHandler previous = XSetErrorHandler(trapGrabErrors);
    const unsigned int locks[] = {0, LockMask, m_numLock, m_numLock | LockMask};
    for (const KeyChord& chord : chords) {
        const auto sym = KeyCodes::toKeysym(chord.keyCode);
        const KeyCode code = sym ? XKeysymToKeycode(m_display, *sym) : 0;
        if (!code) continue;
        unsigned int mods = 0;
        if (chord.flags & EventFlags::shift) mods |= ShiftMask;
        if (chord.flags & EventFlags::control) mods |= ControlMask;
        if (chord.flags & EventFlags::option) mods |= Mod1Mask;
        if (chord.flags & EventFlags::command) mods |= Mod4Mask;
        for (unsigned int extra : locks)
            XGrabKey(m_display, code, mods | extra, m_root, False, GrabModeAsync, GrabModeAsync);
        m_grabs.push_back({code, mods});
    }
    XSync(m_display, False);
    XSetErrorHandler(previous);
    if (s_grabFailed) {
        // Another program (often the window manager) holds the chord.
        ungrabAll();
        return false;
    }
    return true;
}

void HostKeyboardGrab::release() {
    if (!m_held) return;
    m_held = false;
    XUngrabKeyboard(m_display, CurrentTime);
    XFlush(m_display);
}

void HostKeyboardGrab::readEvents() {
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        handle(event);
    }
}

void HostKeyboardGrab::handle(const _XEvent& xevent) {
    if (xevent.type == MappingNotify) {
        XMappingEvent mapping = xevent.xmapping;
        XRefreshKeyboardMapping(&mapping);
        return;
    }
    if (xevent.type != KeyPress && xevent.type != KeyRelease) return;
    XKeyEvent key = xevent.xkey;
    const bool down = xevent.type == KeyPress;
    const KeySym sym = XLookupKeysym(&key, 0);
    const uint64_t before = flagsFromState(key.state);
    auto event = std::make_shared<Event>();
    if (const uint64_t flag = modifierFlag(sym)) {
        // A modifier going down or up: the flags after the change.
        m_flags = down ? (before | flag) : (before & ~flag);
        event->type = EventType::flagsChanged;
        event->flags = m_flags;
        if (m_handler) m_handler(EventType::flagsChanged, event);
        return;
    }
    const bool repeat = down && m_held && m_flags == before && m_lastDownKey == key.keycode;
    m_flags = before;
    event->type = down ? EventType::keyDown : EventType::keyUp;
    event->flags = before;
    event->keyCode = uint16_t(KeyCodes::fromKeysym(XLookupKeysym(&key, 0)).value_or(0xFFFF));
    event->autorepeat = repeat;
    char text[16] = {};
    KeySym ignored = 0;
    XKeyEvent plain = key;
    plain.state &= ~(ControlMask | Mod1Mask | Mod4Mask);
    const int n = XLookupString(&plain, text, sizeof text - 1, &ignored, nullptr);
    if (n > 0) event->characters = QString::fromLocal8Bit(text, n);
    if (down)
        m_lastDownKey = key.keycode;
    else if (m_lastDownKey == key.keycode)
        m_lastDownKey = 0;

    if (down && !m_held) {
        // A grabbed chord: hold the whole keyboard for the session that follows.
        if (XGrabKeyboard(m_display, m_root, False, GrabModeAsync, GrabModeAsync, key.time) == GrabSuccess)
            m_held = true;
        if (m_handler) m_handler(EventType::keyDown, event);
        // The modifiers may have been let go before the grab took hold.
        if (m_held) {
            Window r = 0, c = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int state = 0;
            XQueryPointer(m_display, m_root, &r, &c, &rx, &ry, &wx, &wy, &state);
            const uint64_t now = flagsFromState(state);
            if (now != m_flags) {
                m_flags = now;
                auto change = std::make_shared<Event>();
                change->type = EventType::flagsChanged;
                change->flags = now;
                if (m_handler) m_handler(EventType::flagsChanged, change);
            }
        }
        return;
    }
    if (m_handler) m_handler(event->type, event);
}

}  // namespace quillmar::Platform
