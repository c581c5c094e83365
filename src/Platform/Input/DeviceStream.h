#pragma once

#include "Platform/Events/Events.h"

#include <QPointF>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct input_event;
class QObject;
class QSocketNotifier;

namespace quillmar::Platform {

class DeviceTapPort;

/// Scroll units of the kernel's high-resolution wheel axes: a notch is 120, and the
/// deltas the taps see count one line as 40 of them (a notch scrolls three lines) and
/// one point as 4.
namespace ScrollUnits {
constexpr int notch = 120;
constexpr int perLine = 40;
constexpr int perPoint = 4;
}  // namespace ScrollUnits

/// The event stream of the input devices themselves: it reads each device's frames of
/// kernel input events, turns them into events, runs them through the taps that want
/// them (each on the thread whose run loop holds it) and writes what passes, changed
/// or not, to virtual devices, which is all the rest of the system sees of a device
/// while one of its taps exists. Devices a tap wants are grabbed: nobody else reads
/// them. Posted events go to the virtual devices.
///
/// Everything device-specific comes through the backend: the real one opens the
/// kernel's devices and the uinput device, tests hand in pipes and read what comes out.
class DeviceStream : public Events {
public:
    /// Where output goes.
    enum class Sink { keyboard, pointer, mirror };
    struct DeviceInfo {
        uint64_t id = 0;
        QString name;
        bool keyboard = false;  ///< types keys
        bool pointer = false;   ///< moves a pointer with relative axes, has buttons or a wheel
        bool touchpad = false;  ///< a touch surface (absolute contacts and a click)
    };
    /// Where input goes, as the display server last told: the window under the pointer
    /// (scroll and button events) and the focused one (key events), each with its
    /// process (0 when its client names none), and the pointer's place on the screens.
    struct Targets {
        int64_t pointerPid = 0;
        uint64_t pointerWindow = 0;
        int64_t focusedPid = 0;
        uint64_t focusedWindow = 0;
        bool located = false;  ///< whether `position` is known
        QPointF position;      ///< bottom-left origin
        /// Counts the server's readings of the position: a new one replaces the motion the
        /// stream added since the last (the server has applied it, with acceleration).
        uint64_t positionSerial = 0;
    };
    struct Backend {
        /// Takes (or gives back) a device for this stream alone; false when refused.
        std::function<bool(int fd, bool on)> grab;
        /// Writes events to a virtual device (`device` names the mirrored one for `mirror`).
        std::function<void(Sink sink, uint64_t device, const input_event* events, size_t count)> write;
        /// Makes (true) or removes (false) the virtual devices; false when they cannot be made.
        std::function<bool(bool needed)> virtualDevices;
        /// Makes or removes the mirror of a touch surface that is grabbed.
        std::function<bool(uint64_t device, int fd, bool needed)> mirror;
        /// The modifier flags a device reports held now, for devices this stream does not read.
        std::function<uint64_t(int fd)> heldModifiers;
        /// The virtual key code a device's key types through that keyboard's own keymap;
        /// none to use the positional table.
        std::function<std::optional<uint16_t>(uint64_t device, uint16_t evdev)> translate;
        /// Where input goes now (see Targets). Called for every event frame, on the
        /// reading thread with the stream locked: it must answer at once, from what it
        /// already knows, never by asking the display server.
        std::function<Targets()> targets;
        /// Whether any key the device has is down now (a grab then waits for its release).
        std::function<bool(int fd)> anyKeyDown;
        /// Whether the user's mice scroll naturally (content follows the fingers), as their
        /// own driver settings say; none where no device tells.
        std::function<std::optional<bool>()> naturalScrolling;
        /// Checks again whether the devices can be reached; the reason when not.
        std::function<QString()> availability;
    };

    explicit DeviceStream(Backend backend);
    ~DeviceStream() override;

    /// Starts reading a device (the stream owns the descriptor from now on).
    void addDevice(int fd, DeviceInfo info);
    void removeDevice(uint64_t id);
    std::vector<DeviceInfo> devices() const;
    /// Whether a device is grabbed now.
    bool isGrabbed(uint64_t id) const;
    /// The names of the devices a tap wants whose grab was refused (another program
    /// holds them for itself), so their events pass unchanged.
    QStringList refusedDevices() const;
    /// Why taps cannot exist; empty while they can.
    void setUnavailableReason(QString reason);
    /// Asks the backend again whether the devices can be reached (after the user
    /// changed their permissions).
    void refreshAvailability();
    /// Hands the lights the display server set on the virtual keyboard (Caps Lock, Num
    /// Lock...) to every grabbed keyboard: a grab keeps the server's own writes from them.
    void forwardLeds(const input_event* events, size_t count);

