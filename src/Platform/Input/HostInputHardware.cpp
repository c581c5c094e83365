#include "Platform/Input/HostInputHardware.h"

#include "Base/RestoreGuard.h"
#include "Platform/Events/KeyCodes.h"
#include "Platform/HotKeys/KeyboardGrab.h"
#include "Platform/Input/EvdevCodes.h"
#include "Platform/Input/HostKeyMappings.h"
#include "Platform/Input/X11Input.h"
#include "Platform/InputLock/InputLock.h"
#include "Platform/Platform.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/XDisplay.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

namespace quillmar::Platform {
namespace {

/// Windows that went away a moment ago answer with errors; they end nothing here.
/// The process has one error handler: the connections' shared one records them.
void quiet(Display* display) { X11::recordErrorsOf(display); }

}  // namespace

// ---- pointing devices

std::shared_ptr<HostPointerDevices> HostPointerDevices::open() {
    if (!X11::canOpenDisplay()) return nullptr;
    return std::shared_ptr<HostPointerDevices>(new HostPointerDevices());
}

HostPointerDevices::~HostPointerDevices() {
    watch(false);
    if (Display* display = m_display.ifOpen()) X11::forgetErrorsOf(display);
}

HostPointerDevices::HostPointerDevices()
    : m_display([](Display* display) {
          int major = 2, minor = 0;
          if (!X11::inputExtension(display, major, minor)) return false;
          quiet(display);
          return true;
      }) {}

std::vector<uint64_t> HostPointerDevices::services() {
    std::lock_guard lock(m_lock);
    std::vector<uint64_t> out;
    Display* display = this->display();
    if (!display) return out;
    for (const X11Input::Device& d : X11Input::pointers(display))
        if (!d.name.contains(QLatin1String("XTEST"))) out.push_back(uint64_t(d.id));
    return out;
}

bool HostPointerDevices::isMouse(uint64_t service) {
    std::lock_guard lock(m_lock);
    Display* display = this->display();
    if (!display) return false;
    // Pointing devices whose driver has relative motion and buttons; touch surfaces
    // tell themselves apart by their acceleration type.
    for (const X11Input::Device& d : X11Input::pointers(display))
        if (uint64_t(d.id) == service) return true;
    return false;
}

QVariant HostPointerDevices::property(uint64_t service, const QString& key) {
    std::lock_guard lock(m_lock);
    Display* display = this->display();
    if (!display) return {};
    if (key == QLatin1String("Product")) {
        for (const X11Input::Device& d : X11Input::pointers(display))
            if (uint64_t(d.id) == service) return QVariant(d.name);
        return {};
    }
    return X11Input::pointerProperty(display, int(service), key);
}

bool HostPointerDevices::setProperty(uint64_t service, const QString& key, const QVariant& value) {
    std::lock_guard lock(m_lock);
    Display* display = this->display();
    if (!display) return false;
    return X11Input::setPointerProperty(display, int(service), key, value);
}

namespace {
QString restoreValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<bool>())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::number(value.toLongLong());
}
}  // namespace

QStringList HostPointerDevices::restoreCommandNamed(const QString& product, const QString& key,
                                                    const QVariant& value, const QVariant& left) {
    if (product.isEmpty()) return {};
    return {RestoreGuard::restoreTool(), QStringLiteral("pointer-named"), product, key, restoreValue(value),
            restoreValue(left)};
}

QStringList HostPointerDevices::restoreCommand(int64_t vendor, int64_t product,
                                               std::optional<int64_t> location, const QString& key,
                                               const QVariant& value, const QVariant& left) {
    const QString text = restoreValue(value);
    return {RestoreGuard::restoreTool(),
            QStringLiteral("pointer"),
            QString::number(vendor),
            QString::number(product),
            location ? QString::number(*location) : QStringLiteral("-"),
            key,
            text,
            restoreValue(left)};
}

void HostPointerDevices::watch(bool on) {
    if (!on) {
        m_watch.reset();
        return;
    }
    if (m_watch || !(m_watch = X11::Connection::open())) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_HierarchyChanged);
    XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
    XISelectEvents(m_watch->display(), m_watch->root(), &mask, 1);
    m_watch->flush();
    m_watch->addEventHandler([this](const XEvent& ev) {
        if (ev.xcookie.type == GenericEvent && ev.xcookie.evtype == XI_HierarchyChanged)
            Q_EMIT devicesChanged();
    });
}

