#include "Platform/Input/HostInputDevices.h"

#include "Platform/Input/EvdevCodes.h"
#include "Platform/Input/HostKeyMappings.h"
#include "Platform/Input/InputTargetCache.h"
#include "Platform/Input/PointerSettingsFollower.h"
#include "Platform/Input/X11Input.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/XDisplay.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QtGlobal>
#include <chrono>
#include <cstring>

#include <errno.h>
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xlib.h>

namespace quillmar::Platform {
namespace {

Q_LOGGING_CATEGORY(lcDevices, "quillmar.input.host")

const char* const kOwnPrefix = "Quillmar virtual";
const char* const kVirtualKeyboard = "Quillmar virtual keyboard";
const char* const kVirtualPointer = "Quillmar virtual pointer";

bool bit(const unsigned char* bits, int n) { return bits[n / 8] & (1 << (n % 8)); }

/// The keys a device holds down now, as the kernel keeps them.
bool keyBits(int fd, unsigned char (&bits)[KEY_MAX / 8 + 1]) {
    std::memset(bits, 0, sizeof bits);
    return ioctl(fd, EVIOCGKEY(sizeof bits), bits) >= 0;
}

DeviceStream::DeviceInfo classify(libevdev* dev, uint64_t id) {
    DeviceStream::DeviceInfo info;
    info.id = id;
    info.name = QString::fromUtf8(libevdev_get_name(dev));
    const bool direct = libevdev_has_property(dev, INPUT_PROP_DIRECT);
    info.touchpad = !direct && libevdev_has_event_code(dev, EV_ABS, ABS_MT_POSITION_X) &&
                    libevdev_has_event_code(dev, EV_KEY, BTN_TOOL_FINGER) &&
                    libevdev_has_event_code(dev, EV_KEY, BTN_LEFT);
    info.pointer = !info.touchpad && ((libevdev_has_event_code(dev, EV_REL, REL_X) &&
                                       libevdev_has_event_code(dev, EV_REL, REL_Y) &&
                                       libevdev_has_event_code(dev, EV_KEY, BTN_LEFT)) ||
                                      libevdev_has_event_code(dev, EV_REL, REL_WHEEL));
    info.keyboard =
        libevdev_has_event_code(dev, EV_KEY, KEY_A) && libevdev_has_event_code(dev, EV_KEY, KEY_SPACE);
    return info;
}

libevdev_uinput* createDevice(const char* name, bool keyboard, bool pointer) {
    libevdev* dev = libevdev_new();
    libevdev_set_name(dev, name);
    libevdev_set_id_bustype(dev, BUS_VIRTUAL);
    libevdev_enable_event_type(dev, EV_KEY);
    if (keyboard) {
        for (int k = KEY_ESC; k <= KEY_MICMUTE; ++k)
            libevdev_enable_event_code(dev, EV_KEY, unsigned(k), nullptr);
        // The display server sets its lights, which go on to the real keyboards.
        libevdev_enable_event_type(dev, EV_LED);
        for (unsigned l : {LED_NUML, LED_CAPSL, LED_SCROLLL, LED_COMPOSE, LED_KANA})
            libevdev_enable_event_code(dev, EV_LED, l, nullptr);
    }
    if (pointer) {
        for (int b = BTN_LEFT; b <= BTN_TASK; ++b)
            libevdev_enable_event_code(dev, EV_KEY, unsigned(b), nullptr);
        libevdev_enable_event_type(dev, EV_REL);
        for (unsigned r : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES})
            libevdev_enable_event_code(dev, EV_REL, r, nullptr);
        libevdev_enable_property(dev, INPUT_PROP_POINTER);
    }
    libevdev_uinput* uidev = nullptr;
    const int rc = libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &uidev);
    libevdev_free(dev);
    return rc == 0 ? uidev : nullptr;
}

}  // namespace

