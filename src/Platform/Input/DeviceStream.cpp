#include "Platform/Input/DeviceStream.h"

#include "Platform/Input/DeviceStreamParts.h"
#include "Platform/Input/EvdevCodes.h"

#include <QAbstractEventDispatcher>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cmath>

#include <errno.h>
#include <linux/input.h>
#include <unistd.h>

// The taps, the devices and what is read from them; what goes out to the virtual
// devices is in DeviceStreamOutput.cpp.

Q_LOGGING_CATEGORY(lcDeviceStream, "quillmar.input.devices")

namespace quillmar::Platform {

namespace T = EventType;

namespace {

using DeviceStreamParts::nowNs;

uint64_t nanoseconds(const input_event& e) {
    return uint64_t(e.input_event_sec) * 1000000000ULL + uint64_t(e.input_event_usec) * 1000ULL;
}

constexpr uint64_t keyTypes = maskBit(T::keyDown) | maskBit(T::keyUp) | maskBit(T::flagsChanged);
constexpr uint64_t pointerTypes =
    maskBit(T::leftMouseDown) | maskBit(T::leftMouseUp) | maskBit(T::rightMouseDown) |
    maskBit(T::rightMouseUp) | maskBit(T::mouseMoved) | maskBit(T::leftMouseDragged) |
    maskBit(T::rightMouseDragged) | maskBit(T::scrollWheel) | maskBit(T::otherMouseDown) |
    maskBit(T::otherMouseUp) | maskBit(T::otherMouseDragged);
constexpr uint64_t clickTypes = maskBit(T::leftMouseDown) | maskBit(T::leftMouseUp) |
                                maskBit(T::rightMouseDown) | maskBit(T::rightMouseUp) |
                                maskBit(T::leftMouseDragged) | maskBit(T::rightMouseDragged);
constexpr uint64_t motionTypes = maskBit(T::mouseMoved) | maskBit(T::leftMouseDragged) |
                                 maskBit(T::rightMouseDragged) | maskBit(T::otherMouseDragged);

uint32_t buttonType(int button, bool down) {
    if (button == 0) return down ? T::leftMouseDown : T::leftMouseUp;
    if (button == 1) return down ? T::rightMouseDown : T::rightMouseUp;
    return down ? T::otherMouseDown : T::otherMouseUp;
}

}  // namespace

// ---- taps

class DeviceTapPort : public TapPort {
public:
    DeviceTapPort(DeviceStream* stream, uint64_t mask, bool listenOnly, TapCallback callback, int rank)
        : m_stream(stream),
          m_mask(mask),
          m_listenOnly(listenOnly),
          m_callback(std::move(callback)),
          m_rank(rank) {}
    ~DeviceTapPort() override {
        std::lock_guard lock(m_mutex);
        if (m_context) m_context->deleteLater();
    }

    uint64_t mask() const override { return m_mask; }
    bool isListenOnly() const override { return m_listenOnly; }
    void setEnabled(bool on) override {
        m_enabled = on && m_valid;
        m_stream->reconfigure();
    }
    bool isEnabled() const override { return m_enabled; }
    bool addToCurrentRunLoop() override {
        {
            std::lock_guard lock(m_mutex);
            if (!m_valid) return false;
            if (!m_context) m_context = new QObject;  // lives on the calling thread
            m_attached = true;
        }
        m_stream->reconfigure();
        return true;
    }
    void removeFromRunLoop() override {
        m_attached = false;
        m_stream->reconfigure();
    }
    void invalidate() override {
        m_valid = false;
        m_enabled = false;
        m_attached = false;
        m_stream->reconfigure();
    }