// ---- keyboard state

std::shared_ptr<HostKeyboardState> HostKeyboardState::open() {
    if (!X11::canOpenDisplay()) return nullptr;
    return std::shared_ptr<HostKeyboardState>(new HostKeyboardState());
}

HostKeyboardState::HostKeyboardState()
    : m_display([](Display* display) {
          if (!X11::hasKeyboardExtension(display)) return false;
          quiet(display);
          return true;
      }) {
    m_probe.setSingleShot(true);
    m_probe.setInterval(100);
    connect(&m_probe, &QTimer::timeout, this, [this] { probe(); });
}

HostKeyboardState::~HostKeyboardState() {
    watchSecureInput(false);
    if (Display* display = m_display.ifOpen()) X11::forgetErrorsOf(display);
}

Display* HostKeyboardState::display() { return m_display.get(); }

std::optional<bool> HostKeyboardState::capsLock() {
    std::lock_guard lock(m_lock);
    Display* display = this->display();
    if (!display) return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return std::nullopt;
    return (state.locked_mods & LockMask) != 0;
}

bool HostKeyboardState::setCapsLock(bool on) {
    std::lock_guard lock(m_lock);
    Display* display = this->display();
    if (!display) return false;
    const bool ok = XkbLockModifiers(display, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
    XFlush(display);
    return ok;
}

std::vector<KeyboardState::InputSource> HostKeyboardState::inputSources() {
    std::lock_guard lock(m_lock);
    std::vector<InputSource> out;
    Display* display = this->display();
    if (!display) return out;
    // The layouts by their short names, from the rules the session set them with.
    QStringList layouts;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (names &&
        XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 1024, False, XA_STRING, &type,
                           &format, &items, &after, &data) == Success &&
        data) {
        const QList<QByteArray> parts =
            QByteArray(reinterpret_cast<const char*>(data), int(items)).split('\0');
        if (parts.size() > 2) layouts = QString::fromLatin1(parts[2]).split(u',', Qt::SkipEmptyParts);
        XFree(data);
    }
    XkbDescPtr xkb = XkbAllocKeyboard();
    if (!xkb) return out;
    if (XkbGetNames(display, XkbGroupNamesMask, xkb) == Success && xkb->names) {
        for (int g = 0; g < XkbNumKbdGroups; ++g) {
            if (!xkb->names->groups[g]) break;
            char* name = XGetAtomName(display, xkb->names->groups[g]);
            const QString id = g < layouts.size() ? layouts[g] : QString::number(g);
            out.push_back({id, name ? QString::fromUtf8(name) : id});
            if (name) XFree(name);
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return out;
}

std::optional<QString> HostKeyboardState::currentInputSource() {
    std::lock_guard lock(m_lock);
    Display* display = this->display();
    if (!display) return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return std::nullopt;
    const auto sources = inputSources();
    if (state.group >= sources.size()) return std::nullopt;
    return sources[state.group].id;
}

bool HostKeyboardState::selectInputSource(const QString& id) {
    std::lock_guard lock(m_lock);
    Display* display = this->display();
    if (!display) return false;
    const auto sources = inputSources();
    for (size_t g = 0; g < sources.size(); ++g)
        if (sources[g].id == id) {
            const bool ok = XkbLockGroup(display, XkbUseCoreKbd, unsigned(g));
            XFlush(display);
            return ok;
        }
    return false;
}

double HostKeyboardState::keyRepeatDelay() {
    std::lock_guard lock(m_lock);
    Display* display = this->display();
    if (!display) return 0.5;
    unsigned int delay = 0, interval = 0;
    if (!XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval) || delay == 0) return 0.5;
    return delay / 1000.0;
}

std::optional<QString> HostKeyboardState::translate(uint16_t keyCode, bool shift) {
    const auto evdev = EvdevCodes::evdevKey(keyCode);
    if (!evdev) return std::nullopt;
    std::lock_guard lock(m_lock);
    Display* display = this->display();
    if (!display) return std::nullopt;
    XkbStateRec state{};
    const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    const KeySym sym = XkbKeycodeToKeysym(display, KeyCode(*evdev + 8), group, shift ? 1 : 0);
    if (sym == NoSymbol) return std::nullopt;
    char buffer[16] = {};
    const int n = xkb_keysym_to_utf8(xkb_keysym_t(sym), buffer, sizeof buffer);
    if (n <= 1) return std::nullopt;
    return QString::fromUtf8(buffer);
}

QString HostKeyboardState::secureInputHolderName() {
    std::lock_guard lock(m_lock);
    return m_holderName;
}

void HostKeyboardState::probe() {
    std::lock_guard lock(m_lock);
    // Our own keyboard sessions hold grabs too; they are no secure entry.
    const auto& services = Platform::services();
    if ((services.keyboardGrab && services.keyboardGrab->isHeld()) ||
        (services.inputLock && services.inputLock->isLocked()))
        return;
    Display* display = this->display();
    if (!display) return;
    const int result =
        XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) {
        XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
    }
    const bool on = result == AlreadyGrabbed || result == GrabFrozen;
    if (on && !m_secure) {
        // Named after the window that appeared last, which asked for the keyboard.
        int64_t pid = 0;
        QString name;
        if (m_lastMapped && m_watch) {
            pid = m_watch->windowPid(m_lastMapped).value_or(0);
            name = m_watch->windowName(m_lastMapped);
            if (name.isEmpty()) name = m_watch->windowClass(m_lastMapped).className;
        }
        m_holder = pid;
        m_holderName = name;
    }
    if (on != m_secure) {
        m_secure = on;
        if (!on) {
            m_holder = 0;
            m_holderName.clear();
        }
        Q_EMIT secureInputChanged();
    }
}

