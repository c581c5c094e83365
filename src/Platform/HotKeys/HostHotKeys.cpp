#include "Platform/HotKeys/HostHotKeys.h"

#include "Platform/Events/KeyCodes.h"
#include "Platform/HotKeys/HostKeyboardHold.h"
#include "Platform/X11/QtInputEcho.h"
#include "Platform/X11/XDisplay.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace quillmar::Platform {
namespace {
Q_LOGGING_CATEGORY(lcHotKeys, "quillmar.hotkeys", QtWarningMsg)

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
    Display* display = X11::openDisplay();
    if (!display) return nullptr;
    return std::shared_ptr<HostHotKeys>(new HostHotKeys(display));
}

HostHotKeys::HostHotKeys(_XDisplay* display) : m_display(display) {
    m_root = DefaultRootWindow(display);
    // Without this a held key repeats as release-press pairs; with it, only presses repeat.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);

    findNumLock();
    watchReleases();
    m_hold = std::make_shared<HostKeyboardHold>(display, [this] { readEvents(); });

    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    // The guard thaws from its own thread, which Xlib allows only where it keeps calls whole.
    if (X11::serialisesCalls(display)) {
        m_stopFd = eventfd(0, EFD_CLOEXEC);
        if (m_stopFd >= 0) {
            m_freezes = true;
            m_guard = std::thread([this] { guardFreezes(); });
        }
    }
}

void HostHotKeys::stopGuard() {
    if (!m_guard.joinable()) return;
    {
        std::lock_guard lock(m_guardLock);
        m_stopGuard = true;
    }
    m_guardWake.notify_all();
    const uint64_t one = 1;
    // Wakes its wait on the connection; it looks at the flag after each of its waits too.
    [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
    m_guard.join();
    ::close(m_stopFd);
    m_stopFd = -1;
}

void HostHotKeys::guardFreezes() {
    const auto limit = std::chrono::milliseconds(kFreezeLimitMs);
    while (true) {
        // Asleep until the server sends something: a frozen keyboard always comes with a press.
        pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        // The server has gone: nothing is frozen, and its socket would stay readable for ever.
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) || X11::isLost(m_display)) return;
        std::unique_lock lock(m_guardLock);
        if (m_stopGuard) return;
        const uint64_t seen = m_reads;
        if (m_guardWake.wait_for(lock, limit, [&] { return m_stopGuard || m_reads != seen; })) {
            if (m_stopGuard) return;
            continue;
        }
        // Unread for the limit: the main thread is stalled, and a press it has not read yet
        // would keep the keyboard from everybody. The hold starts late then, as without a freeze.
        lock.unlock();
        qCDebug(lcHotKeys) << "the main thread left a press unread: the keyboard goes on";
        {
            const auto display = lockDisplay();
            thaw();
        }
        // Flushing read what was waiting into Xlib's queue, which the socket will not announce.
        readPendingSoon();
        lock.lock();
        // Not round again at once on a socket that stays readable until the main thread reads.
        if (m_guardWake.wait_for(lock, limit, [&] { return m_stopGuard || m_reads != seen; }) && m_stopGuard)
            return;
    }
}

void HostHotKeys::thaw() {
    if (!m_freezes) return;
    XAllowEvents(m_display, AsyncKeyboard, CurrentTime);
    XFlush(m_display);
}

HostHotKeys::~HostHotKeys() {
    stopGuard();
    m_notifier.reset();
    m_hold.reset();
    for (const auto& [ref, grab] : m_grabs) ungrab(grab);
    X11::closeDisplay(m_display);
}

void HostHotKeys::findNumLock() {
    // Num Lock sits on whichever ModN the server maps it to.
    m_numLockMask = 0;
    if (XModifierKeymap* map = XGetModifierMapping(m_display)) {
        const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
        for (int mod = 0; mod < 8 && numLock; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock) m_numLockMask = 1u << mod;
        XFreeModifiermap(map);
    }
}

