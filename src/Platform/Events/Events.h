#pragma once

#include <QPointF>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace quillmar::Platform {

/// Event types as the session event stream numbers them (they are bit positions in tap masks).
namespace EventType {
constexpr uint32_t null = 0;
constexpr uint32_t leftMouseDown = 1;
constexpr uint32_t leftMouseUp = 2;
constexpr uint32_t rightMouseDown = 3;
constexpr uint32_t rightMouseUp = 4;
constexpr uint32_t mouseMoved = 5;
constexpr uint32_t leftMouseDragged = 6;
constexpr uint32_t rightMouseDragged = 7;
constexpr uint32_t keyDown = 10;
constexpr uint32_t keyUp = 11;
constexpr uint32_t flagsChanged = 12;
constexpr uint32_t scrollWheel = 22;
constexpr uint32_t otherMouseDown = 25;
constexpr uint32_t otherMouseUp = 26;
constexpr uint32_t otherMouseDragged = 27;
/// Notices sent to a tap that the system switched off; they carry no input.
constexpr uint32_t tapDisabledByTimeout = 0xFFFFFFFE;
constexpr uint32_t tapDisabledByUserInput = 0xFFFFFFFF;
}  // namespace EventType

/// Modifier flags of an event (64-bit, as the event stream reports them).
namespace EventFlags {
constexpr uint64_t capsLock = 0x00010000;
constexpr uint64_t shift = 0x00020000;
constexpr uint64_t control = 0x00040000;
constexpr uint64_t option = 0x00080000;
constexpr uint64_t command = 0x00100000;
constexpr uint64_t numericPad = 0x00200000;
constexpr uint64_t function = 0x00800000;
}  // namespace EventFlags

/// One input event. Events are shared objects: a filtering tap may hand on the
/// same object, a changed copy or a new one.
struct Event {
    uint32_t type = EventType::null;
    uint16_t keyCode = 0;  ///< virtual key code of key events
    uint64_t flags = 0;    ///< EventFlags
    QPointF location;      ///< pointer location, bottom-left origin
    /// The event-source user-data field; the application marks its own events here.
    int64_t sourceUserData = 0;
    bool autorepeat = false;
    int64_t mouseButton = 0;
    int64_t clickState = 0;
    /// Relative motion of a mouse-moved or dragged event, in device units.
    int64_t motionX = 0;
    int64_t motionY = 0;
    /// Line deltas of a scroll event (positive: up, and left).
    int64_t scrollDeltaY = 0;
    int64_t scrollDeltaX = 0;
    /// Point and fixed-point deltas of a scroll event, in the same directions.
    int64_t scrollPointDeltaY = 0;
    int64_t scrollPointDeltaX = 0;
    double scrollFixedDeltaY = 0;
    double scrollFixedDeltaX = 0;
    /// Pixel-based scrolling (a smooth wheel or a touch surface) rather than line steps.
    bool scrollIsContinuous = false;
    int64_t scrollPhase = 0;
    int64_t momentumPhase = 0;
    int64_t scrollCount = 0;
    /// When the event happened, in nanoseconds of the monotonic clock; 0 when unknown.
    uint64_t timestamp = 0;
    /// When the display server saw the event, on the clock (milliseconds, wrapping at 32
    /// bits) that it also stamps the desktop's changes with; 0 when unknown.
    uint32_t serverTime = 0;
    /// The process that posted the event (0 for hardware) and the one it is aimed at.
    int64_t sourcePid = 0;
    int64_t targetPid = 0;
    /// The window under the pointer when the event happened; 0 when unknown.
    uint64_t windowUnderPointer = 0;
    /// A gesture event's kind, phase and magnification step.
    int64_t gestureType = 0;
    int64_t gesturePhase = 0;
    double gestureZoom = 0;
    /// The device's own code and the stream it came from, for streams that re-emit
    /// what passed; 0 for events made here.
    uint32_t nativeCode = 0;
    uint64_t nativeDevice = 0;
    QString characters;  ///< what a key event types, when known
    /// Further integer fields by field number, for the few callers that need them.
    std::map<int, int64_t> fields;

    int64_t integerField(int field) const {
        auto it = fields.find(field);
        return it == fields.end() ? 0 : it->second;
    }
    void setIntegerField(int field, int64_t value) { fields[field] = value; }
};
using EventRef = std::shared_ptr<Event>;

/// A copy that a tap can change without touching the original.
inline EventRef copyEvent(const EventRef& e) { return e ? std::make_shared<Event>(*e) : nullptr; }

