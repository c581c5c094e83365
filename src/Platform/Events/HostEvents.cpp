#include "Platform/Events/HostEvents.h"

#include "Platform/Events/HeldModifiers.h"
#include "Platform/Events/KeyCodes.h"
#include "Platform/X11/XDisplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/XKBlib.h>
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
    Display* display = X11::openDisplay();
    if (!display) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        X11::closeDisplay(display);
        return nullptr;
    }
    return std::shared_ptr<HostEvents>(new HostEvents(display, nullptr, {}, {}));
}

std::shared_ptr<HostEvents> HostEvents::openOn(_XDisplay* display, std::recursive_mutex& lock,
                                               std::shared_ptr<void> owner,
                                               std::function<void()> afterRequests) {
    if (!display || !owner) return nullptr;
    std::lock_guard held(lock);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) return nullptr;
    return std::shared_ptr<HostEvents>(
        new HostEvents(display, &lock, std::move(owner), std::move(afterRequests)));
}

HostEvents::Requests::Requests(HostEvents& events) : m_events(events), m_lock(*events.m_lock) {}

HostEvents::Requests::~Requests() {
    // Questions asked on a shared connection may have read its owner's events along with
    // their answers, which its socket will not announce again.
    if (m_events.m_afterRequests) m_events.m_afterRequests();
}

HostEvents::HostEvents(Display* display, std::recursive_mutex* lock, std::shared_ptr<void> owner,
                       std::function<void()> afterRequests)
    : m_owner(std::move(owner)),
      m_lock(lock ? lock : &m_ownLock),
      m_afterRequests(std::move(afterRequests)),
      m_display(display),
      m_held(std::make_unique<HeldModifiers>(display)) {
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    if (!map) return;
    // From the top: the low keycodes are the ones keyboards actually have.
    for (int code = maxCode; code >= minCode; --code) {
        const KeySym* syms = map + (code - minCode) * perCode;
        if (std::all_of(syms, syms + perCode, [](KeySym sym) { return sym == NoSymbol; }))
            m_spareKeys.push_back(static_cast<unsigned char>(code));
    }
    XFree(map);
}

HostEvents::~HostEvents() {
    {
        std::lock_guard lock(*m_lock);
        returnBorrowedKeys();
        m_held.reset();
        XFlush(m_display);
    }
    if (!m_owner) X11::closeDisplay(m_display);  // a shared one is its owner's to close
}

unsigned long HostEvents::keysymFor(char32_t character) {
    if (character == U'\t') return XK_Tab;
    if (character == U'\b') return XK_BackSpace;
    if (character == U'\n' || character == U'\r') return XK_Return;
    if (character < 0x20 || (character >= 0x7f && character < 0xa0) || character > 0x10ffff) return NoSymbol;
    if (character < 0x100) return character;  // Latin-1 keysyms are the code points
    return 0x01000000UL | character;
}

