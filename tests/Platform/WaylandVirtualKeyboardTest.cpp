#include "Platform/Wayland/WaylandVirtualKeyboard.h"

#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

namespace quillmar {
namespace {

using Platform::WaylandVirtualKeyboard;

// The keymap a virtual keyboard shares types each keysym on its own key without a level shift,
// whatever the character (letters of either case, symbols, characters beyond Latin-1, keys such
// as Return), and its modifier keys are the modifiers whose bits the keyboard sets.
TEST(WaylandVirtualKeyboard, TheKeymapTypesEveryKeysymOnItsOwnKey) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    ASSERT_TRUE(context);
    const std::vector<uint32_t> keysyms = {
        XKB_KEY_Shift_L, XKB_KEY_Control_L, XKB_KEY_Alt_L,    XKB_KEY_Super_L, XKB_KEY_a,
        XKB_KEY_A,       XKB_KEY_4,         XKB_KEY_asterisk, XKB_KEY_eacute,  0x10020ac /* € */,
        0x101f600,       XKB_KEY_Return,    XKB_KEY_BackSpace};
    const QByteArray text = WaylandVirtualKeyboard::keymapText(context, keysyms);
    ASSERT_FALSE(text.isEmpty());
    xkb_keymap* keymap = xkb_keymap_new_from_string(context, text.constData(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_TRUE(keymap) << text.toStdString();
    xkb_state* state = xkb_state_new(keymap);
    for (size_t i = 0; i < keysyms.size(); ++i) {
        const xkb_keycode_t code = xkb_keycode_t(i + 9);
        EXPECT_EQ(xkb_state_key_get_one_sym(state, code), keysyms[i]) << "key " << code;
        if (keysyms[i] >= 0x1000000) EXPECT_EQ(xkb_state_key_get_utf32(state, code), keysyms[i] - 0x1000000);
        // Below the maximum, where a toolkit that looks keys up from the minimum up to (not
        // including) the maximum finds it: a chord on the last key went unmatched in GTK.
        EXPECT_LT(code, xkb_keymap_max_keycode(keymap)) << "key " << code;
    }
    // The bits the keyboard sends name these modifiers, and its modifier keys set them.
    const std::pair<const char*, uint32_t> mods[] = {{XKB_MOD_NAME_SHIFT, WaylandVirtualKeyboard::kShift},
                                                     {XKB_MOD_NAME_CTRL, WaylandVirtualKeyboard::kControl},
                                                     {XKB_MOD_NAME_ALT, WaylandVirtualKeyboard::kAlt},
                                                     {XKB_MOD_NAME_LOGO, WaylandVirtualKeyboard::kSuper}};
    for (size_t m = 0; m < std::size(mods); ++m) {
        EXPECT_EQ(1u << xkb_keymap_mod_get_index(keymap, mods[m].first), mods[m].second) << mods[m].first;
        xkb_state_update_key(state, xkb_keycode_t(m + 9), XKB_KEY_DOWN);
        EXPECT_EQ(xkb_state_mod_name_is_active(state, mods[m].first, XKB_STATE_MODS_DEPRESSED), 1)
            << mods[m].first;
        xkb_state_update_key(state, xkb_keycode_t(m + 9), XKB_KEY_UP);
    }
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    // A keysym that has no name cannot be on a keymap: no keymap, rather than a broken one.
    EXPECT_TRUE(WaylandVirtualKeyboard::keymapText(context, {XKB_KEY_a, 0x20000000}).isEmpty());
    xkb_context_unref(context);
}

// Without a compositor there is no virtual keyboard to post through (the copy stays the way).
TEST(WaylandVirtualKeyboard, NoneWithoutACompositor) {
    EXPECT_FALSE(WaylandVirtualKeyboard::open("quillmar-no-such-display"));
}

}  // namespace
}  // namespace quillmar
