#pragma once

#include "Platform/HotKeys/KeyboardGrab.h"

#include <QObject>
#include <memory>
#include <optional>

class QSocketNotifier;
struct _XDisplay;
union _XEvent;

namespace quillmar::Platform {

class HostEvents;

/// Keyboard sessions on X11: the chords are grabbed passively on the root window
/// (with and without Caps Lock and Num Lock); a press of one turns into an active
/// keyboard grab, so the keys that follow and the release of the held modifiers come
/// to us, as a window manager's own switcher does. The chords are grabbed
/// synchronously: the keyboard waits while the handler decides, and a press it lets
/// through is replayed to the focused program as the user's own event. A connection
/// of its own; main thread. The chords it types go out through `events`, the one place our
/// keys are posted (so a release of ours is never taken for the user's letting go).
class HostKeyboardGrab : public QObject, public KeyboardGrab {
    Q_OBJECT
public:
    static std::shared_ptr<HostKeyboardGrab> open(std::weak_ptr<HostEvents> events);
    ~HostKeyboardGrab() override;

    bool isAvailable() const override { return true; }
    bool configure(std::vector<KeyChord> chords, Handler handler) override;
    bool hold() override;
    void release() override;
    bool isHeld() const override { return m_held; }
    void passThrough() override { m_passThrough = true; }
    bool typeWhenKeysUp(KeyChord chord) override;
    std::shared_ptr<KeyboardGrab> another() override { return open(m_events); }

private:
    HostKeyboardGrab(_XDisplay* display, std::weak_ptr<HostEvents> events);
    void readEvents();
    void handle(const _XEvent& event);
    void ungrabAll();
    void grabAll();
    /// X11 modifier mask of EventFlags.
    static unsigned int maskFromFlags(uint64_t flags);
    /// Types the waiting chord when no key is down any more.
    void typeIfKeysUp();
    /// EventFlags from an X11 core state.
    static uint64_t flagsFromState(unsigned int state);

    _XDisplay* m_display;
    unsigned long m_root;
    unsigned int m_numLock = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct Grabbed {
        unsigned int keycode;
        unsigned int modifiers;
    };
    std::vector<Grabbed> m_grabs;
    bool m_passThrough = false;  // set by the handler during a chord's key down
    std::optional<KeyChord> m_toType;
    std::weak_ptr<HostEvents> m_events;
    Handler m_handler;
    bool m_held = false;
    uint64_t m_flags = 0;
    unsigned int m_lastDownKey = 0;  // the key held down now, to tell auto-repeat
};

}  // namespace quillmar::Platform