void HostHotKeys::watchReleases() {
    // The version the posting side asks for on this connection too (`HeldModifiers`): a second
    // ask for a lower one fails. At 2.0 raw events reach us unless another client holds the
    // keyboard, which covers a hold of ours let go.
    int major = 2, minor = 0;
    const std::optional<int> opcode = X11::inputExtension(m_display, major, minor);
    m_inputOpcode = opcode && major >= 2 ? *opcode : 0;
    if (!m_inputOpcode) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(m_display, m_root, &mask, 1);
    XSync(m_display, False);
}

std::vector<unsigned int> HostHotKeys::lockVariants() const {
    std::vector<unsigned int> v{0, LockMask};
    if (m_numLockMask) {
        v.push_back(m_numLockMask);
        v.push_back(m_numLockMask | LockMask);
    }
    return v;
}

unsigned int HostHotKeys::keycodeFor(uint32_t keyCode) const {
    const auto keysym = KeyCodes::toKeysym(keyCode);
    if (!keysym) return 0;
    if (const KeyCode code = XKeysymToKeycode(m_display, *keysym)) return code;
    // WORKAROUND: the stock keymap names some keys otherwise (F15 is XF86Launch6
    // there); such a key is grabbed by its keycode.
    return KeyCodes::stockKeycode(keyCode).value_or(0);
}

void HostHotKeys::readPendingSoon() {
    if (m_readQueued.exchange(true)) return;  // one read for a run of uses
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_readQueued = false;
            readEvents();
        },
        Qt::QueuedConnection);
}

std::unique_lock<std::recursive_mutex> HostHotKeys::lockDisplay() {
    // The hold's watchdog lets go of the keyboard on this connection from its own thread.
    return m_hold ? m_hold->lockDisplay() : std::unique_lock<std::recursive_mutex>();
}

std::optional<HotKeys::Ref> HostHotKeys::registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id) {
    const auto lock = lockDisplay();
    const KeyCode keycode = keycodeFor(keyCode);
    if (keycode == 0) return std::nullopt;
    const unsigned int mods = KeyCodes::modifiersToX11(modifiers);
    for (const auto& [ref, grab] : m_grabs)
        if (grab.keycode == keycode && grab.modifiers == mods) return std::nullopt;

    Grab grab{keyCode, keycode, mods, id};
    if (!this->grab(grab)) return std::nullopt;
    const Ref ref = m_nextRef++;
    m_grabs.emplace(ref, grab);
    // The syncs may have queued events that the socket will not announce again; read them
    // later, so that no press is delivered in the middle of a registration.
    QMetaObject::invokeMethod(
        this, [this] { readEvents(); }, Qt::QueuedConnection);
    return ref;
}

void HostHotKeys::unregisterHotKey(Ref ref) {
    auto it = m_grabs.find(ref);
    if (it == m_grabs.end()) return;
    const auto lock = lockDisplay();
    ungrab(it->second);
    m_held.erase(it->second.keycode);
    m_grabs.erase(it);
}

void HostHotKeys::setHoldsKeyboard(Ref ref, bool holds) {
    if (auto it = m_grabs.find(ref); it != m_grabs.end()) it->second.holdsKeyboard = holds;
}

bool HostHotKeys::grab(const Grab& grab) {
    const auto lock = lockDisplay();
    XSync(m_display, False);
    s_grabError = 0;
    XErrorHandler previous = XSetErrorHandler(trapErrors);
    for (unsigned int extra : lockVariants())
        XGrabKey(m_display, grab.keycode, grab.modifiers | extra, m_root, False, GrabModeAsync,
                 m_freezes ? GrabModeSync : GrabModeAsync);
    XSync(m_display, False);
    XSetErrorHandler(previous);
    if (s_grabError == 0) return true;
    // Another client holds the combination (or one of its variants): give back what we got.
    ungrab(grab);
    return false;
}

void HostHotKeys::remap() {
    // Only grabs whose key moved are taken again. Typing posts text through a scratch key
    // whose mapping changes for every character; letting go of every grab each time left
    // moments in which a hot key pressed went to the focused window instead.
    const unsigned int oldLock = m_numLockMask;
    findNumLock();
    const unsigned int newLock = m_numLockMask;
    for (auto it = m_grabs.begin(); it != m_grabs.end();) {
        Grab& g = it->second;
        const unsigned int keycode = keycodeFor(g.keyCode);
        if (keycode == g.keycode && newLock == oldLock) {
            ++it;
            continue;
        }
        m_numLockMask = oldLock;  // let go with the old code and lock variants
        ungrab(g);
        m_numLockMask = newLock;
        m_held.erase(g.keycode);
        g.keycode = keycode;
        // A key that no longer exists or is now held elsewhere stops working until registered again.
        if (g.keycode == 0 || !grab(g))
            it = m_grabs.erase(it);
        else
            ++it;
    }
}