    bool isLive() const { return m_valid && m_attached && m_enabled; }
    int rank() const { return m_rank; }
    QObject* context() {
        std::lock_guard lock(m_mutex);
        return m_context;
    }
    const TapCallback& callback() const { return m_callback; }

private:
    DeviceStream* m_stream;
    const uint64_t m_mask;
    const bool m_listenOnly;
    const TapCallback m_callback;
    const int m_rank;
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_attached{false};
    std::atomic<bool> m_valid{true};
    std::mutex m_mutex;
    QObject* m_context = nullptr;
};

// ---- devices

DeviceStream::DeviceStream(Backend backend) : m_backend(std::move(backend)) {}

DeviceStream::~DeviceStream() {
    std::lock_guard lock(m_mutex);
    // Nothing stays pressed for the rest of the system when the app ends.
    if (m_virtual) releaseHeld(std::nullopt);
    for (auto& [id, d] : m_devices) {
        if (d->grabbed && m_backend.grab) m_backend.grab(d->fd, false);
        if (d->mirrored && m_backend.mirror) m_backend.mirror(id, d->fd, false);
        dropReader(d->notifier, d->fd);
    }
    m_devices.clear();
    if (m_virtual) {
        releaseSynthetic();
        if (m_backend.virtualDevices) m_backend.virtualDevices(false);
    }
}

void DeviceStream::addDevice(int fd, DeviceInfo info) {
    {
        std::lock_guard lock(m_mutex);
        auto d = std::make_unique<Device>();
        d->fd = fd;
        d->info = info;
        m_devices[info.id] = std::move(d);
    }
    reconfigure();
}

void DeviceStream::removeDevice(uint64_t id) {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end()) return;
    Device& d = *it->second;
    // Whatever it held down on the virtual devices comes up with it.
    releaseHeld(id);
    if (d.grabbed && m_backend.grab) m_backend.grab(d.fd, false);
    if (d.mirrored && m_backend.mirror) m_backend.mirror(id, d.fd, false);
    // The descriptor closes after its reader is gone, on the reader's own thread.
    dropReader(d.notifier, d.fd);
    d.notifier = nullptr;
    m_devices.erase(it);
}

void DeviceStream::forwardLeds(const input_event* events, size_t count) {
    std::vector<input_event> out;
    for (size_t i = 0; i < count; ++i)
        if (events[i].type == EV_LED) out.push_back(events[i]);
    if (out.empty()) return;
    input_event sync{};
    sync.type = EV_SYN;
    sync.code = SYN_REPORT;
    out.push_back(sync);
    std::lock_guard lock(m_mutex);
    for (const auto& [id, d] : m_devices) {
        if (!d->grabbed || !d->info.keyboard) continue;
        // A keyboard that cannot take it keeps its lights as they were; its keys still work.
        const ssize_t n = ::write(d->fd, out.data(), out.size() * sizeof(input_event));
        (void)n;
    }
}

std::vector<DeviceStream::DeviceInfo> DeviceStream::devices() const {
    std::lock_guard lock(m_mutex);
    std::vector<DeviceInfo> out;
    for (const auto& [id, d] : m_devices) out.push_back(d->info);
    return out;
}

bool DeviceStream::isGrabbed(uint64_t id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(id);
    return it != m_devices.end() && it->second->grabbed;
}

QStringList DeviceStream::refusedDevices() const {
    std::lock_guard lock(m_mutex);
    QStringList out;
    for (const auto& [id, d] : m_devices)
        if (d->refused && !d->grabbed) out << d->info.name;
    return out;
}

void DeviceStream::take(Device& d) {
    d.grabbed = !m_backend.grab || m_backend.grab(d.fd, true);
    if (d.grabbed || d.refused) {
        d.refused = !d.grabbed;
        return;
    }
    d.refused = true;
    qCWarning(lcDeviceStream, "Another program holds %s for itself: its events pass unchanged",
              qUtf8Printable(d.info.name));
}

void DeviceStream::setUnavailableReason(QString reason) {
    std::lock_guard lock(m_mutex);
    m_unavailable = std::move(reason);
}

void DeviceStream::refreshAvailability() {
    if (!m_backend.availability) return;
    const QString reason = m_backend.availability();
    setUnavailableReason(reason);
}

bool DeviceStream::canTap() const {
    std::lock_guard lock(m_mutex);
    return m_unavailable.isEmpty();
}

QString DeviceStream::unavailableReason() const {
    std::lock_guard lock(m_mutex);
    return m_unavailable;
}

