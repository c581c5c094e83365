#include "Platform/HotKeys/HostKeyboardGrab.h"

#include "Platform/Events/HostEvents.h"
#include "Platform/Events/KeyCodes.h"
#include "Platform/X11/XDisplay.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <cstring>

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

/// The virtual key of a key event: the key's first-layout symbol; for a letter key whose layouts
/// have no Latin letter there, the letter at that place on the stock keyboard, so that keys
/// known by their letter (W, Q) work in any layout.
uint16_t virtualKey(Display* display, unsigned int keycode) {
    const KeySym first = XkbKeycodeToKeysym(display, KeyCode(keycode), 0, 0);
    if (const auto code = KeyCodes::fromKeysym(first)) return uint16_t(*code);
    static const std::pair<unsigned int, const char*> rows[] = {
        {24, "qwertyuiop"}, {38, "asdfghjkl"}, {52, "zxcvbnm"}};
    for (const auto& [start, letters] : rows)
        if (keycode >= start && keycode < start + std::strlen(letters))
            if (const auto code = KeyCodes::fromKeysym(KeySym(letters[keycode - start])))
                return uint16_t(*code);
    return 0xFFFF;
}

}  // namespace

std::shared_ptr<HostKeyboardGrab> HostKeyboardGrab::open(std::weak_ptr<HostEvents> events) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    Display* display = X11::openDisplay();
    if (!display) return nullptr;
    return std::shared_ptr<HostKeyboardGrab>(new HostKeyboardGrab(display, std::move(events)));
}

HostKeyboardGrab::HostKeyboardGrab(_XDisplay* display, std::weak_ptr<HostEvents> events)
    : m_display(display), m_root(DefaultRootWindow(display)), m_events(std::move(events)) {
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
    X11::closeDisplay(m_display);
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

unsigned int HostKeyboardGrab::maskFromFlags(uint64_t flags) {
    unsigned int mods = 0;
    if (flags & EventFlags::shift) mods |= ShiftMask;
    if (flags & EventFlags::control) mods |= ControlMask;
    if (flags & EventFlags::option) mods |= Mod1Mask;
    if (flags & EventFlags::command) mods |= Mod4Mask;
    return mods;
}

void HostKeyboardGrab::grabAll() {
    const unsigned int locks[] = {0, LockMask, m_numLock, m_numLock | LockMask};
    // The keyboard freezes at a chord's press until the handler has decided, so a
    // press it lets through can be replayed as it was typed.
    for (const Grabbed& g : m_grabs)
        for (unsigned int extra : locks)
            XGrabKey(m_display, int(g.keycode), g.modifiers | extra, m_root, False, GrabModeAsync,
                     GrabModeSync);
}

bool HostKeyboardGrab::configure(std::vector<KeyChord> chords, Handler handler) {
    ungrabAll();
    m_handler = std::move(handler);
    for (const KeyChord& chord : chords) {
        const auto sym = KeyCodes::toKeysym(chord.keyCode);
        const KeyCode code = sym ? XKeysymToKeycode(m_display, *sym) : 0;
        if (code) m_grabs.push_back({code, maskFromFlags(chord.flags)});
    }
    XSync(m_display, False);
    s_grabFailed = 0;
    XErrorHandler previous = XSetErrorHandler(trapGrabErrors);
    grabAll();
    XSync(m_display, False);
    XSetErrorHandler(previous);
    if (s_grabFailed) {
        // Another program (often the window manager) holds the chord.
        ungrabAll();
        return false;
    }
    return true;
}

bool HostKeyboardGrab::typeWhenKeysUp(KeyChord chord) {
    if (m_events.expired()) return false;
    m_toType = chord;
    typeIfKeysUp();
    return true;
}

void HostKeyboardGrab::typeIfKeysUp() {
    if (!m_toType) return;
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    for (char byte : keys)
        if (byte) return;  // the user still holds a key: typed at its release
    const KeyChord chord = *m_toType;
    m_toType.reset();
    const std::shared_ptr<HostEvents> events = m_events.lock();
    const auto sym = KeyCodes::toKeysym(chord.keyCode);
    const KeyCode code = sym ? XKeysymToKeycode(m_display, *sym) : 0;
    if (!code || !events) return;
    std::vector<std::pair<unsigned int, bool>> chordKeys;
    const std::pair<uint64_t, KeySym> names[] = {{EventFlags::control, XK_Control_L},
                                                 {EventFlags::option, XK_Alt_L},
                                                 {EventFlags::shift, XK_Shift_L},
                                                 {EventFlags::command, XK_Super_L}};
    for (const auto& [flag, name] : names)
        if (chord.flags & flag)
            if (const KeyCode m = XKeysymToKeycode(m_display, name)) chordKeys.emplace_back(m, true);
    const size_t modifiers = chordKeys.size();
    chordKeys.emplace_back(code, true);
    chordKeys.emplace_back(code, false);
    for (size_t i = modifiers; i-- > 0;) chordKeys.emplace_back(chordKeys[i].first, false);
    release();
    // The chords are let go before the typed press (on another connection: the server has
    // handled the ungrab once the round trip is back) and caught again only after it.
    const std::vector<Grabbed> grabs = m_grabs;
    ungrabAll();
    m_grabs = grabs;
    XSync(m_display, False);
    events->replayKeys(chordKeys);
    events->syncPosted();
    grabAll();
    XSync(m_display, False);
}

bool HostKeyboardGrab::hold() {
    if (m_held) return true;
    // Owner events off: every key comes to this connection, none to the focused window.
    if (XGrabKeyboard(m_display, m_root, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess)
        return false;
    m_held = true;
    m_lastDownKey = 0;
    XFlush(m_display);
    return true;
}

void HostKeyboardGrab::release() {
    // A chord waiting to be typed needs to see the user's keys go up first.
    if (!m_held || m_toType) return;
    m_held = false;
    XUngrabKeyboard(m_display, CurrentTime);
    XFlush(m_display);
}

void HostKeyboardGrab::readEvents() {
    if (X11::isLost(m_display)) {
        m_notifier->setEnabled(false);  // the server has gone: its socket reads end-of-file for ever
        return;
    }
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
        if (!down) typeIfKeysUp();
        return;
    }
    const bool repeat = down && m_held && m_flags == before && m_lastDownKey == key.keycode;
    m_flags = before;
    event->type = down ? EventType::keyDown : EventType::keyUp;
    event->flags = before;
    event->keyCode = virtualKey(m_display, key.keycode);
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
        // A grabbed chord, the keyboard frozen until we decide: either the press goes
        // on to the focused program, or we hold the whole keyboard for the session.
        m_passThrough = false;
        if (m_handler) m_handler(EventType::keyDown, event);
        if (m_passThrough) {
            m_passThrough = false;
            XAllowEvents(m_display, ReplayKeyboard, key.time);
            XFlush(m_display);
            return;
        }
        // The whole keyboard is taken while it is still frozen, and only then let go: keys typed
        // meanwhile wait behind the freeze and reach us in order. Thawed first, the chord's own
        // release would end the grab and a key typed right behind it (W or Q) go to the program.
        if (XGrabKeyboard(m_display, m_root, False, GrabModeAsync, GrabModeAsync, key.time) == GrabSuccess)
            m_held = true;
        XAllowEvents(m_display, AsyncKeyboard, key.time);
        typeIfKeysUp();
        return;
    }
    if (m_handler) m_handler(event->type, event);
    if (!down) typeIfKeysUp();
}

}  // namespace quillmar::Platform