void HostEvents::typeText(const QString& text) {
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(m_display, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(m_display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    if (!map) return;
    // What the user holds would join every key typed (Alt makes a terminal's meta characters).
    m_held->setAside(m_ownDown);
    // The keymap's own keys type right only in its first group; another layout
    // active (or a keymap we cannot read) types everything through borrowed keys.
    XkbStateRec state{};
    const bool firstGroup = XkbGetState(m_display, XkbUseCoreKbd, &state) == Success && state.group == 0;
    const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    // A key held down now (the user's next key, still pressed) would take our press of it for
    // a repeat, which the server drops where keys do not repeat: its character goes through a
    // borrowed keycode instead, and the user's own key is left as it is.
    char down[32] = {};
    XQueryKeymap(m_display, down);
    auto isDown = [&](KeyCode key) { return (down[key / 8] & (1 << (key % 8))) != 0; };
    auto onKeymap = [&](KeySym sym, bool& shifted) -> KeyCode {
        if (!firstGroup) return 0;
        for (int code = minCode; code <= maxCode; ++code) {
            const KeySym* syms = map + (code - minCode) * perCode;
            for (int level = 0; level < std::min(perCode, shift ? 2 : 1); ++level)
                if (syms[level] == sym) {
                    shifted = level == 1;
                    return KeyCode(code);
                }
        }
        return 0;
    };
    auto press = [&](KeyCode key) {
        ++m_own->pending;
        fakeKey(key, true);
        fakeKey(key, false);
    };
    bool borrowed = false;
    m_beforeText ? m_beforeText() : beforeKeys();
    for (const char32_t character : text.toUcs4()) {
        const KeySym sym = keysymFor(character);
        if (sym == NoSymbol) continue;
        bool shifted = false;
        KeyCode key = 0;
        if (auto lent = m_borrowed.find(sym); lent != m_borrowed.end())
            key = lent->second;
        else
            key = onKeymap(sym, shifted);
        if (key && isDown(key) && !m_spareKeys.empty() && !m_borrowed.count(sym)) {
            key = 0;
            shifted = false;
        }
        if (!key && !m_spareKeys.empty()) {
            // Requests on one connection are handled in order, so the target sees the
            // new mapping before the press; a key lent before goes to the next character.
            key = m_spareKeys[m_nextSpare++ % m_spareKeys.size()];
            std::erase_if(m_borrowed, [key](const auto& entry) { return entry.second == key; });
            m_borrowed[sym] = key;
            KeySym both[2] = {sym, sym};
            XChangeKeyboardMapping(m_display, key, 2, both, 1);
            borrowed = true;
        }
        if (!key) continue;
        if (shifted) {
            ++m_own->pending;
            fakeKey(shift, true);
        }
        press(key);
        if (shifted) fakeKey(shift, false);
    }
    XFree(map);
    XFlush(m_display);
    if (m_afterText) m_afterText();
    giveBackLater();
    if (!borrowed && m_borrowed.empty()) return;
    const int typing = ++*m_typings;
    if (!QCoreApplication::instance()) return;  // kept until this object goes
    returnBorrowedKeysLater(typing, kBorrowWaits);
}

void HostEvents::returnBorrowedKeysLater(int typing, int waits) {
    QElapsedTimer since;
    since.start();
    QTimer::singleShot(kBorrowHoldMs, QCoreApplication::instance(),
                       [this, typings = std::weak_ptr<int>(m_typings), typing, waits, since] {
                           const auto alive = typings.lock();
                           if (!alive || *alive != typing) return;  // gone, or typing again
                           // Late, this thread was held up since the keys went (in the rest of
                           // their batch with the server held, say): the target, held up too,
                           // may not have read the keymap yet, and gets the full time again.
                           if (waits > 1 && since.elapsed() > kBorrowHoldMs + kBorrowLateMs)
                               return returnBorrowedKeysLater(typing, waits - 1);
                           const Requests requests(*this);
                           returnBorrowedKeys();
                       });
}

void HostEvents::returnBorrowedKeys() {
    if (m_borrowed.empty()) return;
    for (const auto& [sym, key] : m_borrowed) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(m_display, key, 2, none, 1);
    }
    m_borrowed.clear();
    XFlush(m_display);
}

std::shared_ptr<TapPort> HostEvents::createTap(TapLocation, TapPlacement, TapOptions options, uint64_t mask,
                                               TapCallback callback) {
    if (options != TapOptions::listenOnly) return nullptr;
    return makeX11ListenTap(mask, std::move(callback), m_own);
}

EventRef HostEvents::createKeyboardEvent(uint16_t keyCode, bool keyDown) {
    if (!KeyCodes::toKeysym(keyCode)) return nullptr;  // a key this display cannot type
    return keyboardEvent(keyCode, keyDown);
}

void HostEvents::post(const EventRef& event, TapLocation) {
    if (event && event->type == EventType::scrollWheel) {
        // A wheel click is a press and release of button 4 (up) or 5 (down),
        // delivered to the window under the pointer.
        const int64_t clicks = event->scrollDeltaY;
        if (clicks == 0) return;
        const unsigned int button = clicks > 0 ? 4 : 5;
        const Requests requests(*this);
        for (int64_t i = 0; i < std::min<int64_t>(std::abs(clicks), 100); ++i) {
            XTestFakeButtonEvent(m_display, button, True, CurrentTime);
            XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        }
        XFlush(m_display);
        return;
    }
    if (!event || (event->type != EventType::keyDown && event->type != EventType::keyUp)) return;
    if (!event->characters.isEmpty()) {
        // The whole text goes with the press; the release has nothing left to do.
        if (event->type == EventType::keyDown) {
            const Requests requests(*this);
            typeText(event->characters);
        }
        return;
    }
    const auto keysym = KeyCodes::toKeysym(event->keyCode);
    if (!keysym) return;
    const Requests requests(*this);
    const KeyCode key = XKeysymToKeycode(m_display, *keysym);
    if (key == 0) return;
    auto modifiers = [&](bool down) {
        for (const auto& [flag, sym] : kModifierKeys) {
            if (!(event->flags & flag)) continue;
            const KeyCode k = XKeysymToKeycode(m_display, sym);
            // A modifier that is itself the key held down stays down with it.
            if (k == 0 || k == key || m_ownDown.count(static_cast<unsigned char>(k))) continue;
            if (down) ++m_own->pending;
            fakeKey(k, down);
        }
    };
    // The flags go with the key-down alone, as an event's flags do: the modifiers go down
    // just before it and up just after it. Held until the key-up, they would join whatever
    // the user pressed meanwhile (Alt+Space would arrive as Shift+Alt+Space, nobody's
    // shortcut, a meta space in a terminal). The user's own come back once this run of
    // posting is over.
    if (event->type == EventType::keyDown) {
        m_held->setAside(m_ownDown);
        beforeKeys();
        modifiers(true);
        ++m_own->pending;
        fakeKey(key, true);
        modifiers(false);
        m_ownDown.insert(static_cast<unsigned char>(key));
    } else {
        beforeKeys();
        fakeKey(key, false);
        m_ownDown.erase(static_cast<unsigned char>(key));
    }
    XFlush(m_display);
    giveBackLater();
}

void HostEvents::replayKeys(const std::vector<std::pair<unsigned int, bool>>& keys) {
    const Requests requests(*this);
    for (const auto& [key, down] : keys) {
        if (down) ++m_own->pending;
        fakeKey(key, down);
    }
    XFlush(m_display);
}

void HostEvents::fakeKey(unsigned int key, bool down) {
    XTestFakeKeyEvent(m_display, key, down, CurrentTime);
    if (!down) m_held->ownRelease(static_cast<unsigned char>(key));
}

void HostEvents::setBeforeKeys(std::function<void()> hook) {
    const Requests requests(*this);
    m_beforeKeys = std::move(hook);
}

void HostEvents::setAroundText(std::function<void()> before, std::function<void()> after) {
    const Requests requests(*this);
    m_beforeText = std::move(before);
    m_afterText = std::move(after);
}

void HostEvents::beforeKeys() {
    if (m_beforeKeys) m_beforeKeys();
}

void HostEvents::syncPosted() {
    const Requests requests(*this);
    XSync(m_display, False);
}

void HostEvents::serverHeld() {
    const Requests requests(*this);
    m_held->serverHeld();
}

void HostEvents::serverLettingGo(bool stillHeld) {
    const Requests requests(*this);
    m_held->giveBackHeld(stillHeld);
    watchPressedBack();
}

void HostEvents::giveBackLater() {
    if (!m_held->hasSetAside()) return;
    const int posting = ++*m_postings;
    if (!QCoreApplication::instance()) {
        m_held->giveBack();  // no loop to wait in: at once
        return;
    }
    // Keys posted in one go (a delivery's erasing, text and chord) are one run: the user's
    // keys come back once the main thread is done with it, before anything they press next
    // can be taken without them.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, postings = std::weak_ptr<int>(m_postings), posting] {
            const auto alive = postings.lock();
            if (!alive || *alive != posting) return;  // gone, or posting again
            const Requests requests(*this);
            m_held->giveBack();
            watchPressedBack();
        },
        Qt::QueuedConnection);
}

void HostEvents::watchPressedBack() {
    if (m_watching || !m_held->holdsPressedBack() || !QCoreApplication::instance()) return;
    m_watching = true;
    QTimer::singleShot(kLetGoPollMs, QCoreApplication::instance(),
                       [this, postings = std::weak_ptr<int>(m_postings)] {
                           const auto alive = postings.lock();
                           if (!alive) return;
                           const Requests requests(*this);
                           m_watching = false;
                           if (m_held->releaseLetGo()) watchPressedBack();
                       });
}

uint64_t HostEvents::currentModifierFlags() {
    const Requests requests(*this);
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

namespace quillmar::Platform {

uint32_t HostEvents::pressedMouseButtons() {
    const Requests requests(*this);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return 0;
    uint32_t buttons = 0;
    if (mask & Button1Mask) buttons |= 1U << 0;
    if (mask & Button3Mask) buttons |= 1U << 1;
    if (mask & Button2Mask) buttons |= 1U << 2;
    return buttons;
}

QPointF HostEvents::pointerLocation() {
    const Requests requests(*this);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return {};
    // Bottom-left origin, as event locations are.
    return QPointF(rootX, DisplayHeight(m_display, DefaultScreen(m_display)) - rootY);
}

}  // namespace quillmar::Platform
