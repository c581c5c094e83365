#include "Platform/Events/KeyCodes.h"

#include <X11/X.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <array>

namespace quillmar::Platform::KeyCodes {
namespace {

// The stored modifier masks.
constexpr uint32_t kCommand = 0x100, kShift = 0x200, kOption = 0x800, kControl = 0x1000;

struct Key {
    uint32_t code;        // stored virtual key code
    unsigned long sym;    // X11 keysym (lower case for letters)
    int qt;               // Qt::Key
    const char* chars;    // typed without modifiers, US layout; null for none
    bool keypad = false;  // a keypad key (Qt reports it with the keypad modifier)
};

// clang-format off
constexpr Key kKeys[] = {
    {0, XK_a, Qt::Key_A, "a"}, {1, XK_s, Qt::Key_S, "s"}, {2, XK_d, Qt::Key_D, "d"},
    {3, XK_f, Qt::Key_F, "f"}, {4, XK_h, Qt::Key_H, "h"}, {5, XK_g, Qt::Key_G, "g"},
    {6, XK_z, Qt::Key_Z, "z"}, {7, XK_x, Qt::Key_X, "x"}, {8, XK_c, Qt::Key_C, "c"},
    {9, XK_v, Qt::Key_V, "v"}, {11, XK_b, Qt::Key_B, "b"}, {12, XK_q, Qt::Key_Q, "q"},
    {13, XK_w, Qt::Key_W, "w"}, {14, XK_e, Qt::Key_E, "e"}, {15, XK_r, Qt::Key_R, "r"},
    {16, XK_y, Qt::Key_Y, "y"}, {17, XK_t, Qt::Key_T, "t"}, {18, XK_1, Qt::Key_1, "1"},
    {19, XK_2, Qt::Key_2, "2"}, {20, XK_3, Qt::Key_3, "3"}, {21, XK_4, Qt::Key_4, "4"},
    {22, XK_6, Qt::Key_6, "6"}, {23, XK_5, Qt::Key_5, "5"}, {24, XK_equal, Qt::Key_Equal, "="},
    {25, XK_9, Qt::Key_9, "9"}, {26, XK_7, Qt::Key_7, "7"}, {27, XK_minus, Qt::Key_Minus, "-"},
    {28, XK_8, Qt::Key_8, "8"}, {29, XK_0, Qt::Key_0, "0"}, {30, XK_bracketright, Qt::Key_BracketRight, "]"},
    {31, XK_o, Qt::Key_O, "o"}, {32, XK_u, Qt::Key_U, "u"}, {33, XK_bracketleft, Qt::Key_BracketLeft, "["},
    {34, XK_i, Qt::Key_I, "i"}, {35, XK_p, Qt::Key_P, "p"}, {36, XK_Return, Qt::Key_Return, nullptr},
    {37, XK_l, Qt::Key_L, "l"}, {38, XK_j, Qt::Key_J, "j"}, {39, XK_apostrophe, Qt::Key_Apostrophe, "'"},
    {40, XK_k, Qt::Key_K, "k"}, {41, XK_semicolon, Qt::Key_Semicolon, ";"},
    {42, XK_backslash, Qt::Key_Backslash, "\\"}, {43, XK_comma, Qt::Key_Comma, ","},
    {44, XK_slash, Qt::Key_Slash, "/"}, {45, XK_n, Qt::Key_N, "n"}, {46, XK_m, Qt::Key_M, "m"},
    {47, XK_period, Qt::Key_Period, "."}, {48, XK_Tab, Qt::Key_Tab, nullptr},
    {49, XK_space, Qt::Key_Space, " "}, {50, XK_grave, Qt::Key_QuoteLeft, "`"},
    {51, XK_BackSpace, Qt::Key_Backspace, nullptr}, {53, XK_Escape, Qt::Key_Escape, nullptr},
    {55, XK_Super_L, Qt::Key_Meta, nullptr}, {56, XK_Shift_L, Qt::Key_Shift, nullptr},
    {57, XK_Caps_Lock, Qt::Key_CapsLock, nullptr}, {58, XK_Alt_L, Qt::Key_Alt, nullptr},
    {59, XK_Control_L, Qt::Key_Control, nullptr}, {60, XK_Shift_R, 0, nullptr},
    {61, XK_Alt_R, 0, nullptr}, {62, XK_Control_R, 0, nullptr},
    {64, XK_F17, Qt::Key_F17, nullptr}, {65, XK_KP_Decimal, Qt::Key_Period, ".", true},
    {67, XK_KP_Multiply, Qt::Key_Asterisk, "*", true}, {69, XK_KP_Add, Qt::Key_Plus, "+", true},
    {71, XK_Clear, Qt::Key_Clear, nullptr}, {72, 0x1008FF13 /* XF86AudioRaiseVolume */, Qt::Key_VolumeUp, nullptr},
    {73, 0x1008FF11 /* XF86AudioLowerVolume */, Qt::Key_VolumeDown, nullptr},
    {74, 0x1008FF12 /* XF86AudioMute */, Qt::Key_VolumeMute, nullptr},
    {75, XK_KP_Divide, Qt::Key_Slash, "/", true}, {76, XK_KP_Enter, Qt::Key_Enter, nullptr, true},
    {78, XK_KP_Subtract, Qt::Key_Minus, "-", true}, {79, XK_F18, Qt::Key_F18, nullptr},
    {80, XK_F19, Qt::Key_F19, nullptr}, {81, XK_KP_Equal, Qt::Key_Equal, "=", true},
    {82, XK_KP_0, Qt::Key_0, "0", true}, {83, XK_KP_1, Qt::Key_1, "1", true},
    {84, XK_KP_2, Qt::Key_2, "2", true}, {85, XK_KP_3, Qt::Key_3, "3", true},
    {86, XK_KP_4, Qt::Key_4, "4", true}, {87, XK_KP_5, Qt::Key_5, "5", true},
    {88, XK_KP_6, Qt::Key_6, "6", true}, {89, XK_KP_7, Qt::Key_7, "7", true},
    {90, XK_F20, Qt::Key_F20, nullptr}, {91, XK_KP_8, Qt::Key_8, "8", true},
    {92, XK_KP_9, Qt::Key_9, "9", true}, {96, XK_F5, Qt::Key_F5, nullptr},
    {97, XK_F6, Qt::Key_F6, nullptr}, {98, XK_F7, Qt::Key_F7, nullptr}, {99, XK_F3, Qt::Key_F3, nullptr},
    {100, XK_F8, Qt::Key_F8, nullptr}, {101, XK_F9, Qt::Key_F9, nullptr}, {103, XK_F11, Qt::Key_F11, nullptr},
    {105, XK_F13, Qt::Key_F13, nullptr}, {106, XK_F16, Qt::Key_F16, nullptr},
    {107, XK_F14, Qt::Key_F14, nullptr}, {109, XK_F10, Qt::Key_F10, nullptr},
    {111, XK_F12, Qt::Key_F12, nullptr}, {113, XK_F15, Qt::Key_F15, nullptr},
    {144, 0x1008FF02 /* XF86MonBrightnessUp */, Qt::Key_MonBrightnessUp, nullptr},
    {145, 0x1008FF03 /* XF86MonBrightnessDown */, Qt::Key_MonBrightnessDown, nullptr},
    // The media keys have no virtual key code of their own; these stand for them.
    {176, 0x1008FF14 /* XF86AudioPlay */, Qt::Key_MediaPlay, nullptr},
    {177, 0x1008FF17 /* XF86AudioNext */, Qt::Key_MediaNext, nullptr},
    {178, 0x1008FF16 /* XF86AudioPrev */, Qt::Key_MediaPrevious, nullptr},
    {179, 0x1008FF97 /* XF86AudioForward */, Qt::Key_AudioForward, nullptr},
    {180, 0x1008FF3E /* XF86AudioRewind */, Qt::Key_AudioRewind, nullptr},
    {114, XK_Insert, Qt::Key_Insert, nullptr}, {115, XK_Home, Qt::Key_Home, nullptr},
    {116, XK_Page_Up, Qt::Key_PageUp, nullptr}, {117, XK_Delete, Qt::Key_Delete, nullptr},
    {118, XK_F4, Qt::Key_F4, nullptr}, {119, XK_End, Qt::Key_End, nullptr},
    {120, XK_F2, Qt::Key_F2, nullptr}, {121, XK_Page_Down, Qt::Key_PageDown, nullptr},
    {122, XK_F1, Qt::Key_F1, nullptr}, {123, XK_Left, Qt::Key_Left, nullptr},
    {124, XK_Right, Qt::Key_Right, nullptr}, {125, XK_Down, Qt::Key_Down, nullptr},
    {126, XK_Up, Qt::Key_Up, nullptr},
};

// Keys Qt reports by the symbol a shifted key types (US layout), mapped back to the key.
constexpr std::array<std::pair<int, uint32_t>, 21> kShiftedQtKeys = {{
    {Qt::Key_Exclam, 18}, {Qt::Key_At, 19}, {Qt::Key_NumberSign, 20}, {Qt::Key_Dollar, 21},
    {Qt::Key_Percent, 23}, {Qt::Key_AsciiCircum, 22}, {Qt::Key_Ampersand, 26}, {Qt::Key_Asterisk, 28},
    {Qt::Key_ParenLeft, 25}, {Qt::Key_ParenRight, 29}, {Qt::Key_Underscore, 27}, {Qt::Key_Plus, 24},
    {Qt::Key_BraceLeft, 33}, {Qt::Key_BraceRight, 30}, {Qt::Key_Bar, 42}, {Qt::Key_Colon, 41},
    {Qt::Key_QuoteDbl, 39}, {Qt::Key_Less, 43}, {Qt::Key_Greater, 47}, {Qt::Key_Question, 44},
    {Qt::Key_AsciiTilde, 50},
}};
// clang-format on

const Key* byCode(uint32_t code) {
    for (const Key& k : kKeys)
        if (k.code == code) return &k;
    return nullptr;
}

}  // namespace

std::optional<uint32_t> fromQtKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (qtKey == 0 || qtKey == Qt::Key_unknown) return std::nullopt;
    if (qtKey == Qt::Key_Backtab) return 48;  // shift + tab
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    if (keypad) {
        for (const Key& k : kKeys)
            if (k.keypad && k.qt == qtKey) return k.code;
    }
    for (const Key& k : kKeys)
        if (!k.keypad && k.qt == qtKey) return k.code;
    for (const auto& [qt, code] : kShiftedQtKeys)
        if (qt == qtKey) return code;
    // Keypad keys Qt reports without the keypad flag (Enter) still have their own code.
    for (const Key& k : kKeys)
        if (k.qt == qtKey) return k.code;
    return std::nullopt;
}

