#include "Platform/WindowServer/HostDragInput.h"

#include "Platform/Platform.h"
#include "Platform/X11/X11Connection.h"

#include <utility>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillmar::Platform {
namespace {

unsigned int toX11(uint64_t flags) {
    unsigned int m = 0;
    if (flags & EventFlags::shift) m |= ShiftMask;
    if (flags & EventFlags::control) m |= ControlMask;
    if (flags & EventFlags::option) m |= Mod1Mask;
    if (flags & EventFlags::command) m |= Mod4Mask;
    return m;
}

uint64_t fromX11(unsigned int state) {
    uint64_t f = 0;
    if (state & ShiftMask) f |= EventFlags::shift;
    if (state & ControlMask) f |= EventFlags::control;
    if (state & Mod1Mask) f |= EventFlags::option;
    if (state & Mod4Mask) f |= EventFlags::command;
    if (state & LockMask) f |= EventFlags::capsLock;
    return f;
}

constexpr unsigned int kButtonMask = ButtonPressMask | ButtonReleaseMask | ButtonMotionMask;

}  // namespace

std::shared_ptr<HostDragInput> HostDragInput::open() {
    auto connection = X11::Connection::open();
    const auto opcode = connection ? connection->rawInputOpcode() : std::nullopt;
    if (!opcode) return nullptr;
    return std::shared_ptr<HostDragInput>(new HostDragInput(std::move(connection), *opcode));
}

HostDragInput::HostDragInput(std::shared_ptr<X11::Connection> connection, int xiOpcode)
    : m_connection(std::move(connection)),
      m_display(m_connection->display()),
      m_root(m_connection->root()),
      m_xiOpcode(xiOpcode) {
    Display* display = m_display;
    // Num Lock sits on whichever ModN the server maps it to; grabs must ignore it.
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
        for (int mod = 0; mod < 8 && numLock; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock) m_numLock = 1u << mod;
        XFreeModifiermap(map);
    }
    m_handlerId = m_connection->addEventHandler([this](const XEvent& event) { handle(event); });
    m_poll = new QTimer(this);
    m_poll->setInterval(16);
    connect(m_poll, &QTimer::timeout, this, [this] { pollPointer(); });
    // A window of our own that is never shown: the window manager answers a request
    // for its frame extents by setting them on it, which we see as a property change.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PropertyChangeMask;
    m_syncWindow = XCreateWindow(display, m_root, -10, -10, 1, 1, 0, 0, InputOnly, nullptr,
                                 CWOverrideRedirect | CWEventMask, &attributes);
    m_syncTimeout = new QTimer(this);
    m_syncTimeout->setSingleShot(true);
    m_syncTimeout->setInterval(150);
    connect(m_syncTimeout, &QTimer::timeout, this, [this] {
        // A window manager that announces the request but does not answer it in time:
        // after a few misses the steps go on at once.
        if (++m_syncMisses >= 3) m_wmAnswers = false;
        synced();
    });
    m_connection->flush();
}

void HostDragInput::deliver(const DragStep& step) {
    if (m_handler)
        m_handler(EventType::leftMouseDragged, makeEvent(EventType::leftMouseDragged, step.pointer.x(),
                                                         step.pointer.y(), step.state, Button1));
}

void HostDragInput::dragStep(QPoint pointer, unsigned int state) {
    const DragStep step{pointer, state};
    if (!m_wmAnswers) {
        deliver(step);
        return;
    }
    if (m_syncing) {
        m_waiting = step;  // only the latest one matters
        return;
    }
    m_syncing = step;
    requestSync();
}

void HostDragInput::requestSync() {
    m_connection->sendRootMessage(m_syncWindow, m_connection->atom("_NET_REQUEST_FRAME_EXTENTS"), {});
    m_syncTimeout->start();
}

