#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;
struct wl_display;
struct wl_seat;
struct xkb_context;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace quillmar::Platform {

/// A keyboard of our own on a wlroots desktop's seat (zwp_virtual_keyboard_manager_v1): the
/// keys it presses reach whatever window has the keyboard, as typed keys do. Its keymap holds
/// exactly the keysyms pressed so far, each on a key of its own and reached without a level
/// shift, so any character types whatever the user's layout; a keysym not yet on it extends
/// it before its key goes. Modifiers are set as state, not pressed as keys.
/// On a connection of its own to the compositor.
class WaylandVirtualKeyboard : public QObject {
public:
    /// Modifier state bits, as the keymap's real modifiers number them.
    static constexpr uint32_t kShift = 1u << 0, kControl = 1u << 2, kAlt = 1u << 3, kSuper = 1u << 6;
    /// The keys the keymap holds at most; past them it starts over.
    static constexpr int kMaxKeys = 240;

    /// On `display` (empty: WAYLAND_DISPLAY); null where the compositor offers no virtual
    /// keyboards or would not make one.
    static std::unique_ptr<WaylandVirtualKeyboard> open(const QByteArray& display = {});
    ~WaylandVirtualKeyboard() override;

    /// Empty while keys can be pressed; why not once the compositor went, withdrew the
    /// protocol or refused a keymap.
    QString unavailableReason() const;
    /// Presses or releases the key of `keysym` with the modifiers `mods` (the bits above) in
    /// effect; false when it could not be sent.
    bool key(uint32_t keysym, bool down, uint32_t mods);
    /// Types each keysym in turn (pressed and released, no modifiers); false when the keymap
    /// could not hold them or the keys could not be sent.
    bool type(const std::vector<uint32_t>& keysyms);

    /// The keymap as text for the keysyms given, in key order (keycodes from 9 up); empty
    /// when it does not compile.
    static QByteArray keymapText(xkb_context* context, const std::vector<uint32_t>& keysyms);

    struct State;

private:
    explicit WaylandVirtualKeyboard(std::unique_ptr<State> state);
    /// Makes sure every keysym has a key on the keymap the compositor holds.
    bool ensureKeys(const std::vector<uint32_t>& keysyms);
    bool uploadKeymap();
    bool sendModifiers(uint32_t mods);
    /// Returns once the compositor has handled what Qt's connection sent until now.
    void afterToolkit();
    void dispatch();
    uint32_t now() const;

    std::unique_ptr<State> m_state;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<uint32_t> m_keysyms;          ///< by key, from keycode 9
    std::map<uint32_t, uint32_t> m_keycodes;  ///< keysym -> evdev key code
    uint32_t m_mods = 0;
    QString m_broken;
};

}  // namespace quillmar::Platform
