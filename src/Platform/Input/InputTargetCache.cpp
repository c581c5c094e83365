#include "Platform/Input/InputTargetCache.h"

#include "Platform/X11/X11Connection.h"
#include "Platform/X11/XDisplay.h"

#include <chrono>
#include <unordered_map>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>

namespace quillmar::Platform {
namespace {

using Clock = std::chrono::steady_clock;

/// Motion alone asks the server for the position at most this often: the stream adds
/// the motion it passes in between itself, and crossings into another window are told
/// at once by their own notices.
constexpr auto kMotionInterval = std::chrono::milliseconds(8);

/// What we ask of a window of the root (a frame, or a client without one): its crossings.
constexpr long kTopLevelMask = EnterWindowMask | LeaveWindowMask;
/// What we ask of a client window: its properties (process number, WM_STATE), its end
/// and its focus (for window managers that keep no _NET_ACTIVE_WINDOW).
constexpr long kClientMask = PropertyChangeMask | StructureNotifyMask | FocusChangeMask;

}  // namespace

struct InputTargetCache::Follower {
    Display* x = nullptr;
    Window root = 0;
    int xiOpcode = -1;
    int randrEvent = -1;
    int wake = -1;
    std::atomic<bool> stop{false};
    Atom wmState = 0, pidAtom = 0, activeAtom = 0, stackingAtom = 0;

    struct TopLevel {
        bool resolved = false;
        Window client = 0;  ///< the window carrying WM_STATE inside it; 0 when none
    };
    std::unordered_map<Window, TopLevel> topLevels;
    /// Client windows we watch, and their process (0 when they name none).
    std::unordered_map<Window, int64_t> clients;
    /// What we selected on each window: one mask per window and client, so a window that
    /// is both a top level and a client (no window manager) keeps both.
    std::unordered_map<Window, long> masks;

    bool pointerDirty = true, focusDirty = true, screensDirty = true, motionPending = false;
    Clock::time_point lastQuery{};
    DeviceStream::Targets current;
    double primaryHeight = 0;

    ~Follower() {
        if (wake >= 0) ::close(wake);
        if (x) {
            X11::forgetErrorsOf(x);
            X11::closeDisplay(x);
        }
    }

    bool open(const QByteArray& display) {
        x = X11::openDisplay(display);
        if (!x) return false;
        // Windows go away between a notice and our question about them: their errors are
        // recorded, never the process's end.
        X11::recordErrorsOf(x);
        root = DefaultRootWindow(x);
        wmState = XInternAtom(x, "WM_STATE", False);
        pidAtom = XInternAtom(x, "_NET_WM_PID", False);
        activeAtom = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
        stackingAtom = XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False);
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

