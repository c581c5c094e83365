#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace quillmar {

/// Modifier masks of stored shortcuts (the classic hot-key masks, kept as stored data).
namespace ShortcutModifier {
constexpr uint32_t command = 0x100;
constexpr uint32_t shift = 0x200;
constexpr uint32_t option = 0x800;
constexpr uint32_t control = 0x1000;
}  // namespace ShortcutModifier

/// Modifier flags of a key event as the platform's event layer reports them.
struct KeyEventModifiers {
    bool control = false;
    bool option = false;
    bool shift = false;
    bool command = false;
    // Caps lock, function and numeric-pad flags exist on events but never enter a shortcut.
};

/// The app's own words for keys, in one table: every text that names a key writes it
/// this way ("Esc", "Enter", "Ctrl", "Alt", "Shift", "Super"), never as a key glyph.
namespace KeyNames {
inline constexpr char16_t control[] = u"Ctrl";
inline constexpr char16_t alt[] = u"Alt";
inline constexpr char16_t shift[] = u"Shift";
inline constexpr char16_t super[] = u"Super";
inline constexpr char16_t escape[] = u"Esc";
inline constexpr char16_t enter[] = u"Enter";
inline constexpr char16_t tab[] = u"Tab";
inline constexpr char16_t backspace[] = u"Backspace";

/// What a named key is: an ordinary key, one of F1 to F16, or a modifier (on one side
/// where the keyboard has two).
enum class KeyKind { key, function, modifier, leftModifier, rightModifier };

/// One key with a name of its own.
struct NamedKey {
    uint32_t code;          ///< virtual key code
    const char16_t* glyph;  ///< the printed label stored with shortcuts ("↩", "F5", "Space")
    const char16_t* word;   ///< the app's word for it ("Enter", "F5", "Space")
    KeyKind kind = KeyKind::key;
};
/// Every named key, one row each: the only place that names keys.
const std::vector<NamedKey>& table();
/// The row of a key code; null for keys that are named by what they type.
const NamedKey* find(uint32_t code);
/// The word for a key code: "Enter", "F5", "Left Shift"; empty for keys named by what
/// they type.
QString forCode(uint32_t code);
/// The word for a key glyph ("⎋" → "Esc", "⌃" → "Ctrl", "↩" → "Enter"); any other
/// label as it is.
QString word(const QString& glyph);
/// The word for a modifier as settings store it ("control", "option", "shift",
/// "command" → "Ctrl", "Alt", "Shift", "Super"); empty for any other text.
QString forModifier(const QString& raw);
/// Keys written together as one combination: "Ctrl+Enter".
QString combination(std::initializer_list<QString> keys);
}  // namespace KeyNames

/// A key combination: virtual key code, modifier masks and the printed key.
struct Shortcut {
    uint32_t keyCode = 0;
    uint32_t modifiers = 0;
    QString keyLabel;

    bool operator==(const Shortcut&) const = default;

    /// The combination as the desktop writes it: "Ctrl+Alt+Space" (modifiers
    /// in the order Ctrl, Alt, Shift, Super, then the key in words).
    QString display() const;
    /// The display's words for a small corner: joined by narrow spaces that never
    /// break a line ("Alt Space").
    QString compactDisplay() const;
    /// Same key and modifiers; labels are not compared.
    bool sameCombination(const Shortcut& other) const {
        return keyCode == other.keyCode && modifiers == other.modifiers;
    }

    /// The printed label of a key, given what it types without modifiers.
    static QString label(uint32_t keyCode, const std::optional<QString>& characters);
    /// Whether the key is one of F1 to F16, which may stand alone as a shortcut.
    static bool isFunctionKey(uint32_t keyCode);
    /// A shortcut from a key-down event; nullopt unless a function key or one of
    /// control, option and command is held (shift alone is not enough).
    static std::optional<Shortcut> fromEvent(uint32_t keyCode, KeyEventModifiers flags,
                                             const std::optional<QString>& charactersIgnoringModifiers);
};

/// The global keyboard actions, in catalogue order.
enum class ShortcutAction {
    togglePanel,
    clipboardPicker,
    plainPaste,
    colorPicker,
    textGrab,
    keepAwake,
    leftHalf,
    rightHalf,
    topHalf,
    bottomHalf,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
    firstThird,
    centerThird,
    lastThird,
    firstTwoThirds,
    lastTwoThirds,
    maximize,
    almostMaximize,
    center,
    restore,
    nextDisplay,
    previousDisplay,
    captureScreen,
    recordScreen,
    commandBar,
    quickPanel,
    radialMenu,
    micMute,
    switchOutput,
    cameraPreview,
    shelf,
    cleaningMode,
};

constexpr int kShortcutActionCount = 35;

namespace ShortcutActions {
/// Every action in catalogue order.
const std::vector<ShortcutAction>& all();
}  // namespace ShortcutActions

QString rawValue(ShortcutAction action);
std::optional<ShortcutAction> shortcutActionFromRaw(const QString& raw);
QString title(ShortcutAction action);
/// The factory binding, if the action has one.
std::optional<Shortcut> defaultShortcut(ShortcutAction action);

}  // namespace quillmar

template <>
struct std::hash<quillmar::ShortcutAction> {
    size_t operator()(quillmar::ShortcutAction a) const noexcept { return static_cast<size_t>(a); }
};