std::optional<int> toQtKey(uint32_t keyCode) {
    const Key* k = byCode(keyCode);
    if (!k || k->qt == 0) return std::nullopt;
    return k->qt;
}

uint32_t modifiersFromQt(Qt::KeyboardModifiers m) {
    uint32_t out = 0;
    if (m.testFlag(Qt::ControlModifier)) out |= kControl;
    if (m.testFlag(Qt::AltModifier)) out |= kOption;
    if (m.testFlag(Qt::ShiftModifier)) out |= kShift;
    if (m.testFlag(Qt::MetaModifier)) out |= kCommand;
    return out;
}

Qt::KeyboardModifiers modifiersToQt(uint32_t m) {
    Qt::KeyboardModifiers out;
    if (m & kControl) out |= Qt::ControlModifier;
    if (m & kOption) out |= Qt::AltModifier;
    if (m & kShift) out |= Qt::ShiftModifier;
    if (m & kCommand) out |= Qt::MetaModifier;
    return out;
}

std::optional<QString> characters(uint32_t keyCode) {
    const Key* k = byCode(keyCode);
    if (!k || !k->chars) return std::nullopt;
    return QString::fromLatin1(k->chars);
}

std::optional<unsigned long> toKeysym(uint32_t keyCode) {
    const Key* k = byCode(keyCode);
    if (!k || k->sym == 0) return std::nullopt;
    return k->sym;
}