std::shared_ptr<TapPort> DeviceStream::createTap(TapLocation location, TapPlacement placement,
                                                 TapOptions options, uint64_t mask, TapCallback callback) {
    std::lock_guard lock(m_mutex);
    if (!m_unavailable.isEmpty() || !callback) return nullptr;
    auto port = std::make_shared<DeviceTapPort>(this, mask, options == TapOptions::listenOnly,
                                                std::move(callback), int(location));
    std::erase_if(m_taps, [](const auto& w) { return w.expired(); });
    const int rank = int(location);
    auto at = std::find_if(m_taps.begin(), m_taps.end(), [&](const auto& w) {
        auto t = w.lock();
        return t && (placement == TapPlacement::headInsert ? t->rank() >= rank : t->rank() > rank);
    });
    m_taps.insert(at, port);
    return port;
}

std::vector<std::shared_ptr<DeviceTapPort>> DeviceStream::liveTaps() const {
    std::vector<std::shared_ptr<DeviceTapPort>> out;
    for (const auto& w : m_taps)
        if (auto t = w.lock(); t && t->isLive()) out.push_back(t);
    return out;
}

void DeviceStream::reconfigure() {
    std::lock_guard lock(m_mutex);
    const auto taps = liveTaps();
    uint64_t wanted = 0;
    for (const auto& t : taps) wanted |= t->mask();
    const bool needVirtual = (wanted & (keyTypes | pointerTypes)) != 0;
    if (needVirtual && !m_virtual)
        m_virtual = m_backend.virtualDevices ? m_backend.virtualDevices(true) : true;
    for (auto& [id, dp] : m_devices) {
        Device& d = *dp;
        const bool want = m_virtual && ((d.info.keyboard && (wanted & keyTypes)) ||
                                        (d.info.pointer && (wanted & pointerTypes)) ||
                                        (d.info.touchpad && (wanted & clickTypes)));
        // The reader: the thread of the first tap in stream order that takes this device's events.
        QObject* reader = nullptr;
        if (want)
            for (const auto& t : taps) {
                const uint64_t classes = (d.info.keyboard ? keyTypes : 0) |
                                         (d.info.pointer ? pointerTypes : 0) |
                                         (d.info.touchpad ? clickTypes : 0);
                if (t->mask() & classes) {
                    reader = t->context();
                    break;
                }
            }
        if (want && !d.grabbed && !d.awaitingRelease) {
            if (d.info.touchpad && !d.mirrored)
                d.mirrored = m_backend.mirror ? m_backend.mirror(id, d.fd, true) : true;
            if (!d.info.touchpad || d.mirrored) {
                // A key held now would stay down for everyone else: wait for its release.
                if (m_backend.anyKeyDown && m_backend.anyKeyDown(d.fd))
                    d.awaitingRelease = true;
                else
                    take(d);
            }
        } else if (!want && (d.grabbed || d.awaitingRelease)) {
            // What it holds down on the virtual devices would stay down (and repeat)
            // once its own releases go to everyone else directly.
            releaseHeld(id);
            if (d.grabbed && m_backend.grab) m_backend.grab(d.fd, false);
            d.grabbed = false;
            d.awaitingRelease = false;
            d.refused = false;
            d.partial.clear();
            d.keysDown.clear();
            d.modifiers = 0;
            d.buttons = 0;
            if (d.mirrored && m_backend.mirror) m_backend.mirror(id, d.fd, false);
            d.mirrored = false;
            reader = nullptr;
        }
        if (reader != d.readerContext) {
            if (d.notifier) dropReader(d.notifier, -1);
            d.notifier = nullptr;
            d.readerContext = reader;
            const int generation = ++d.readerGeneration;
            if (reader) {
                const int fd = d.fd;
                const uint64_t deviceId = id;
                auto attach = [this, deviceId, fd, generation] {
                    std::lock_guard inner(m_mutex);
                    auto it = m_devices.find(deviceId);
                    if (it == m_devices.end() || it->second->readerGeneration != generation) return;
                    auto* n = new QSocketNotifier(fd, QSocketNotifier::Read);
                    QObject::connect(n, &QSocketNotifier::activated, n, [this, deviceId] { read(deviceId); });
                    it->second->notifier = n;
                };
                if (reader->thread() == QThread::currentThread())
                    attach();
                else
                    QMetaObject::invokeMethod(reader, attach, Qt::QueuedConnection);
            }
        }
    }
    if (!needVirtual && m_virtual) {
        // Nothing stays pressed on devices that go away.
        releaseHeld(std::nullopt);
        releaseSynthetic();
        if (m_backend.virtualDevices) m_backend.virtualDevices(false);
        m_virtual = false;
    }
}