void HostDragInput::synced() {
    m_syncTimeout->stop();
    const std::optional<DragStep> step = std::exchange(m_syncing, std::nullopt);
    if (step && m_leftDown) deliver(*step);
    if (m_waiting && m_leftDown && m_handler) {
        m_syncing = std::exchange(m_waiting, std::nullopt);
        if (m_wmAnswers)
            requestSync();
        else
            synced();
    }
    if (!m_leftDown) m_waiting.reset();
}

void HostDragInput::flushDragSteps() {
    m_syncTimeout->stop();
    // The release ends the drag where the pointer is now: the steps still waiting for
    // the window manager are passed on first, in their order.
    for (auto* slot : {&m_syncing, &m_waiting})
        if (const std::optional<DragStep> step = std::exchange(*slot, std::nullopt)) deliver(*step);
}

void HostDragInput::pollPointer() {
    if (!m_leftDown || !m_handler || m_grabActive) {
        m_poll->stop();
        return;
    }
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int state = 0;
    const bool answered = XQueryPointer(m_display, m_root, &rootReturn, &child, &rx, &ry, &wx, &wy, &state);
    // Events that came with the reply wait in Xlib's queue, where the socket never shows them.
    m_connection->flush();
    if (!answered) return;
    if (!(state & Button1Mask)) {
        // The release went by unseen: end the drag here.
        flushDragSteps();
        m_leftDown = false;
        m_poll->stop();
        m_handler(EventType::leftMouseUp, makeEvent(EventType::leftMouseUp, rx, ry, state, Button1));
        return;
    }
    if (QPoint(rx, ry) == m_lastPointer) return;
    m_lastPointer = QPoint(rx, ry);
    dragStep(m_lastPointer, state);
}

HostDragInput::~HostDragInput() {
    m_connection->removeEventHandler(m_handlerId);
    grab(false);
    if (m_syncWindow) XDestroyWindow(m_display, m_syncWindow);
    m_connection->flush();
}

double HostDragInput::mainHeight() const {
    const auto screens = services().windowServer->screens();
    return screens.empty() ? 0.0 : screens.front().frame.bottom();
}

void HostDragInput::grab(bool on) {
    std::vector<unsigned int> locks{0, LockMask};
    if (m_numLock) {
        locks.push_back(m_numLock);
        locks.push_back(m_numLock | LockMask);
    }
    for (uint64_t chord : m_chords)
        for (unsigned int lock : locks)
            for (unsigned int button : {Button1, Button3}) {
                if (on)
                    // Synchronous pointer: the press waits for our answer, then goes on
                    // to the application (replayed) or stays with us.
                    XGrabButton(m_display, button, toX11(chord) | lock, m_root, False, kButtonMask,
                                GrabModeSync, GrabModeAsync, 0, 0);
                else
                    XUngrabButton(m_display, button, toX11(chord) | lock, m_root);
            }
    XFlush(m_display);
}

void HostDragInput::configure(std::vector<uint64_t> chords, bool observe, Handler handler) {
    grab(false);
    m_chords = handler ? std::move(chords) : std::vector<uint64_t>{};
    m_handler = std::move(handler);
    m_observe = observe && m_handler;
    grab(true);
    XIEventMask mask;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (m_observe) {
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XISetMask(bits, XI_RawMotion);
    }
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(m_display, m_root, &mask, 1);
    XFlush(m_display);
    m_leftDown = false;
    m_syncing.reset();
    m_waiting.reset();
    m_syncTimeout->stop();
    m_syncMisses = 0;
    m_wmAnswers = m_observe && m_connection->supports(m_connection->atom("_NET_REQUEST_FRAME_EXTENTS"));
}

EventRef HostDragInput::makeEvent(uint32_t type, double x, double y, unsigned int state, int button) {
    auto e = std::make_shared<Event>();
    e->type = type;
    e->location = QPointF(x, mainHeight() - y);
    e->flags = fromX11(state);
    e->mouseButton = button == Button3 ? 1 : 0;
    return e;
}

