#pragma once

#include "Platform/Events/KeyboardHold.h"

#include <time.h>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

struct _XDisplay;

namespace quillmar::Platform {

/// One key event kept by a hold: X keycode, press or release, server time.
struct HeldKey {
    unsigned int keycode = 0;
    bool down = false;
    unsigned long time = 0;
};

/// Whether a batch that has held the server for `held`, of which its thread ran for `ran`,
/// has to let go: a main thread that keeps running in it is stuck in work of its own, one
/// that waits (on a busy machine, for its turn or for the server's answers) is let finish,
/// up to `HostKeyboardHold::kServerHoldWallLimitMs`.
bool serverHoldIsOver(std::chrono::milliseconds held, std::chrono::milliseconds ran);

/// The keys a hold types again, in order: presses and releases of keys pressed during the
/// hold. Releases (and repeats) of keys that were down when it began are left out, so that
/// nothing is released twice; a modifier still down at the end is left as it is (the server
/// holds it), any other key pressed and not released while held gets its release, so that
/// none stays stuck. `downAtStart` is asked once the keyboard is held, and its answer comes
/// after the first `keptBeforeAsked` of `kept` (at most): what they changed is undone.
std::vector<std::pair<unsigned int, bool>> keysToReplay(const std::vector<HeldKey>& kept,
                                                        const std::set<unsigned int>& downAtStart,
                                                        const std::set<unsigned int>& downAtEnd,
                                                        const std::set<unsigned int>& modifiers,
                                                        size_t keptBeforeAsked = 0);

/// Holds on X11: an active keyboard grab on the root window over the hot keys' own
/// connection (so a hot key's own passive grab turns into the hold without a gap). The
/// connection's owner reads the events and hands key events in through `take`. The kept
/// keys are typed again through XTest by `replay`; `postedSync` is a round trip on the
/// connection our keys are posted on, so they have arrived before the grab is taken again.
/// The limit is kept by a watchdog thread of its own, which lets go of the keyboard on time
/// even while the main thread is stalled (a slow disk, a long call): the keys kept are typed
/// again once the main thread runs. Every request on the connection is made under
/// `lockDisplay`, the watchdog's own too.
/// Where our keys are posted on this very connection, a hold's last act is one batch with the
/// server held: the keyboard let go, our keys and the kept keys typed again reach the server
/// with no other client's request between,
/// so another program's keys (an input tool's, a remote desktop's) wait behind them. A
/// watchdog of its own lets go of the server, even in the middle of a batch, once the main
/// thread has stalled in it (see `serverHoldIsOver`). The server still reads its own input devices
/// between our requests: a key of a keyboard can still come between, in the few
/// microseconds the server takes over the batch.
class HostKeyboardHold : public QObject,
                         public KeyboardHold,
                         public std::enable_shared_from_this<HostKeyboardHold> {
    Q_OBJECT
public:
    using Replay = std::function<void(const std::vector<std::pair<unsigned int, bool>>&)>;
    /// How much of its own running time the main thread may spend in one batch of our keys
    /// with the server held.
    static constexpr int kServerHoldLimitMs = 250;
    /// How long one batch holds the server at most, however little of that the main thread ran.
    static constexpr int kServerHoldWallLimitMs = 2000;
    /// How long a hold waits at most for the window of ours its action opened to take the
    /// keyboard, while the main thread keeps looking: a busy window manager can take longer
    /// than a hold's limit to hand it over. A main thread stalled that long still lets go at
    /// the limit.
    static constexpr int kOwnWindowLimitMs = 5000;
    HostKeyboardHold(_XDisplay* display, std::function<void()> readPending);
    ~HostKeyboardHold() override;

    /// `replay` types kept keys again, `postedSync` is a round trip on the posting connection.
    void setReplay(Replay replay, std::function<void()> postedSync) {
        m_replay = std::move(replay);
        m_postedSync = std::move(postedSync);
    }
    /// Told as a batch has taken the server, and once its keys have gone, before the keyboard is
    /// taken back or the server let go (whether the server is still held then, and the keyboard
    /// free): the posting connection gives the user's modifiers set aside for our keys back
    /// inside it, before another program's next key can be served without them.
    void setServerBatchHooks(std::function<void()> held, std::function<void(bool)> lettingGo) {
        m_batchHeld = std::move(held);
        m_batchLettingGo = std::move(lettingGo);
    }
    /// Our keys (and `replay`'s) are posted on this connection, under `displayMutex`: a hold's
    /// last act (`letThroughAndRelease`) becomes a batch with the server held. Refused (false) where Xlib
    /// does not keep each call whole by itself, which the server's watchdog needs.
    bool setPostsOnThisConnection();
    std::recursive_mutex& displayMutex() { return m_displayLock; }
    /// Our own keys are about to go out (the posting connection calls it right before them):
    /// held, they would come back to us, so the keyboard is let go and taken again once the
    /// main thread is done with this run of posting.
    void ownKeysGo();
    /// As `ownKeysGo`, for a run of our keys that tells `ownKeysDone` once it has gone (typed
    /// text): outside a batch of the hold's own (text of a delivery that holds nothing while a
    /// hot key's hold runs), the keyboard is taken back within one batch with the server held,
    /// so that no key another program sends meanwhile reaches the window before our text.
    void ownTextGoes();
    void ownKeysDone();
    std::shared_ptr<Ticket> hold(int limitMs) override;
    /// A hold for a hot key pressed now. Where another hold runs (a snippet's, say), the keys
    /// typed from this press on are this one's: the running hold types again only those kept
    /// before it, and this one goes on with the rest, for the window the hot key opens. Null
    /// where a hold is already waiting so.
    std::shared_ptr<Ticket> holdFromHere(int limitMs);
    /// Keeps a key event read while holding; false when nothing is held.
    bool take(unsigned int keycode, bool down, unsigned long time);
    bool isHolding() const { return m_grabbed; }
    bool hasUnreadReplay() const override { return m_unreadReplays > 0; }
    void afterReplayRead(std::function<void()> action) override;
    /// Held around every request on the connection, by its owner as well.
    std::unique_lock<std::recursive_mutex> lockDisplay() { return std::unique_lock(m_displayLock); }

private:
    class HostTicket;
    class ServerBatch;
    /// The server's watchdog: lets go of the server when a batch outlasts its limit.
    void watchServer();
    bool grab();
    /// Takes the keyboard again after our keys went, when the hold still runs.
    void takeBack();
    void ungrab();
    void letThrough(uint64_t session, const std::function<void()>& post);
    void renew(uint64_t session, int limitMs);
    void letThroughAndRelease(uint64_t session, const std::function<void()>& post);
    /// Reads what is kept, lets go of the keyboard, reads what came before that, and ends
    /// the hold: the keys to type again. Main thread.
    std::vector<std::pair<unsigned int, bool>> endHold();
    std::vector<HeldPress> heldPresses(uint64_t session);
    void release(uint64_t session);
    /// Types kept keys again, and marks when our own connection has read them.
    void typeAgain(const std::vector<std::pair<unsigned int, bool>>& keys);
    void replayRead();
    /// The hold that waited behind the running one goes on (or without): what waited for it runs.
    void holdAheadDone();
    void releaseIntoOwnWindow(uint64_t session);
    void keepKeysOnTheirWayToUs(uint64_t session);
    /// The keys taken from our windows go in front of those kept on the hold's connection,
    /// which all came after them; from here on our windows get their keys again.
    void endKeysOnTheirWay();
    /// Takes the key events Qt hands our windows while `keepKeysOnTheirWayToUs` collects.
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// The window with the keyboard now.
    unsigned long focus() const;
    bool isOwn(unsigned long window) const;
    /// Whether the keys kept may go: a window of ours other than the one in front at the
    /// start has the keyboard, or (the hold began in one of ours, which the action may have
    /// closed) the keyboard has moved on.
    bool ownWindowTookTheKeyboard() const;
    /// The hold began in a window of ours and the keyboard is now in another program's: the
    /// keys wait for a window of ours from there, the one it began in too (shown anew).
    void leaveOwnWindow(unsigned long now);
    std::set<unsigned int> keysDown() const;
    /// The watchdog: lets go of the keyboard when a hold's deadline passes, and hands the
    /// end of the hold to the main thread.
    void watch();
    void arm(uint64_t session, int limitMs);
    void disarm();
    bool expired(uint64_t session) const { return m_expired == session; }
    /// After a hold handed its later keys on: takes the keyboard again for the next one.
    void resumeFollowing();

    /// A hold that waits for the running one to end, with the keys kept from `from` on.
    struct Following {
        uint64_t session = 0;
        int limitMs = 0;
        size_t from = 0;
        unsigned long focus = 0;
        bool intoOwnWindow = false;  ///< its action asked to end it once our window has the keyboard
    };

    _XDisplay* m_display;
    unsigned long m_root;
    std::function<void()> m_readPending;
    Replay m_replay;
    std::function<void()> m_postedSync;
    std::function<void()> m_batchHeld;
    std::function<void(bool)> m_batchLettingGo;
    std::atomic<uint64_t> m_session = 0;  ///< the running hold's number; 0 when none runs
    uint64_t m_lastSession = 0;
    std::atomic<bool> m_grabbed = false;
    std::atomic<uint64_t> m_expired = 0;  ///< the hold whose limit the watchdog enforced
    mutable std::recursive_mutex m_displayLock;
    std::vector<HeldKey> m_kept;
    std::vector<HeldKey> m_onTheirWay;  ///< taken from our windows, typed before `m_kept`
    uint64_t m_takingOnTheirWay = 0;    ///< the hold whose keys are taken from our windows
    std::set<unsigned int> m_downAtStart;
    size_t m_keptBeforeAsked = 0;  ///< kept keys that may have come before `m_downAtStart`'s answer
    std::set<unsigned int> m_modifiers;
    unsigned long m_focusAtStart = 0;
    bool m_startedInOwn = false;  ///< the window in front at the start was ours
    QTimer m_focusPoll;
    std::chrono::steady_clock::time_point m_ownWindowDeadline;  ///< the end of the wait for our window
    std::optional<Following> m_following;
    bool m_resume = false;
    bool m_wantsOwnWindow = false;  ///< the running hold ends once our window has the keyboard  ///< a
                                    ///< following hold runs now and takes the keyboard once ours went
    bool m_lastAct = false;         ///< in `letThroughAndRelease`: our first key ends the hold
    std::vector<std::pair<unsigned int, bool>> m_afterOurs;  ///< kept keys to type after ours
    int m_unreadReplays = 0;                                 ///< replays whose echo has not come back
    std::vector<std::function<void()>> m_afterReplayRead;
    std::vector<std::function<void()>> m_afterHoldAhead;  ///< for the following hold's ticket
    std::mutex m_watchLock;
    std::condition_variable m_watchWake;
    uint64_t m_watched = 0;  ///< the hold the watchdog waits on; 0 for none
    std::chrono::steady_clock::time_point m_deadline;
    bool m_stopWatching = false;
    std::thread m_watchdog;
    bool m_batches = false;                   ///< runs of our keys are made with the server held
    bool m_inBatch = false;                   ///< main thread: a batch runs
    std::unique_ptr<ServerBatch> m_ownBatch;  ///< from `ownTextGoes` to `ownKeysDone`
    std::atomic<bool> m_serverHeld = false;
    std::mutex m_serverWatchLock;
    std::condition_variable m_serverWake;
    /// The batch the server is held for: since when, and the holding thread's running time then.
    struct ServerHoldStart {
        std::chrono::steady_clock::time_point at;
        std::optional<clockid_t> threadClock;  ///< none where it cannot be read
        std::chrono::nanoseconds ranBefore{};
    };
    std::optional<ServerHoldStart> m_serverHoldStart;
    bool m_stopServerWatch = false;
    std::thread m_serverWatchdog;
};

}  // namespace quillmar::Platform
