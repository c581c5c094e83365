#pragma once

#include "Base/MainThread.h"
#include "Core/EventTap.h"
#include "Platform/Input/InputHardware.h"

#include <QPointF>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <set>

namespace quillmar {

/// The four modifier keys as the user picks them in the settings.
enum class ModifierKey { control, option, shift, command };

namespace ModifierKeys {
/// Every modifier, in the order the settings list them.
constexpr std::array<ModifierKey, 4> all{ModifierKey::control, ModifierKey::option, ModifierKey::shift,
                                         ModifierKey::command};
/// The union of the four modifiers' event flags.
constexpr uint64_t mask = 0x1E0000;
QString rawValue(ModifierKey key);
std::optional<ModifierKey> fromRaw(const QString& raw);
QString title(ModifierKey key);
/// The key's short word from the app's key-name table ("Ctrl", "Alt", "Shift", "Super").
QString symbol(ModifierKey key);
uint64_t flag(ModifierKey key);
/// The words of the modifiers present in `flags` joined by "+", always in the order
/// Ctrl, Alt, Shift, Super.
QString symbols(uint64_t flags);
/// The event flags of a set of modifiers.
uint64_t flags(const std::set<ModifierKey>& keys);
}  // namespace ModifierKeys

/// Event times of the input threads: nanoseconds of the monotonic clock (0 means never).
namespace EventClock {
/// Now, on the clock event times use.
uint64_t now();
/// An event's time on that clock.
uint64_t nanoseconds(const Platform::Event& event);
/// The time of a raw timestamp that may be in nanoseconds or in the machine's time units
/// (`numerator`/`denominator` nanoseconds each): whichever reading lies closer to `now`.
uint64_t convert(uint64_t raw, uint64_t now, uint64_t numerator, uint64_t denominator);
}  // namespace EventClock

namespace InputMarker {
/// Whether the event was posted by this program: it carries the synthetic-event marker,
/// or its source process is this one.
bool isOwn(const Platform::Event& event);
int64_t ownPID();
}  // namespace InputMarker

/// The gesture event the pointer engine posts for wheel zoom.
namespace RawEvent {
constexpr uint32_t gesture = 29;
constexpr int64_t magnify = 8;
}  // namespace RawEvent

/// A real converted to a 64-bit integer: 0 for NaN, saturated at ±9e18, else truncated.
int64_t safeInt64(double value);
/// The event mask of a list of event types (types of 64 and above are skipped).
uint64_t maskOf(std::initializer_list<uint32_t> types);

/// Hands work from any thread to the main thread; the caller never waits.
template <typename Fn>
void onMain(Fn&& fn) {
    MainThread::post(std::forward<Fn>(fn));
}

/// One trackpad's last frame.
struct TouchSnapshot {
    int fingers = 0;
    uint64_t lastFrame = 0;
    uint64_t changedAt = 0;
};

/// A light multi-finger tap in progress.
struct TouchTapRecognizer {
    uint64_t start = 0;
    int maxCount = 0;
    std::optional<QPointF> startCentroid;
    double startSpread = 0;
    std::optional<QPointF> endCentroid;
    double endSpread = 0;
    bool positionsValid = true;
};

/// What the trackpads report and the recogniser of a light tap: written by the
/// multitouch frames, asked by the pointer thread and read by the settings pages.
/// Every access holds the lock for a few field operations only.
class TouchState {
public:
    using Contact = Platform::TouchContact;
    struct Device {
        uint64_t id = 0;  ///< 0 marks a free slot
        TouchSnapshot touch;
    };
    struct Settings {
        bool tapEnabled = false;
        bool threeFingerDrag = false;
    };
    struct State {
        std::array<Device, 4> devices{};
        Settings settings;
        TouchTapRecognizer recognizer;
        uint64_t recognizerDevice = 0;
        uint64_t lastPhysicalClick = 0;
        uint64_t lastSynthetic = 0;
    };

    static TouchState& shared();

    /// Records one frame of `count` contacts from `device`; true when it completes a
    /// light tap that is to become a middle click. `now` defaults to the clock.
    bool record(uint64_t device, const Contact* touches, int count, std::optional<uint64_t> now = {});
    /// Whether a press at `now` is made with the required fingers resting on a trackpad.
    bool pressQualifies(uint64_t now);
    /// The finger count of the trackpad that reported last within 250 ms; 0 when none.
    int currentFingers(std::optional<uint64_t> now = {});

    /// Runs `fn` with the state under the lock.
    template <typename Fn>
    auto withLock(Fn&& fn) {
        std::lock_guard lock(m_mutex);
        return fn(m_state);
    }

    /// Seconds since the last key press anywhere (negative when unknown); the
    /// platform sets it.
    std::function<double()> secondsSinceLastKeyDown;

private:
    std::mutex m_mutex;
    State m_state;
};

/// The values the keyboard and pointer threads exchange while the super key is held.
class SuperKeyShared {
public:
    struct State {
        uint64_t stamp = 0;
        bool clicked = false;
    };
    static SuperKeyShared& shared();

    template <typename Fn>
    auto withLock(Fn&& fn) {
        std::lock_guard lock(m_mutex);
        return fn(m_state);
    }

private:
    std::mutex m_mutex;
    State m_state;
};

}  // namespace quillmar