    // Events
    bool canTap() const override;
    QString unavailableReason() const override;
    std::shared_ptr<TapPort> createTap(TapLocation location, TapPlacement placement, TapOptions options,
                                       uint64_t mask, TapCallback callback) override;
    EventRef createKeyboardEvent(uint16_t keyCode, bool keyDown) override;
    void post(const EventRef& event, TapLocation location) override;
    void postToProcess(const EventRef& event, int64_t pid) override;
    QPointF pointerLocation() override;
    bool isKeyDown(uint16_t keyCode) override;
    double secondsSinceLastKeyDown() override;
    bool scrollDirectionIsNatural() override;
    /// Once the backend has told where the pointer is; until then locations are motion
    /// summed from the origin.
    bool locationsAreScreenPositions() const override { return m_located; }
    uint64_t currentModifierFlags() override;

    /// Called by tap ports when they change (creation, hooking up, enabling, removal).
    void reconfigure();

private:
    struct Device;
    struct Pending;
    void read(uint64_t id);
    /// Grabs a device, noting (and logging once) a refusal.
    void take(Device& d);
    /// Deletes a reader on its own thread, then closes `fd` (when not negative).
    static void dropReader(QSocketNotifier* notifier, int fd);
    void frame(Device& d, std::vector<input_event>& events);
    std::vector<EventRef> convert(Device& d, const std::vector<input_event>& events,
                                  std::vector<input_event>& rest);
    EventRef runTaps(uint32_t type, EventRef event);
    void emit(Device* source, const EventRef& original, const EventRef& event);
    void emitKey(uint16_t evdev, int32_t value, uint64_t flags, uint64_t owner, bool syncModifiers);
    void emitButton(uint16_t code, int32_t value, uint64_t flags, Sink sink, uint64_t device, uint64_t owner);
    /// Notes a key or button going down or up on a virtual device.
    void hold(uint16_t code, bool down, Sink sink, uint64_t device, uint64_t owner);
    /// Lets go of what the virtual devices hold for `owner` (a device's id; 0 for posted
    /// events), or of everything when none is given, so nothing stays pressed for the
    /// rest of the system once a device is no longer read.
    void releaseHeld(std::optional<uint64_t> owner);
    void emitScroll(const Event& e, Sink sink, uint64_t device);
    void syncModifiers(uint64_t wanted);
    void releaseSynthetic();
    void write(Sink sink, uint64_t device, std::vector<input_event>& out);
    uint64_t heldFlags();
    std::vector<std::shared_ptr<DeviceTapPort>> liveTaps() const;

    Backend m_backend;
    mutable std::recursive_mutex m_mutex;
    std::map<uint64_t, std::unique_ptr<Device>> m_devices;
    std::vector<std::weak_ptr<DeviceTapPort>> m_taps;
    QString m_unavailable;
    bool m_virtual = false;
    /// Modifier flags held through keys this stream passed, and those it pressed itself.
    uint64_t m_physicalModifiers = 0;
    uint64_t m_syntheticModifiers = 0;
    /// A key or button down on a virtual device, and the device whose event put it there.
    struct Held {
        uint16_t code = 0;
        Sink sink = Sink::keyboard;
        uint64_t device = 0;  ///< the mirrored device, for the mirror
        uint64_t owner = 0;
    };
    /// Keys and buttons held down on the virtual devices, for a clean release.
    std::vector<Held> m_held;
    /// Where the pointer is: the backend's last reading plus the motion passed since.
    QPointF m_position;
    uint64_t m_positionSerial = 0;
    std::atomic<bool> m_located{false};
    /// Takes a newer reading of the pointer's place; called with the stream locked.
    void follow(const Targets& targets);
    std::atomic<uint64_t> m_lastKeyDown{0};
    std::array<int, 2> m_wheelRest{};  ///< high-resolution units not yet a whole notch
};

}  // namespace quillmar::Platform