QString HostInputDevices::accessProblem(const QString& inputDir, const QString& uinput) {
    const QByteArray uinputPath = QFile::encodeName(uinput);
    if (::access(uinputPath.constData(), F_OK) != 0)
        return QStringLiteral("This system has no %1: the kernel's uinput module is not loaded.").arg(uinput);
    const int fd = ::open(uinputPath.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral(
                   "Quillmar may not write %1. Add a udev rule that gives it to the input group "
                   "(see the README).")
            .arg(uinput);
    ::close(fd);
    const QStringList nodes = QDir(inputDir).entryList({QStringLiteral("event*")}, QDir::System);
    bool readable = nodes.isEmpty();
    for (const QString& n : nodes) {
        const int e =
            ::open(QFile::encodeName(inputDir + u'/' + n).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (e >= 0) {
            ::close(e);
            readable = true;
            break;
        }
    }
    if (!readable)
        return QStringLiteral(
                   "Quillmar may not read the input devices in %1. Add yourself to the input group "
                   "(see the README) and log in again.")
            .arg(inputDir);
    return {};
}

std::shared_ptr<DeviceStream> HostInputDevices::open(std::shared_ptr<HostKeyMappings> mappings) {
    std::shared_ptr<HostInputDevices> host(new HostInputDevices());
    host->m_mappings = std::move(mappings);
    DeviceStream::Backend b;
    b.grab = [](int fd, bool on) { return ioctl(fd, EVIOCGRAB, on ? 1 : 0) == 0; };
    b.write = [host](DeviceStream::Sink sink, uint64_t device, const input_event* events, size_t count) {
        host->write(sink, device, events, count);
    };
    b.virtualDevices = [host](bool needed) { return host->makeVirtualDevices(needed); };
    b.mirror = [host](uint64_t id, int fd, bool needed) { return host->makeMirror(id, fd, needed); };
    b.heldModifiers = [](int fd) {
        unsigned char bits[KEY_MAX / 8 + 1];
        uint64_t flags = 0;
        if (!keyBits(fd, bits)) return flags;
        for (int k : {KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTALT,
                      KEY_LEFTMETA, KEY_RIGHTMETA})
            if (bit(bits, k)) flags |= EvdevCodes::modifierFlag(uint16_t(k));
        return flags;
    };
    b.anyKeyDown = [](int fd) {
        unsigned char bits[KEY_MAX / 8 + 1];
        if (!keyBits(fd, bits)) return false;
        for (unsigned char c : bits)
            if (c) return true;
        return false;
    };
    std::weak_ptr<HostInputDevices> weak = host;
    b.translate = [weak](uint64_t device, uint16_t evdev) -> std::optional<uint16_t> {
        auto h = weak.lock();
        if (!h || !h->m_mappings) return std::nullopt;
        QString path;
        {
            std::lock_guard lock(h->m_pathsLock);
            const auto it = h->m_paths.find(device);
            if (it == h->m_paths.end()) return std::nullopt;
            path = it->second;
        }
        return h->m_mappings->translate(path, evdev);
    };
    // The event path reads what the cache's own thread learnt from the server: no
    // request to it, and no lock that thread holds while it waits for one.
    host->m_targets = std::make_shared<InputTargetCache>();
    b.targets = [targets = host->m_targets] { return targets->targets(); };
    b.naturalScrolling = [weak]() -> std::optional<bool> {
        auto h = weak.lock();
        if (!h) return std::nullopt;
        std::lock_guard lock(h->m_xLock);
        return h->m_x ? X11Input::naturalScrolling(h->m_x) : std::nullopt;
    };
    HostInputDevices* raw = host.get();
    b.availability = [raw] {
        const QString problem = accessProblem();
        if (problem.isEmpty()) raw->startWatching();
        return problem;
    };
    auto stream = std::make_shared<DeviceStream>(std::move(b));
    host->m_stream = stream;
    stream->refreshAvailability();
    return stream;
}

void HostInputDevices::startWatching() {
    if (m_inotify >= 0) return;
    if (!m_x && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        m_x = X11::openDisplay({});
        // Errors on windows that went away a moment ago are recorded, never the process's end.
        if (m_x) X11::recordErrorsOf(m_x);
        m_targets->start();
        m_settings = std::make_unique<PointerSettingsFollower>();
        if (!m_settings->start()) m_settings.reset();
    }
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0) {
        inotify_add_watch(m_inotify, "/dev/input", IN_CREATE | IN_ATTRIB | IN_DELETE);
        m_notifier = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
            char buffer[4096];
            while (::read(m_inotify, buffer, sizeof buffer) > 0) {
            }
            scan();
        });
    }
    scan();
}