// ---- reading

void DeviceStream::dropReader(QSocketNotifier* notifier, int fd) {
    if (!notifier) {
        if (fd >= 0) ::close(fd);
        return;
    }
    // A socket notifier may only be touched on its own thread.
    if (notifier->thread() == QThread::currentThread()) {
        delete notifier;
        if (fd >= 0) ::close(fd);
        return;
    }
    QMetaObject::invokeMethod(
        notifier,
        [notifier, fd] {
            delete notifier;
            if (fd >= 0) ::close(fd);
        },
        Qt::QueuedConnection);
}

void DeviceStream::read(uint64_t id) {
    std::unique_lock lock(m_mutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end()) return;
    Device& d = *it->second;
    input_event buffer[64];
    for (;;) {
        const ssize_t n = ::read(d.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                // The device went away (or the other end of the stream closed).
                if (d.notifier) d.notifier->setEnabled(false);
            }
            return;
        }
        const size_t count = size_t(n) / sizeof(input_event);
        for (size_t i = 0; i < count; ++i) {
            const input_event& e = buffer[i];
            if (e.type == EV_SYN && e.code == SYN_DROPPED) {
                d.partial.clear();
                d.dropping = true;
                continue;
            }
            if (e.type == EV_SYN && e.code == SYN_REPORT) {
                if (d.dropping) {
                    d.dropping = false;
                    d.partial.clear();
                    continue;
                }
                std::vector<input_event> events;
                events.swap(d.partial);
                frame(d, events);
                // The frame may have run taps that changed the devices.
                if (m_devices.find(id) == m_devices.end()) return;
                continue;
            }
            if (!d.dropping) d.partial.push_back(e);
        }
        if (size_t(n) < sizeof buffer) return;
    }
}