        XSelectInput(x, root, SubstructureNotifyMask | PropertyChangeMask);
        // Raw motion reaches the root whatever window the pointer is over, and also while
        // another client holds a grab (version 2.1 and later).
        int major = 2, minor = 2;
        const std::optional<int> opcode = X11::inputExtension(x, major, minor);
        if (opcode) {
            xiOpcode = *opcode;
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_RawMotion);
            XIEventMask selection{XIAllMasterDevices, int(sizeof bits), bits};
            XISelectEvents(x, root, &selection, 1);
        } else {
            xiOpcode = -1;
        }
        int randrError = 0;
        if (XRRQueryExtension(x, &randrEvent, &randrError))
            XRRSelectInput(x, root,
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        else
            randrEvent = -1;
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(x, root, &r, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i) watchTopLevel(children[i]);
            if (children) XFree(children);
        }
        XSync(x, False);
        return true;
    }

    void select(Window w, long mask) {
        long& selected = masks[w];
        if ((selected & mask) == mask) return;
        selected |= mask;
        XSelectInput(x, w, selected);
    }

    void watchTopLevel(Window w) {
        if (topLevels.count(w)) return;
        topLevels[w] = {};
        select(w, kTopLevelMask);
    }

    /// A window that left the root (a client the window manager framed): its crossings
    /// are its frame's now, and nothing of it stays here unless it is a client we watch.
    void unwatchTopLevel(Window w) {
        topLevels.erase(w);
        auto it = masks.find(w);
        if (it == masks.end() || !(it->second & kTopLevelMask)) return;
        it->second &= ~kTopLevelMask;
        XSelectInput(x, w, it->second);
        if (it->second == 0) masks.erase(it);
    }

    void forgetClient(Window w) {
        if (clients.erase(w)) pointerDirty = focusDirty = true;
    }

    void forgetWindow(Window w) {
        topLevels.erase(w);
        masks.erase(w);
        forgetClient(w);
    }

    /// The process of a client window, read once and then followed by its notices.
    int64_t pidOf(Window client) {
        if (!client) return 0;
        if (auto it = clients.find(client); it != clients.end()) return it->second;
        select(client, kClientMask);
        int64_t pid = 0;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, client, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            if (items == 1 && format == 32) pid = int64_t(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
        }
        // A window gone meanwhile is not remembered: its notices will not come.
        if (X11::takeError(x) == 0) clients[client] = pid;
        return pid;
    }

    bool hasWmState(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                               &data) != Success)
            return false;
        if (data) XFree(data);
        return type != 0;
    }

    /// The client window inside a window of the root: the one carrying WM_STATE (the
    /// window manager's frame holds it), topmost first.
    Window clientIn(Window w, int depth) {
        if (hasWmState(w)) return w;
        if (depth >= 3) return 0;
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(x, w, &r, &parent, &children, &n)) return 0;
        Window found = 0;
        for (unsigned int i = n; i-- > 0 && !found;) found = clientIn(children[i], depth + 1);
        if (children) XFree(children);
        return found;
    }

    Window clientOf(Window topLevel) {
        watchTopLevel(topLevel);
        TopLevel& t = topLevels[topLevel];
        if (!t.resolved) {
            t.client = clientIn(topLevel, 0);
            t.resolved = X11::takeError(x) == 0;
        }
        return t.client;
    }

    void readPointer() {
        Window r = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        lastQuery = Clock::now();
        motionPending = false;
        if (!XQueryPointer(x, root, &r, &child, &rx, &ry, &wx, &wy, &mask)) {
            // On another screen of the display: nothing of ours is under it.
            current.pointerPid = 0;
            current.pointerWindow = 0;
            return;
        }
        const Window client = child ? clientOf(child) : 0;
        current.pointerWindow = client;
        current.pointerPid = pidOf(client);
        current.position = QPointF(rx, primaryHeight - ry);
        current.located = true;
        ++current.positionSerial;
    }

    void readFocus() {
        Window window = 0;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool announced = false;
        if (XGetWindowProperty(x, root, activeAtom, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            announced = type == XA_WINDOW;
            if (items == 1) window = *reinterpret_cast<Window*>(data);
            XFree(data);
        }
        if (!announced) {
            // No window manager that tells: the window with the keyboard, up to its client.
            int revert = 0;
            Window focus = 0;
            XGetInputFocus(x, &focus, &revert);
            while (focus > PointerRoot && focus != root) {
                if (hasWmState(focus)) {
                    window = focus;
                    break;
                }
                Window r = 0, parent = 0, *children = nullptr;
                unsigned int n = 0;
                if (!XQueryTree(x, focus, &r, &parent, &children, &n)) break;
                if (children) XFree(children);
                focus = parent;
            }
        }
        current.focusedWindow = window;
        current.focusedPid = pidOf(window);
    }

    /// The primary screen's height (else the first's): locations flip against it, as
    /// Platform::flipped does for the rest of the application.
    void readScreens() {
        double height = 0;
        int count = 0;
        if (XRRMonitorInfo* monitors = randrEvent >= 0 ? XRRGetMonitors(x, root, True, &count) : nullptr) {
            for (int i = 0; i < count; ++i)
                if (i == 0 || monitors[i].primary) height = monitors[i].height;
            XRRFreeMonitors(monitors);
        }
        if (height <= 0) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(x, root, &attributes)) height = attributes.height;
        }
        primaryHeight = height;
    }

    void handle(XEvent& ev) {
        switch (ev.type) {
            case CreateNotify:
                if (ev.xcreatewindow.parent == root) watchTopLevel(ev.xcreatewindow.window);
                return;
            case DestroyNotify:
                forgetWindow(ev.xdestroywindow.window);
                pointerDirty = true;
                return;
            case ReparentNotify: {
                const Window w = ev.xreparent.window;
                if (ev.xreparent.parent == root)
                    watchTopLevel(w);
                else
                    unwatchTopLevel(w);
                // The frame it went into, or left, holds another client now.
                for (auto& [id, t] : topLevels) t.resolved = false;
                pointerDirty = focusDirty = true;
                return;
            }
            case MapNotify:
            case UnmapNotify: {
                const Window w = ev.type == MapNotify ? ev.xmap.window : ev.xunmap.window;
                if (auto it = topLevels.find(w); it != topLevels.end()) it->second.resolved = false;
                pointerDirty = true;
                return;
            }
            case ConfigureNotify:
            case CirculateNotify:
            case EnterNotify:
            case LeaveNotify: pointerDirty = true; return;
            case FocusIn:
            case FocusOut: focusDirty = true; return;
            case PropertyNotify: {
                const Window w = ev.xproperty.window;
                const Atom a = ev.xproperty.atom;
                if (w == root) {
                    if (a == activeAtom) focusDirty = true;
                    if (a == stackingAtom) pointerDirty = true;
                } else if (a == pidAtom) {
                    forgetClient(w);
                } else if (a == wmState) {
                    for (auto& [id, t] : topLevels) t.resolved = false;
                    pointerDirty = focusDirty = true;
                }
                return;
            }
            case GenericEvent:
                if (ev.xcookie.extension == xiOpcode && ev.xcookie.evtype == XI_RawMotion)
                    motionPending = true;
                return;
            default:
                if (randrEvent >= 0 && ev.type >= randrEvent && ev.type < randrEvent + RRNumberEvents) {
                    XRRUpdateConfiguration(&ev);
                    screensDirty = pointerDirty = true;
                }
                return;
        }
    }

    /// Asks the server what the notices read changed; true when something was asked.
    bool refresh() {
        const bool motionDue = motionPending && Clock::now() - lastQuery >= kMotionInterval;
        if (!screensDirty && !pointerDirty && !focusDirty && !motionDue) return false;
        if (screensDirty) readScreens();
        if (pointerDirty || motionDue) readPointer();
        if (focusDirty) readFocus();
        screensDirty = pointerDirty = focusDirty = false;
        X11::takeError(x);
        return true;
    }

    /// Milliseconds until motion read meanwhile is due to be asked about; -1 when none is.
    int waitMs() const {
        if (!motionPending) return -1;
        const auto left = kMotionInterval - (Clock::now() - lastQuery);
        return std::max<int>(0, int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
};

InputTargetCache::InputTargetCache() = default;

InputTargetCache::~InputTargetCache() {
    if (m_follower) {
        m_follower->stop = true;
        if (m_follower->wake >= 0) {
            const uint64_t one = 1;
            (void)!::write(m_follower->wake, &one, sizeof one);
        }
    }
    if (m_thread.joinable()) m_thread.join();
}

bool InputTargetCache::start(const QByteArray& display) {
    if (m_follower) return true;
    auto follower = std::make_unique<Follower>();
    if (!follower->open(display)) return false;
    m_follower = std::move(follower);
    Follower* f = m_follower.get();
    auto publish = [this, f] {
        m_targets.store(f->current);
        m_answers.fetch_add(1, std::memory_order_release);
    };
    // The first answer before anyone reads; the thread then follows what changes.
    f->refresh();
    publish();
    m_thread = std::thread([f, publish] {
        const int fd = ConnectionNumber(f->x);
        while (!f->stop) {
            while (XPending(f->x) > 0) {
                XEvent ev;
                XNextEvent(f->x, &ev);
                f->handle(ev);
            }
            // Every notice queued is read first: one question answers them all.
            if (f->refresh()) {
                publish();
                continue;  // the answers may have brought more notices
            }
            if (X11::isLost(f->x)) return;  // the server has gone: nothing more will come
            pollfd fds[2] = {{fd, POLLIN, 0}, {f->wake, POLLIN, 0}};
            ::poll(fds, f->wake >= 0 ? 2 : 1, f->wake >= 0 ? f->waitMs() : 200);
        }
    });
    return true;
}

}  // namespace quillmar::Platform