void HostKeyboardState::watchSecureInput(bool on) {
    if (!on) {
        m_probe.stop();
        m_watch.reset();
        return;
    }
    if (m_watch || !(m_watch = X11::Connection::open())) return;
    // Screen lockers and password prompts show a window of their own when they take
    // the keyboard, and hide it when they give it back.
    m_watch->watch(m_watch->root(), SubstructureNotifyMask);
    m_watch->addEventHandler([this](const XEvent& ev) {
        if (ev.type == MapNotify) {
            std::lock_guard lock(m_lock);
            m_lastMapped = ev.xmap.window;
        } else if (ev.type != UnmapNotify && ev.type != DestroyNotify && ev.type != PropertyNotify) {
            return;
        }
        m_probe.start();
    });
    probe();
}

// ---- touch surfaces

namespace {

bool isTouchpad(libevdev* dev) {
    return !libevdev_has_property(dev, INPUT_PROP_DIRECT) &&
           libevdev_has_event_code(dev, EV_ABS, ABS_MT_POSITION_X) &&
           libevdev_has_event_code(dev, EV_KEY, BTN_TOOL_FINGER);
}

std::vector<int> openTouchpads() {
    std::vector<int> fds;
    const QDir dir(QStringLiteral("/dev/input"));
    for (const QString& n : dir.entryList({QStringLiteral("event*")}, QDir::System)) {
        const int fd =
            ::open(QFile::encodeName(dir.filePath(n)).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        libevdev* dev = nullptr;
        if (libevdev_new_from_fd(fd, &dev) == 0 && isTouchpad(dev)) {
            fds.push_back(fd);
            libevdev_free(dev);
            continue;
        }
        if (dev) libevdev_free(dev);
        ::close(fd);
    }
    return fds;
}

}  // namespace

HostTouchDevices::HostTouchDevices() {
    const QStringList nodes =
        QDir(QStringLiteral("/dev/input")).entryList({QStringLiteral("event*")}, QDir::System);
    if (nodes.isEmpty()) {
        m_reason = QStringLiteral("This system has no input devices to read.");
        return;
    }
    bool readable = false;
    for (const QString& n : nodes) {
        const int fd = ::open(QFile::encodeName(QStringLiteral("/dev/input/") + n).constData(),
                              O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            readable = true;
            break;
        }
    }
    if (!readable)
        m_reason = QStringLiteral(
            "Quillmar may not read the input devices in /dev/input. Add yourself to the input "
            "group (see the README) and log in again.");
}

HostTouchDevices::~HostTouchDevices() {
    watch(false);
    stop();
}

std::optional<int> HostTouchDevices::start(FrameHandler handler) {
    stop();
    if (!isAvailable()) return std::nullopt;
    std::vector<int> fds = openTouchpads();
    if (fds.empty()) return std::nullopt;
    const int count = int(fds.size());
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        for (int fd : fds) ::close(fd);
        return std::nullopt;
    }
    m_thread = std::thread([this, fds, handler] { run(fds, handler); });
    return count;
}