std::vector<EventRef> DeviceStream::convert(Device& d, const std::vector<input_event>& events,
                                            std::vector<input_event>& rest) {
    std::vector<EventRef> out;
    int relX = 0, relY = 0;
    int wheel = 0, hwheel = 0, wheelHiRes = 0, hwheelHiRes = 0;
    bool hiRes = false;
    uint64_t time = 0;
    // One look at what the backend already knows: it never waits for the server.
    const Targets targets = m_backend.targets ? m_backend.targets() : Targets{};
    follow(targets);
    for (const input_event& e : events) {
        time = nanoseconds(e);
        if (e.type == EV_REL) {
            switch (e.code) {
                case REL_X: relX += e.value; continue;
                case REL_Y: relY += e.value; continue;
                case REL_WHEEL: wheel += e.value; continue;
                case REL_HWHEEL: hwheel += e.value; continue;
                case REL_WHEEL_HI_RES:
                    wheelHiRes += e.value;
                    hiRes = true;
                    continue;
                case REL_HWHEEL_HI_RES:
                    hwheelHiRes += e.value;
                    hiRes = true;
                    continue;
                default: rest.push_back(e); continue;
            }
        }
        if (e.type == EV_MSC && e.code == MSC_SCAN) continue;  // scan codes are not passed on
        if (e.type != EV_KEY) {
            rest.push_back(e);
            continue;
        }
        if (const auto button = EvdevCodes::buttonNumber(e.code)) {
            const bool touchButton = d.info.touchpad && *button > 1;
            if (touchButton || !(d.info.pointer || d.info.touchpad)) {
                rest.push_back(e);
                continue;
            }
            if (e.value == 2) continue;
            const bool down = e.value != 0;
            if (down)
                d.buttons |= 1U << *button;
            else
                d.buttons &= ~(1U << *button);
            auto ev = std::make_shared<Event>();
            ev->type = buttonType(*button, down);
            ev->mouseButton = *button;
            ev->clickState = 1;
            ev->timestamp = time;
            ev->nativeCode = e.code;
            ev->nativeDevice = d.info.id;
            ev->location = m_position;
            ev->flags = heldFlags();
            ev->targetPid = targets.pointerPid;
            ev->windowUnderPointer = targets.pointerWindow;
            out.push_back(ev);
            continue;
        }
        if (!d.info.keyboard || e.code >= BTN_MISC) {
            rest.push_back(e);
            continue;
        }
        // A key.
        const bool down = e.value != 0;
        if (down) {
            if (std::find(d.keysDown.begin(), d.keysDown.end(), e.code) == d.keysDown.end())
                d.keysDown.push_back(e.code);
            if (e.value == 1) m_lastKeyDown = nowNs();
        } else {
            std::erase(d.keysDown, e.code);
        }
        std::optional<uint16_t> code;
        if (m_backend.translate) code = m_backend.translate(d.info.id, e.code);
        // A key the keymap turned into another (the super key's F18) is an ordinary key.
        const bool translated = code && EvdevCodes::keyCode(e.code) != code;
        if (!code) code = EvdevCodes::keyCode(e.code);
        const uint64_t modifier = translated ? 0 : EvdevCodes::modifierFlag(e.code);
        if (modifier) {
            // Both keys of a pair hold the flag: it goes only when neither is down.
            bool other = false;
            for (uint16_t k : d.keysDown)
                other = other || (k != e.code && EvdevCodes::modifierFlag(k) == modifier);
            if (down)
                d.modifiers |= modifier;
            else if (!other)
                d.modifiers &= ~modifier;
        }
        auto ev = std::make_shared<Event>();
        const bool isModifierKey = modifier != 0 || EvdevCodes::isCapsLock(e.code);
        ev->type = isModifierKey && !translated ? T::flagsChanged : (down ? T::keyDown : T::keyUp);
        ev->keyCode = code.value_or(0xFFFF);
        ev->autorepeat = e.value == 2;
        ev->timestamp = time;
        ev->flags = heldFlags();
        ev->nativeCode = e.code;
        ev->nativeDevice = d.info.id;
        ev->clickState = e.value;  // the kernel's press value, for the way out
        ev->targetPid = targets.focusedPid;
        out.push_back(ev);
    }
    if (relX != 0 || relY != 0) {
        m_position += QPointF(relX, -relY);
        auto ev = std::make_shared<Event>();
        const uint32_t held = d.buttons;
        ev->type = held & 1U   ? T::leftMouseDragged
                   : held & 2U ? T::rightMouseDragged
                   : held      ? T::otherMouseDragged
                               : T::mouseMoved;
        for (int b = 2; b < 32 && ev->type == T::otherMouseDragged; ++b)
            if (held & (1U << b)) {
                ev->mouseButton = b;
                break;
            }
        ev->motionX = relX;
        ev->motionY = relY;
        ev->timestamp = time;
        ev->location = m_position;
        ev->flags = heldFlags();
        ev->nativeDevice = d.info.id;
        // Motion goes first: a press in the same frame happens where the pointer arrived.
        out.insert(out.begin(), ev);
    }
    if (wheel != 0 || hwheel != 0 || wheelHiRes != 0 || hwheelHiRes != 0) {
        auto ev = std::make_shared<Event>();
        ev->type = T::scrollWheel;
        const int v = hiRes ? wheelHiRes : wheel * ScrollUnits::notch;
        const int h = hiRes ? hwheelHiRes : hwheel * ScrollUnits::notch;
        // Whole notches are line steps; anything finer comes from a free-spinning or
        // high-resolution wheel and is scrolled by the pixel.
        const bool discrete = v % ScrollUnits::notch == 0 && h % ScrollUnits::notch == 0;
        ev->scrollIsContinuous = !discrete;
        // Up and left are positive, as the wheel reports up and right.
        ev->scrollFixedDeltaY = double(v) / ScrollUnits::perLine;
        ev->scrollFixedDeltaX = -double(h) / ScrollUnits::perLine;
        ev->scrollPointDeltaY = std::lround(double(v) / ScrollUnits::perPoint);
        ev->scrollPointDeltaX = -std::lround(double(h) / ScrollUnits::perPoint);
        ev->scrollDeltaY = v / ScrollUnits::perLine;
        ev->scrollDeltaX = -h / ScrollUnits::perLine;
        ev->timestamp = time;
        ev->location = m_position;
        ev->flags = heldFlags();
        ev->nativeDevice = d.info.id;
        ev->targetPid = targets.pointerPid;
        ev->windowUnderPointer = targets.pointerWindow;
        out.push_back(ev);
    }
    return out;
}

void DeviceStream::follow(const Targets& targets) {
    if (!targets.located || targets.positionSerial == m_positionSerial) return;
    m_position = targets.position;
    m_positionSerial = targets.positionSerial;
    m_located = true;
}