HostInputDevices::HostInputDevices() = default;

HostInputDevices::~HostInputDevices() {
    makeVirtualDevices(false);
    for (auto& [id, m] : m_mirrors) libevdev_uinput_destroy(m);
    m_notifier.reset();
    if (m_inotify >= 0) ::close(m_inotify);
    if (m_x) {
        X11::forgetErrorsOf(m_x);
        X11::closeDisplay(m_x);
    }
}

void HostInputDevices::scan() {
    auto stream = m_stream.lock();
    if (!stream) return;
    const QDir dir(QStringLiteral("/dev/input"));
    const QStringList nodes = dir.entryList({QStringLiteral("event*")}, QDir::System);
    // Devices whose node went away leave the stream.
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        if (!nodes.contains(QDir(it->first).dirName())) {
            stream->removeDevice(it->second);
            std::lock_guard lock(m_pathsLock);
            m_paths.erase(it->second);
            it = m_nodes.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString& n : nodes) {
        const QString path = dir.filePath(n);
        if (!m_nodes.count(path)) openNode(path);
    }
}

void HostInputDevices::openNode(const QString& path) {
    auto stream = m_stream.lock();
    if (!stream) return;
    // Writable where it may be, so that a grabbed keyboard can be given its lights.
    int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // not readable (yet: udev sets its mode a moment after it appears)
    libevdev* dev = nullptr;
    if (libevdev_new_from_fd(fd, &dev) != 0) {
        ::close(fd);
        return;
    }
    struct stat st {};
    ::fstat(fd, &st);
    const DeviceStream::DeviceInfo info = classify(dev, uint64_t(st.st_rdev));
    const bool own = info.name.startsWith(QLatin1String(kOwnPrefix));
    libevdev_free(dev);
    if (own || !(info.keyboard || info.pointer || info.touchpad)) {
        ::close(fd);
        m_nodes[path] = 0;  // seen; nothing to filter there
        return;
    }
    // Event times on the clock the taps compare.
    int clock = CLOCK_MONOTONIC;
    ioctl(fd, EVIOCSCLOCKID, &clock);
    m_nodes[path] = info.id;
    {
        std::lock_guard lock(m_pathsLock);
        m_paths[info.id] = path;
    }
    stream->addDevice(fd, info);
}

bool HostInputDevices::makeVirtualDevices(bool needed) {
    std::lock_guard lock(m_writeLock);
    if (!needed) {
        // Possibly on a tap thread: the notifier goes on its own.
        if (m_leds) m_leds.release()->deleteLater();
        if (m_keyboard) libevdev_uinput_destroy(m_keyboard);
        if (m_pointer) libevdev_uinput_destroy(m_pointer);
        m_keyboard = m_pointer = nullptr;
        followSettings(0);
        return true;
    }
    const bool fresh = !m_keyboard || !m_pointer;
    if (!m_keyboard) m_keyboard = createDevice(kVirtualKeyboard, true, false);
    if (!m_pointer) m_pointer = createDevice(kVirtualPointer, false, true);
    if (!m_keyboard || !m_pointer) return false;
    if (fresh) {
        adoptUserSetup();
        // Lights arrive on the virtual keyboard's own descriptor; read on this object's thread.
        const int fd = libevdev_uinput_get_fd(m_keyboard);
        QMetaObject::invokeMethod(
            this,
            [this, fd] {
                std::lock_guard inner(m_writeLock);
                if (!m_keyboard || libevdev_uinput_get_fd(m_keyboard) != fd) return;
                m_leds = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
                connect(m_leds.get(), &QSocketNotifier::activated, this, [this, fd] { forwardLeds(fd); });
            },
            Qt::QueuedConnection);
    }
    return true;
}