/// A key press or release of `keyCode`, as the streams make it for posting.
inline EventRef keyboardEvent(uint16_t keyCode, bool keyDown) {
    auto e = std::make_shared<Event>();
    e->type = keyDown ? EventType::keyDown : EventType::keyUp;
    e->keyCode = keyCode;
    return e;
}

/// The bit of one event type in a tap mask; types of 64 and above have none.
constexpr uint64_t maskBit(uint32_t type) { return type < 64 ? (uint64_t(1) << type) : 0; }

enum class TapLocation { hid, session, annotatedSession };
enum class TapPlacement { headInsert, tailAppend };
enum class TapOptions { defaultFilter, listenOnly };

/// A tap's callback: runs on the thread whose run loop the tap was added to.
/// Returns the event to pass on, or null to swallow it (listen-only taps cannot swallow).
using TapCallback = std::function<EventRef(uint32_t type, const EventRef& event)>;

/// The port of one created tap.
class TapPort {
public:
    virtual ~TapPort() = default;
    virtual uint64_t mask() const = 0;
    virtual bool isListenOnly() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
    /// Hooks the tap to the calling thread's run loop: callbacks run there from now on.
    virtual bool addToCurrentRunLoop() = 0;
    virtual void removeFromRunLoop() = 0;
    /// Takes the tap out of service for good.
    virtual void invalidate() = 0;
    /// Runs `done` on the thread the tap is hooked to once every event the system had sent
    /// the tap before this call has gone through its callback. A tap that reads its events
    /// apart (another connection, another thread) must catch up first; one whose events
    /// reach the callback as they happen has none waiting and runs it at once.
    virtual void whenCaughtUp(std::function<void()> done) { done(); }
};

/// Event objects, event taps on the event stream, and posting events.
class Events {
public:
    virtual ~Events() = default;

    /// Whether taps can be created at all in this session.
    virtual bool canTap() const = 0;
    /// Creates a tap; null when the system refuses (for example without accessibility trust).
    virtual std::shared_ptr<TapPort> createTap(TapLocation location, TapPlacement placement,
                                               TapOptions options, uint64_t mask, TapCallback callback) = 0;

    /// A new keyboard event from a source with the combined-session state; null when none can be made.
    virtual EventRef createKeyboardEvent(uint16_t keyCode, bool keyDown) = 0;
    /// Posts an event into the stream at `location`. Callable from any thread.
    virtual void post(const EventRef& event, TapLocation location) = 0;

    /// Why taps cannot be created here; empty while they can.
    virtual QString unavailableReason() const { return {}; }
    /// Posts an event straight to one process (what the pointer is over when it
    /// cannot be addressed otherwise). Callable from any thread.
    virtual void postToProcess(const EventRef& event, int64_t pid) {
        (void)pid;
        post(event, TapLocation::session);
    }
    /// Where the pointer is now (bottom-left origin).
    virtual QPointF pointerLocation() { return {}; }
    /// Whether event locations are positions on the screens; a stream of relative
    /// motion only tells how far the pointer moved.
    virtual bool locationsAreScreenPositions() const { return true; }
    /// Whether a key is held down now on any keyboard.
    virtual bool isKeyDown(uint16_t keyCode) {
        (void)keyCode;
        return false;
    }
    /// Seconds since a key last went down anywhere; negative when unknown.
    virtual double secondsSinceLastKeyDown() { return -1; }
    /// Whether the scroll deltas this stream delivers are already turned for natural
    /// scrolling (content follows the fingers) rather than the wheel's own direction.
    virtual bool scrollDirectionIsNatural() { return true; }

    /// The modifier flags held now in the combined session state (EventFlags).
    virtual uint64_t currentModifierFlags() { return 0; }
    /// The mouse buttons held now, bit n for button number n.
    virtual uint32_t pressedMouseButtons() { return 0; }
    /// Whether key events carrying text (key code 0 with `characters`) can be posted.
    virtual bool canPostText() const { return true; }
    /// Why no key can be posted into other programs here (a desktop that lets no app type
    /// into another); empty while keys can be posted.
    virtual QString postingUnavailableReason() const { return {}; }
    /// Whether keys go out without the window-control trust (a desktop that lends a keyboard
    /// of its own to any program asks for none).
    virtual bool postsWithoutTrust() const { return false; }
    /// The modifier flags that make V the desktop's paste keystroke.
    virtual uint64_t pasteModifierFlags() const { return EventFlags::command; }
};

}  // namespace quillmar::Platform