EventRef DeviceStream::runTaps(uint32_t type, EventRef event) {
    // Called with the lock released: callbacks may post and change taps.
    std::vector<std::shared_ptr<DeviceTapPort>> taps;
    {
        std::lock_guard lock(m_mutex);
        taps = liveTaps();
    }
    EventRef current = event;
    for (const auto& t : taps) {
        if (!current) break;
        if (!(t->mask() & maskBit(type))) continue;
        QObject* context = t->context();
        if (!context) continue;
        EventRef answer;
        if (context->thread() == QThread::currentThread()) {
            answer = t->callback()(type, current);
        } else {
            // A tap of another thread: asked there, and not waited for beyond 50 ms.
            struct Call {
                QSemaphore done;
                EventRef answer;
            };
            auto call = std::make_shared<Call>();
            call->answer = current;
            QMetaObject::invokeMethod(
                context,
                [t, call, type, e = current] {
                    call->answer = t->callback()(type, e);
                    call->done.release();
                },
                Qt::QueuedConnection);
            answer = call->done.tryAcquire(1, 50) ? call->answer : current;
        }
        if (!t->isListenOnly()) current = answer;
    }
    return current;
}

void DeviceStream::frame(Device& d, std::vector<input_event>& events) {
    if (d.awaitingRelease) {
        // Not ours yet: everyone else still reads this device.
        if (!m_backend.anyKeyDown || !m_backend.anyKeyDown(d.fd)) {
            d.awaitingRelease = false;
            take(d);
        }
        return;
    }
    if (!d.grabbed) return;
    std::vector<input_event> rest;
    const std::vector<EventRef> converted = convert(d, events, rest);
    const uint64_t id = d.info.id;
    const bool touchpad = d.info.touchpad;
    const Sink restSink = touchpad                             ? Sink::mirror
                          : d.info.keyboard && !d.info.pointer ? Sink::keyboard
                                                               : Sink::pointer;
    uint64_t wanted = 0;
    for (const auto& t : liveTaps()) wanted |= t->mask();
    m_mutex.unlock();
    std::vector<std::pair<EventRef, EventRef>> results;
    for (const EventRef& e : converted) {
        // Motion nobody asked for passes as it came.
        if ((motionTypes & maskBit(e->type)) && !(wanted & maskBit(e->type))) {
            results.emplace_back(e, e);
            continue;
        }
        results.emplace_back(e, runTaps(e->type, e));
    }
    m_mutex.lock();
    if (m_devices.find(id) == m_devices.end()) return;
    if (!rest.empty()) {
        write(restSink, id, rest);
    }
    for (const auto& [original, result] : results)
        if (result) emit(&d, original, result);
}

QPointF DeviceStream::pointerLocation() {
    std::lock_guard lock(m_mutex);
    if (m_backend.targets) follow(m_backend.targets());
    return m_position;
}

bool DeviceStream::isKeyDown(uint16_t keyCode) {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, d] : m_devices)
        for (uint16_t k : d->keysDown) {
            std::optional<uint16_t> code;
            if (m_backend.translate) code = m_backend.translate(id, k);
            if (!code) code = EvdevCodes::keyCode(k);
            if (code == keyCode) return true;
        }
    return false;
}

bool DeviceStream::scrollDirectionIsNatural() {
    if (!m_backend.naturalScrolling) return false;
    return m_backend.naturalScrolling().value_or(false);
}

double DeviceStream::secondsSinceLastKeyDown() {
    const uint64_t last = m_lastKeyDown;
    if (last == 0) return -1;
    const uint64_t now = nowNs();
    return now > last ? double(now - last) / 1e9 : 0;
}

uint64_t DeviceStream::heldFlags() {
    uint64_t flags = 0;
    for (const auto& [id, d] : m_devices) {
        if (!d->info.keyboard) continue;
        if (d->grabbed)
            flags |= d->modifiers;
        else if (m_backend.heldModifiers)
            flags |= m_backend.heldModifiers(d->fd);
    }
    return flags;
}

uint64_t DeviceStream::currentModifierFlags() {
    std::lock_guard lock(m_mutex);
    return heldFlags() | m_syntheticModifiers;
}

}  // namespace quillmar::Platform