void HostInputDevices::forwardLeds(int fd) {
    input_event events[32];
    ssize_t n = 0;
    {
        // Only while that keyboard is still ours: its number may name another file later.
        std::lock_guard lock(m_writeLock);
        if (!m_keyboard || libevdev_uinput_get_fd(m_keyboard) != fd) return;
        n = ::read(fd, events, sizeof events);
    }
    if (n <= 0) return;
    if (auto stream = m_stream.lock()) stream->forwardLeds(events, size_t(n) / sizeof(input_event));
}

void HostInputDevices::adoptUserSetup() {
    std::lock_guard lock(m_xLock);
    if (!m_x) return;
    // The server lists the new devices a moment after they appear; the real ones are
    // grabbed only once it does, so that no early input is lost.
    auto find = [this](bool keyboard, const char* name) {
        for (const X11Input::Device& d : keyboard ? X11Input::keyboards(m_x) : X11Input::pointers(m_x))
            if (d.name == QLatin1String(name)) return d.id;
        return 0;
    };
    int keyboard = 0, pointer = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((!keyboard || !pointer) && std::chrono::steady_clock::now() < until) {
        keyboard = keyboard ? keyboard : find(true, kVirtualKeyboard);
        pointer = pointer ? pointer : find(false, kVirtualPointer);
        if (!keyboard || !pointer) ::usleep(10000);
    }
    if (!keyboard || !pointer)
        qCWarning(lcDevices) << "the display server did not list the virtual devices in time";
    // The user's layout, not the server's default one.
    if (keyboard && !X11Input::copyKeymap(m_x, -1, keyboard))
        qCWarning(lcDevices) << "could not give the virtual keyboard the user's keymap";
    // The first real mouse's driver settings (a touch surface keeps its own, mirrored).
    if (pointer)
        for (const X11Input::Device& d : X11Input::pointers(m_x)) {
            if (!X11Input::isUsersMouse(m_x, d)) continue;
            if (X11Input::copyPointerSettings(m_x, d.id, pointer) > 0) break;
        }
    // And what the user changes later.
    followSettings(pointer);
}

void HostInputDevices::followSettings(int pointer) {
    // Possibly on a tap thread: the follower lives on this object's.
    QMetaObject::invokeMethod(
        this,
        [this, pointer] {
            if (m_settings) m_settings->follow(pointer);
        },
        Qt::QueuedConnection);
}

bool HostInputDevices::makeMirror(uint64_t id, int fd, bool needed) {
    std::lock_guard lock(m_writeLock);
    auto it = m_mirrors.find(id);
    if (!needed) {
        if (it != m_mirrors.end()) {
            libevdev_uinput_destroy(it->second);
            m_mirrors.erase(it);
        }
        return true;
    }
    if (it != m_mirrors.end()) return true;
    libevdev* dev = nullptr;
    if (libevdev_new_from_fd(fd, &dev) != 0) return false;
    const QByteArray name = QByteArray(kOwnPrefix) + ' ' + libevdev_get_name(dev);
    libevdev_set_name(dev, name.constData());
    // A converted press leaves as the middle button.
    libevdev_enable_event_code(dev, EV_KEY, BTN_MIDDLE, nullptr);
    libevdev_uinput* uidev = nullptr;
    const int rc = libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &uidev);
    libevdev_free(dev);
    if (rc != 0) return false;
    m_mirrors[id] = uidev;
    return true;
}

void HostInputDevices::write(DeviceStream::Sink sink, uint64_t device, const input_event* events,
                             size_t count) {
    std::lock_guard lock(m_writeLock);
    libevdev_uinput* target = sink == DeviceStream::Sink::keyboard  ? m_keyboard
                              : sink == DeviceStream::Sink::pointer ? m_pointer
                                                                    : nullptr;
    if (sink == DeviceStream::Sink::mirror) {
        auto it = m_mirrors.find(device);
        if (it != m_mirrors.end()) target = it->second;
    }
    if (!target) return;
    const int fd = libevdev_uinput_get_fd(target);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, events + done, (count - done) * sizeof(input_event));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n) / sizeof(input_event);
    }
}

}  // namespace quillmar::Platform
