#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quillmar::Platform {

/// Holds the keyboard for the moment an action of ours needs: while held, what the user
/// types reaches no window; it is kept in order and typed again when the hold ends, after
/// our own text, or into the window of ours that came forward. So keys typed straight after
/// a hot key or a snippet's trigger land where and when the user meant them. A hold ends by
/// itself at its limit, so a hang never eats the keyboard. Main thread.
class KeyboardHold {
public:
    /// How long a hold lasts at most.
    static constexpr int kLimitMs = 1000;

    /// A press kept by a hold: its time and its key as the shared tap's events carry them
    /// (`Event::timestamp`, `Event::nativeCode`). Keys typed quickly share a millisecond: the
    /// key tells them apart.
    struct HeldPress {
        uint64_t time = 0;
        uint32_t nativeCode = 0;
        bool operator==(const HeldPress&) const = default;
    };

    class Ticket {
    public:
        /// A ticket let go without `release` releases.
        virtual ~Ticket() = default;
        /// Whether the keys typed now are still kept.
        virtual bool isHolding() const = 0;
        /// Runs `post`, which posts keys of ours: they pass to the window with the keyboard
        /// (held, they would come back to us), and the hold goes on after them, with no key of
        /// another program's between.
        virtual void letThrough(const std::function<void()>& post) = 0;
        /// Starts the limit again from now (a paste waits for its target's read).
        virtual void renew(int limitMs) = 0;
        /// Runs `post` as the hold's last act: right before our first key everything kept is
        /// read and the keyboard let go for good, and the kept keys are typed straight
        /// after ours, so that the keyboard is free for as short a while as can be before
        /// them (a key typed then would come between).
        virtual void letThroughAndRelease(const std::function<void()>& post) = 0;
        /// The presses kept so far, with everything the server has sent read first: keys that
        /// never reached a window.
        virtual std::vector<HeldPress> heldPresses() = 0;
        /// Ends the hold: the kept keys are typed, in order, into the window with the keyboard.
        virtual void release() = 0;
        /// Keeps `action` for when the hold running ahead of this one (a snippet's, or a hot
        /// key's whose window has yet to take the keyboard) has typed its keys again: they are
        /// for what that hold's action opened, which this one's could close first. False, and
        /// `action` dropped, when none runs ahead.
        virtual bool afterHoldAhead(std::function<void()> action) {
            (void)action;
            return false;
        }
        /// Ends the hold once a window of ours has the keyboard, so that the kept keys are typed
        /// into it: at the latest at the limit, or a while later where the main thread still
        /// runs and waits on a slow window manager to hand the keyboard over.
        virtual void releaseIntoOwnWindow() = 0;
        /// For a hold taken as the user chose in a window of ours (a picker's Return): the keys
        /// they typed just before it, already on their way to that window, are taken from it
        /// and kept too, ahead of the others; the window is closing and would lose them.
        virtual void keepKeysOnTheirWayToUs() {}
    };

    virtual ~KeyboardHold() = default;
    /// Takes the keyboard; null where it cannot be held (another program holds it, another
    /// hold of ours runs, or this desktop has no such thing): the action goes on without.
    virtual std::shared_ptr<Ticket> hold(int limitMs = kLimitMs) = 0;
    /// Whether keys a hold typed again may still be on their way to a window of ours (the
    /// bar's Return): an action that closes that window now would leave them unread.
    virtual bool hasUnreadReplay() const { return false; }
    /// Runs `action` once every key typed again so far has been read, or after a limit where
    /// that is never known; at once when none is on its way.
    virtual void afterReplayRead(std::function<void()> action) { action(); }
};

/// Where the keyboard cannot be held (simulations, other platforms): nothing is held.
class NoKeyboardHold : public KeyboardHold {
public:
    std::shared_ptr<Ticket> hold(int) override { return nullptr; }
};

}  // namespace quillmar::Platform
