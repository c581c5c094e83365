#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class QSocketNotifier;

struct _XDisplay;

namespace quillmar::Platform {

/// The modifier keys the user holds while this process posts keys. A held Alt joins
/// every key the server delivers, so what we type or paste would arrive as Alt+key
/// (a terminal's meta characters, a menu, somebody's shortcut). They are set aside
/// (released through XTest) before we post, and pressed back afterwards:
/// - a key a keyboard still holds is pressed back, and let go as soon as the user lets
///   go of it, so none stays down;
/// - a key another program held through XTest (an automation tool's `keydown`, a remote
///   desktop's key) is pressed back and left to that program, whose own key-up lets go of it,
///   unless it let go meanwhile. XTest's keys are one device for every client, so the server's
///   key state cannot tell: the releases XTest's devices make are counted as they happen
///   (raw input, on a connection of its own), and one more than we posted ourselves while the
///   key was set aside is the program's own. Pressed back after it, the key would stay down
///   and join the user's next keys.
/// Caps Lock and Num Lock are left alone.
/// Not thread-safe: the owner serialises the calls with its own posting.
class HeldModifiers {
public:
    explicit HeldModifiers(_XDisplay* display);
    /// Lets go of every key it pressed back.
    ~HeldModifiers();
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;

    /// Releases every modifier key held now that is not set aside already and not
    /// in `ours` (keys this process itself holds down as part of what it posts).
    void setAside(const std::set<unsigned char>& ours = {});
    bool hasSetAside() const { return !m_setAside.empty(); }
    /// Presses back the keys set aside that a keyboard or the program that held them still
    /// holds. Not while the server is held by this process's connection (a round trip on
    /// another connection waits for it).
    void giveBack();
    /// This process holds the server from now on (a batch of its keys): until `giveBackHeld`,
    /// no other program's request is served, so none lets go of a key set aside meanwhile.
    void serverHeld() { m_serverHeld = true; }
    /// Before the server is let go: presses back at once the keys set aside while it was held
    /// that a keyboard or their program still holds (no count needed, see `serverHeld`), so that
    /// the next key another program sends (Space of a held Alt+Space) comes with them, as the
    /// keys already on their way did. `stillHeld` false (a watchdog let go of the server meanwhile,
    /// or a hold of ours has the keyboard again): they wait for `giveBack`.
    void giveBackHeld(bool stillHeld);
    /// A release of `key` this process posts through XTest: not the holder's letting go.
    void ownRelease(unsigned char key);
    /// Lets go of the keys pressed back whose keyboard key is up; whether any remain.
    bool releaseLetGo();
    bool holdsPressedBack() const { return !m_pressedBack.empty(); }

private:
    /// The keycodes of the modifier map, without those of Lock and Num Lock.
    std::vector<unsigned char> modifierKeys() const;
    /// The keys down on the keyboards themselves, or (`xtest`) on XTest's devices.
    std::set<unsigned char> keysDown(bool xtest) const;
    void release(unsigned char key);
    /// Opens the connection that counts XTest's releases.
    void openWatch();
    /// Counts the releases read on it; `sync` waits for those the server has made until now.
    /// Safe from any thread.
    void countReleases(bool sync);
    /// The releases of `key` counted so far.
    long releasesOf(unsigned char key);

    struct SetAside {
        unsigned char key;
        bool byTool;             ///< held through XTest by another program, not by a keyboard
        long released = 0;       ///< of a held one: XTest's releases of it counted when it was set aside
        int ours = 0;            ///< the releases of it we posted since
        bool whileHeld = false;  ///< set aside while this process held the server
    };

    _XDisplay* m_display;
    bool m_xinput = false;
    bool m_serverHeld = false;
    std::vector<SetAside> m_setAside;
    std::set<unsigned char> m_pressedBack;
    std::mutex m_watchLock;                    ///< held around every use of `m_watch` and the count
    _XDisplay* m_watch = nullptr;              ///< reads raw key releases, all the time
    int m_watchOpcode = 0;                     ///< XInput's, on `m_watch`
    std::set<int> m_xtestDevices;              ///< the server's XTest keyboards
    std::map<unsigned char, long> m_releases;  ///< releases by XTest's devices, by key
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace quillmar::Platform
