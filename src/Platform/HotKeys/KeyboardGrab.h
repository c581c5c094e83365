#pragma once

#include "Platform/Events/Events.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quillmar::Platform {

/// A key chord that opens a keyboard session: a virtual key code and EventFlags.
struct KeyChord {
    uint16_t keyCode = 0;
    uint64_t flags = 0;
    bool operator==(const KeyChord&) const = default;
};

/// Keyboard sessions for features that must see the keys typed while a chord is
/// held (the window switcher) where the shared event tap cannot filter other
/// programs' keys. A press of a configured chord reaches the handler as a key down;
/// from then on, until `release`, the keyboard belongs to this process: every key
/// down, key up and modifier change (flags changed) reaches the handler and no other
/// program. Main thread.
class KeyboardGrab {
public:
    using Handler = std::function<void(uint32_t type, const EventRef& event)>;
    virtual ~KeyboardGrab() = default;
    virtual bool isAvailable() const = 0;
    /// Why chords cannot be caught, in one sentence; empty while they can.
    virtual QString unavailableReason() const { return {}; }
    /// Catches `chords` from now on (an empty list stops); false when another program
    /// holds one of them.
    virtual bool configure(std::vector<KeyChord> chords, Handler handler) = 0;
    /// Starts a session that no chord opened (a click opened it): from now on, until
    /// `release`, every key reaches the handler of `configure` and no other program. False
    /// where the keyboard cannot be taken (another program holds it, or there is no grab).
    virtual bool hold() { return false; }
    /// Ends a running session: the keyboard goes back to the focused program.
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
    /// Called by the handler while it handles a chord's key down: the user's own press
    /// goes on to the focused program as though nothing had caught it, and no session
    /// starts.
    virtual void passThrough() {}
    /// Types `chord` into the focused program once every key the user holds is up,
    /// with the configured chords let go meanwhile so that this press is not caught.
    /// False where keys cannot be typed.
    virtual bool typeWhenKeysUp(KeyChord) { return false; }
    /// A second, independent grab for another feature; null where there is none.
    virtual std::shared_ptr<KeyboardGrab> another() { return nullptr; }
};

/// Where key chords reach features through the shared event tap instead.
class NoKeyboardGrab : public KeyboardGrab {
public:
    bool isAvailable() const override { return false; }
    bool configure(std::vector<KeyChord>, Handler) override { return false; }
    void release() override {}
    bool isHeld() const override { return false; }
};

}  // namespace quillmar::Platform
