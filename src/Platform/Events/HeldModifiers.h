#pragma once

#include <set>
#include <vector>

struct _XDisplay;

namespace quillmar::Platform {

/// The modifier keys the user holds while this process posts keys. A held Alt joins
/// every key the server delivers, so what we type or paste would arrive as Alt+key
/// (a terminal's meta characters, a menu, somebody's shortcut). They are set aside
/// (released through XTest) before we post, and pressed back afterwards:
/// - a key a keyboard still holds is pressed back, and let go as soon as the user lets
///   go of it, so none stays down;
/// - a key another program held through XTest (an automation tool's `keydown`) is pressed
///   back and left to that program, whose own key-up lets go of it. XTest's keys are one
///   device for every client, so what it let go of while ours were posted cannot be told
///   from what it still holds: the posting is kept short, and a key it held before is
///   taken as held still.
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
    /// Presses back the keys set aside that a keyboard still holds.
    void giveBack();
    /// Lets go of the keys pressed back whose keyboard key is up; whether any remain.
    bool releaseLetGo();
    bool holdsPressedBack() const { return !m_pressedBack.empty(); }

private:
    /// The keycodes of the modifier map, without those of Lock and Num Lock.
    std::vector<unsigned char> modifierKeys() const;
    /// The keys down on the keyboards themselves, or (`xtest`) on XTest's devices.
    std::set<unsigned char> keysDown(bool xtest) const;
    void release(unsigned char key);

    struct SetAside {
        unsigned char key;
        bool byTool;  ///< held through XTest by another program, not by a keyboard
    };

    _XDisplay* m_display;
    bool m_xinput = false;
    std::vector<SetAside> m_setAside;
    std::set<unsigned char> m_pressedBack;
};

}  // namespace quillmar::Platform
