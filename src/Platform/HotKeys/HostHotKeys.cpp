#include "Platform/HotKeys/HostHotKeys.h"

#include "Platform/Events/KeyCodes.h"

#include <QSocketNotifier>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quillmar::Platform {
namespace {

// Grab errors arrive asynchronously; a trap handler records them while we sync.
int s_grabError = 0;
int trapErrors(Display*, XErrorEvent* event) {
    s_grabError = event->error_code;
    return 0;
}

constexpr unsigned int kCombinationMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

}  // namespace

std::shared_ptr<HostHotKeys> HostHotKeys::open() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    return std::shared_ptr<HostHotKeys>(new HostHotKeys(display));
}

HostHotKeys::HostHotKeys(_XDisplay* display) : m_display(display) {
    m_root = DefaultRootWindow(display);
    // Without this a held key repeats as release-press pairs; with it, only presses repeat.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);

    // Num Lock sits on whichever ModN the server maps it to.
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
        for (int mod = 0; mod < 8 && numLock; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock) m_numLockMask = 1u << mod;
        XFreeModifiermap(map);
    }

    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

HostHotKeys::~HostHotKeys() {
    m_notifier.reset();
    for (const auto& [ref, grab] : m_grabs) ungrab(grab);
    XCloseDisplay(m_display);
}

std::vector<unsigned int> HostHotKeys::lockVariants() const {
    std::vector<unsigned int> v{0, LockMask};
    if (m_numLockMask) {
        v.push_back(m_numLockMask);
        v.push_back(m_numLockMask | LockMask);
    }
    return v;
}

std::optional<HotKeys::Ref> HostHotKeys::registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id) {
    const auto keysym = KeyCodes::toKeysym(keyCode);
    if (!keysym) return std::nullopt;
    const KeyCode keycode = XKeysymToKeycode(m_display, *keysym);
    if (keycode == 0) return std::nullopt;
    const unsigned int mods = KeyCodes::modifiersToX11(modifiers);
    for (const auto& [ref, grab] : m_grabs)
        if (grab.keycode == keycode && grab.modifiers == mods) return std::nullopt;

    XSync(m_display, False);
    s_grabError = 0;
    XErrorHandler previous = XSetErrorHandler(trapErrors);
    for (unsigned int extra : lockVariants())
        XGrabKey(m_display, keycode, mods | extra, m_root, False, GrabModeAsync, GrabModeAsync);
    XSync(m_display, False);
    XSetErrorHandler(previous);

    Grab grab{keycode, mods, id};
    if (s_grabError != 0) {
        // Another client holds the combination (or part of its variants): give back what we got.
        ungrab(grab);
        return std::nullopt;
    }
    const Ref ref = m_nextRef++;
    m_grabs.emplace(ref, grab);
    readEvents();  // the syncs may have queued events the socket will not announce again
    return ref;
}

void HostHotKeys::unregisterHotKey(Ref ref) {
    auto it = m_grabs.find(ref);
    if (it == m_grabs.end()) return;
    ungrab(it->second);
    m_held.erase(it->second.keycode);
    m_grabs.erase(it);
}

void HostHotKeys::ungrab(const Grab& grab) {
    XSync(m_display, False);
    XErrorHandler previous = XSetErrorHandler(trapErrors);
    for (unsigned int extra : lockVariants())
        XUngrabKey(m_display, grab.keycode, grab.modifiers | extra, m_root);
    XSync(m_display, False);
    XSetErrorHandler(previous);
}

void HostHotKeys::readEvents() {
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == KeyRelease) {
            m_held.erase(event.xkey.keycode);
            continue;
        }
        if (event.type != KeyPress) continue;
        const unsigned int keycode = event.xkey.keycode;
        const unsigned int mods = event.xkey.state & kCombinationMask;
        if (m_held.count(keycode)) continue;  // autorepeat of a held hot key
        for (const auto& [ref, grab] : m_grabs) {
            if (grab.keycode == keycode && grab.modifiers == mods) {
                m_held.insert(keycode);
                deliver(grab.id);
                break;
            }
        }
    }
}

}  // namespace quillmar::Platform
