#pragma once

#include "Platform/Events/KeyboardHold.h"
#include "Platform/HotKeys/HotKeys.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

class QSocketNotifier;
struct _XDisplay;

namespace quillmar::Platform {

/// Hot keys on an X11 display: each combination is grabbed on the root window,
/// with and without Caps Lock and Num Lock, over a connection of our own (so it
/// works whatever Qt's platform plugin is). Presses arrive through a socket notifier
/// on the thread that opened the facility, the main thread, and are handed on once Qt
/// has handled what our windows were sent before them (`X11::afterQtInput`).
/// Where Xlib keeps each call whole (so another thread may use the connection), a press
/// freezes the keyboard until this connection has read it: the keys typed right after a hot
/// key then wait for its hold (`HostKeyboardHold`) however late the main thread reads the
/// press, instead of reaching the window that had the keyboard (a command bar just closed).
/// A thread of its own thaws the keyboard when the main thread has not read it within
/// `kFreezeLimitMs` (a hold's own limit), so a stalled main thread never keeps the keyboard
/// from the desktop for longer than a hold would.
class HostHotKeys : public QObject, public HotKeys {
    Q_OBJECT
public:
    /// Opens the display named by DISPLAY; null when there is none or it cannot be opened.
    static std::shared_ptr<HostHotKeys> open();
    ~HostHotKeys() override;

    /// How long a hot key's press may hold up the keyboard while the main thread does not read it.
    static constexpr int kFreezeLimitMs = KeyboardHold::kLimitMs;

    bool isAvailable() const override { return m_display != nullptr; }
    std::optional<Ref> registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id) override;
    void unregisterHotKey(Ref ref) override;
    void setHoldsKeyboard(Ref ref, bool holds) override;
    /// Holds on this connection, so that a hot key's press turns into the hold without a gap.
    std::shared_ptr<class HostKeyboardHold> keyboardHold() const { return m_hold; }
    /// The connection, for posting on it too (`HostEvents::openOn`), under the hold's
    /// `displayMutex`.
    _XDisplay* display() const { return m_display; }
    /// Reads soon what another user of the connection left in Xlib's queue. Any thread.
    void readPendingSoon();

private:
    explicit HostHotKeys(_XDisplay* display);
    struct Grab {
        uint32_t keyCode = 0;        // the stored virtual key code
        unsigned int keycode = 0;    // its X11 keycode under the current keyboard mapping
        unsigned int modifiers = 0;  // X11 core state bits
        HotKeyID id;
        bool holdsKeyboard = false;
    };
    /// The lock-modifier combinations every grab is repeated with.
    std::vector<unsigned int> lockVariants() const;
    /// The X keycode of a virtual key code in the current keymap; 0 when it has none.
    unsigned int keycodeFor(uint32_t keyCode) const;
    /// Grabs every lock variant; false (with nothing left grabbed) when another client holds one.
    bool grab(const Grab& grab);
    void ungrab(const Grab& grab);
    void findNumLock();
    /// Asks for every key release whoever has the keyboard (see `m_held`).
    void watchReleases();
    /// The keyboard mapping changed: grabs move to the keys' new codes.
    void remap();
    void readEvents();
    /// Held around requests on the connection (see `HostKeyboardHold::lockDisplay`).
    std::unique_lock<std::recursive_mutex> lockDisplay();
    /// Lets the keyboard a press froze go on (lock held).
    void thaw();
    /// The thread that thaws the keyboard while the main thread does not read the connection.
    void guardFreezes();
    void stopGuard();

    _XDisplay* m_display = nullptr;
    unsigned long m_root = 0;
    unsigned int m_numLockMask = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::map<Ref, Grab> m_grabs;
    /// Keycodes whose press was delivered and not yet released: a press of one of them is the
    /// key repeating. The release of a hot key goes to the focused window once a hold lets go of
    /// the keyboard before it: the X input extension's raw releases, which reach us whoever has
    /// the keyboard, tell it; without them the next press would be taken for a repeat and lost.
    std::set<unsigned int> m_held;
    int m_inputOpcode = 0;  ///< the X input extension's, where raw releases are watched
    Ref m_nextRef = 1;
    std::atomic<bool> m_readQueued = false;
    std::shared_ptr<HostKeyboardHold> m_hold;
    bool m_freezes = false;             ///< the grabs freeze the keyboard at a press
    std::atomic<uint64_t> m_reads = 0;  ///< reads of the connection by the main thread
    std::mutex m_guardLock;
    std::condition_variable m_guardWake;
    bool m_stopGuard = false;
    int m_stopFd = -1;  ///< wakes the guard's wait on the connection to end it
    std::thread m_guard;
};

}  // namespace quillmar::Platform