void HostDragInput::handle(const XEvent& incoming) {
    XEvent event = incoming;
    if (event.type == PropertyNotify && event.xproperty.window == m_syncWindow) {
        if (m_syncing) {
            m_syncMisses = 0;
            synced();
        }
        return;
    }
    if (!m_handler) return;
    switch (event.type) {
        case ButtonPress: {
            // A press of a grabbed chord: the pointer is frozen until we answer.
            const auto& b = event.xbutton;
            const bool right = b.button == Button3;
            EventRef answer =
                m_handler(right ? EventType::rightMouseDown : EventType::leftMouseDown,
                          makeEvent(right ? EventType::rightMouseDown : EventType::leftMouseDown, b.x_root,
                                    b.y_root, b.state, int(b.button)));
            if (answer) {
                XAllowEvents(m_display, ReplayPointer, b.time);
            } else {
                XAllowEvents(m_display, AsyncPointer, b.time);
                m_grabActive = true;
                m_grabButton = int(b.button);
            }
            XFlush(m_display);
            return;
        }
        case MotionNotify: {
            const auto& m = event.xmotion;
            const bool right = m.state & Button3Mask;
            const uint32_t type = right ? EventType::rightMouseDragged : EventType::leftMouseDragged;
            m_handler(type, makeEvent(type, m.x_root, m.y_root, m.state, right ? Button3 : Button1));
            return;
        }
        case ButtonRelease: {
            const auto& b = event.xbutton;
            const uint32_t type = b.button == Button3 ? EventType::rightMouseUp : EventType::leftMouseUp;
            if (int(b.button) == m_grabButton) m_grabActive = false;
            m_handler(type, makeEvent(type, b.x_root, b.y_root, b.state, int(b.button)));
            return;
        }
        case GenericEvent: {
            if (event.xcookie.extension != m_xiOpcode || !XGetEventData(m_display, &event.xcookie)) return;
            const int kind = event.xcookie.evtype;
            const auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
            const int detail = raw ? raw->detail : 0;
            XFreeEventData(m_display, &event.xcookie);
            // Chord gestures come through the grab; raw events only follow other drags.
            if (m_grabActive) return;
            Window rootReturn = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int state = 0;
            if (!XQueryPointer(m_display, m_root, &rootReturn, &child, &rx, &ry, &wx, &wy, &state)) return;
            if (kind == XI_RawButtonPress && detail == 1) {
                // A press of a grabbed chord is the grab's.
                const unsigned int mods = state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
                for (uint64_t chord : m_chords)
                    if (toX11(chord) == mods) return;
                m_leftDown = true;
                m_syncing.reset();
                m_waiting.reset();
                // A warped pointer (input tools, remote desktops) moves without raw
                // motion: follow it by polling until the release.
                m_lastPointer = QPoint(rx, ry);
                m_poll->start();
                m_handler(EventType::leftMouseDown,
                          makeEvent(EventType::leftMouseDown, rx, ry, state, Button1));
            } else if (kind == XI_RawMotion && m_leftDown) {
                if (QPoint(rx, ry) == m_lastPointer) return;
                m_lastPointer = QPoint(rx, ry);
                dragStep(m_lastPointer, state);
            } else if (kind == XI_RawButtonRelease && detail == 1 && m_leftDown) {
                flushDragSteps();
                m_leftDown = false;
                m_poll->stop();
                m_handler(EventType::leftMouseUp, makeEvent(EventType::leftMouseUp, rx, ry, state, Button1));
            }
            return;
        }
        default: return;
    }
}

void HostDragInput::replay(const EventRef& press, const EventRef& release) {
    if (!press) return;
    // The application gets the click from the test device, with our grabs out of
    // the way so that they do not catch it again.
    const unsigned int button = press->mouseButton == 1 ? Button3 : Button1;
    XUngrabPointer(m_display, CurrentTime);
    m_grabActive = false;
    grab(false);
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    if (release) XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    XSync(m_display, False);
    grab(true);
}

}  // namespace quillmar::Platform