std::optional<unsigned int> stockKeycode(uint32_t keyCode) {
    switch (keyCode) {
        case 105: return 191;  // F13
        case 107: return 192;  // F14
        case 113: return 193;  // F15
        default: return std::nullopt;
    }
}

std::optional<uint32_t> fromKeysym(unsigned long keysym) {
    if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
    for (const Key& k : kKeys)
        if (k.sym == keysym) return k.code;
    return std::nullopt;
}

std::optional<unsigned long> keysymFromName(const QString& name) {
    if (name.isEmpty()) return std::nullopt;
    const KeySym sym = XStringToKeysym(name.toLatin1().constData());
    if (sym == NoSymbol) return std::nullopt;
    return sym;
}

std::optional<QString> keysymCharacter(unsigned long keysym) {
    // Latin-1 keysyms are their own code points.
    if ((keysym > 0x20 && keysym < 0x7F) || (keysym >= 0xA0 && keysym <= 0xFF))
        return QString(QChar(char16_t(keysym)));
    return std::nullopt;
}

unsigned int modifiersToX11(uint32_t m) {
    unsigned int out = 0;
    if (m & kControl) out |= ControlMask;
    if (m & kOption) out |= Mod1Mask;
    if (m & kShift) out |= ShiftMask;
    if (m & kCommand) out |= Mod4Mask;
    return out;
}

uint32_t modifiersFromX11(unsigned int state) {
    uint32_t out = 0;
    if (state & ControlMask) out |= kControl;
    if (state & Mod1Mask) out |= kOption;
    if (state & ShiftMask) out |= kShift;
    if (state & Mod4Mask) out |= kCommand;
    return out;
}

}  // namespace quillmar::Platform::KeyCodes