void HostHotKeys::ungrab(const Grab& grab) {
    const auto lock = lockDisplay();
    XSync(m_display, False);
    XErrorHandler previous = XSetErrorHandler(trapErrors);
    for (unsigned int extra : lockVariants())
        XUngrabKey(m_display, grab.keycode, grab.modifiers | extra, m_root);
    XSync(m_display, False);
    XSetErrorHandler(previous);
}

void HostHotKeys::readEvents() {
    const auto lock = lockDisplay();
    if (X11::isLost(m_display)) {
        m_notifier->setEnabled(false);  // the server has gone: its socket reads end-of-file for ever
        return;
    }
    // A press read froze the keyboard (see `grab`): it goes on once the press is handled, into
    // the hold that press started where it holds the keyboard.
    bool pressed = false;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == GenericEvent) {
            XGenericEventCookie* cookie = &event.xcookie;
            if (m_inputOpcode && cookie->extension == m_inputOpcode && XGetEventData(m_display, cookie)) {
                // Comes before any later press of the key on this connection, wherever the
                // release itself went.
                if (cookie->evtype == XI_RawKeyRelease)
                    m_held.erase(static_cast<const XIRawEvent*>(cookie->data)->detail);
                XFreeEventData(m_display, cookie);
            }
            continue;
        }
        if (event.type == MappingNotify) {
            if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier) {
                XRefreshKeyboardMapping(&event.xmapping);
                remap();
            }
            continue;
        }
        if (event.type == KeyRelease) {
            m_held.erase(event.xkey.keycode);
            m_hold->take(event.xkey.keycode, false, event.xkey.time);
            continue;
        }
        if (event.type != KeyPress) continue;
        pressed = true;
        // While the keyboard is held every key comes here: kept for later, hot keys among
        // them (typed again, they act in their turn).
        const unsigned int keycode = event.xkey.keycode;
        const unsigned int mods = event.xkey.state & kCombinationMask;
        // A hot key pressed meanwhile acts as ever (after the text on its way): typed again
        // later it would lose the modifiers the user let go of since. The keys after it are
        // its own hold's (`holdFromHere`).
        const bool hotKey = std::any_of(m_grabs.begin(), m_grabs.end(), [&](const auto& entry) {
            return entry.second.keycode == keycode && entry.second.modifiers == mods;
        });
        if (!hotKey && m_hold->take(keycode, true, event.xkey.time)) continue;
        if (m_held.count(keycode)) {  // autorepeat of a held hot key
            qCDebug(lcHotKeys) << "key" << keycode << "repeats";
            continue;
        }
        for (const auto& [ref, grab] : m_grabs) {
            if (grab.keycode == keycode && grab.modifiers == mods) {
                m_held.insert(keycode);
                // From this press on, the keys typed go nowhere until its action has opened
                // its window or delivered its text.
                std::shared_ptr<KeyboardHold::Ticket> hold =
                    grab.holdsKeyboard ? m_hold->holdFromHere(KeyboardHold::kLimitMs) : nullptr;
                // Keys pressed just before this one went to our windows on Qt's connection
                // and may not have been read yet: the press waits until they have been
                // handled, so that Ctrl+Return in the bar answers before the hot key acts.
                X11::afterQtInput([self = QPointer<HostHotKeys>(this), id = grab.id, hold] {
                    if (self) self->deliver(id, hold);
                });
                break;
            }
        }
    }
    if (pressed) {
        thaw();
        // Flushing may have read the events that came meanwhile, which the socket will not
        // announce again.
        if (XEventsQueued(m_display, QueuedAlready) > 0) readPendingSoon();
    }
    {
        std::lock_guard guard(m_guardLock);
        ++m_reads;
    }
    m_guardWake.notify_all();
}

}  // namespace quillmar::Platform