void HostTouchDevices::stop() {
    if (!m_thread.joinable()) return;
    (void)!::write(m_wake[1], "x", 1);
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
}

void HostTouchDevices::run(std::vector<int> fds, FrameHandler handler) {
    struct Pad {
        int fd;
        int slot = 0;
        struct Contact {
            bool active = false;
            int x = 0, y = 0;
        };
        std::vector<Contact> contacts{10};
        input_absinfo xInfo{}, yInfo{};
    };
    std::vector<Pad> pads;
    for (int fd : fds) {
        Pad p{fd};
        ioctl(fd, EVIOCGABS(ABS_MT_POSITION_X), &p.xInfo);
        ioctl(fd, EVIOCGABS(ABS_MT_POSITION_Y), &p.yInfo);
        pads.push_back(p);
    }
    std::vector<pollfd> polls;
    for (const Pad& p : pads) polls.push_back({p.fd, POLLIN, 0});
    polls.push_back({m_wake[0], POLLIN, 0});
    std::vector<TouchContact> frame;
    for (;;) {
        if (::poll(polls.data(), polls.size(), -1) < 0) continue;
        if (polls.back().revents) break;
        for (size_t i = 0; i < pads.size(); ++i) {
            if (!(polls[i].revents & POLLIN)) continue;
            Pad& p = pads[i];
            input_event events[64];
            ssize_t n;
            while ((n = ::read(p.fd, events, sizeof events)) > 0) {
                for (size_t k = 0; k < size_t(n) / sizeof(input_event); ++k) {
                    const input_event& e = events[k];
                    if (e.type == EV_ABS) {
                        if (e.code == ABS_MT_SLOT)
                            p.slot = std::clamp(e.value, 0, 9);
                        else if (e.code == ABS_MT_TRACKING_ID)
                            p.contacts[size_t(p.slot)].active = e.value >= 0;
                        else if (e.code == ABS_MT_POSITION_X)
                            p.contacts[size_t(p.slot)].x = e.value;
                        else if (e.code == ABS_MT_POSITION_Y)
                            p.contacts[size_t(p.slot)].y = e.value;
                    } else if (e.type == EV_SYN && e.code == SYN_REPORT) {
                        frame.clear();
                        auto norm = [](int v, const input_absinfo& info) {
                            const int span = info.maximum - info.minimum;
                            return span > 0 ? float(v - info.minimum) / float(span) : 0.f;
                        };
                        for (const auto& c : p.contacts)
                            if (c.active) frame.push_back({norm(c.x, p.xInfo), 1.f - norm(c.y, p.yInfo)});
                        handler(uint64_t(p.fd) + 1, frame.empty() ? nullptr : frame.data(),
                                int(frame.size()));
                    }
                }
            }
        }
    }
    for (const Pad& p : pads) ::close(p.fd);
}

void HostTouchDevices::watch(bool on) {
    if (!on) {
        m_notifier.reset();
        if (m_inotify >= 0) ::close(m_inotify);
        m_inotify = -1;
        return;
    }
    if (m_inotify >= 0) return;
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) return;
    inotify_add_watch(m_inotify, "/dev/input", IN_CREATE | IN_DELETE | IN_ATTRIB);
    m_notifier = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[4096];
        while (::read(m_inotify, buffer, sizeof buffer) > 0) {
        }
        Q_EMIT devicesChanged();
    });
}

}  // namespace quillmar::Platform
