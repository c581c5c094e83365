#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <optional>

namespace quillmar::Platform::KeyCodes {

/// Stored virtual key codes that code compares against by name.
namespace Keys {
constexpr uint32_t returnKey = 36, tab = 48, space = 49, deleteKey = 51, escape = 53, keypadEnter = 76;
constexpr uint32_t forwardDelete = 117, left = 123, right = 124, down = 125, up = 126;
}  // namespace Keys

/// Translation between the stored virtual key codes and modifier masks (the ones
/// shortcuts and key combinations keep on disk) and the keys of Qt and X11. One table
/// holds every key; everything here reads it.

/// The virtual key code of a Qt key, or nullopt for keys that have none (modifier
/// keys alone, unknown keys). With the keypad modifier, digits and operators map to
/// the keypad's own keys. Shifted symbols (Qt::Key_Plus, Qt::Key_Exclam, ...) map to
/// the key that types them on a US layout.
std::optional<uint32_t> fromQtKey(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
/// The Qt key of a virtual key code, or nullopt.
std::optional<int> toQtKey(uint32_t keyCode);

/// The stored modifier masks (control 0x1000, option 0x800, shift 0x200, command 0x100)
/// of Qt modifiers: Control is control, Alt is option, Shift is shift and Meta (the
/// Super key) is command. Keypad and group-switch flags are dropped.
uint32_t modifiersFromQt(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers modifiersToQt(uint32_t modifiers);

/// What the key types without modifiers on a US layout ("a", "1", "/"), for labels;
/// nullopt for keys that type nothing printable.
std::optional<QString> characters(uint32_t keyCode);

/// The X11 keysym of a virtual key code, or nullopt.
std::optional<unsigned long> toKeysym(uint32_t keyCode);
/// The X keycode of the physical key in the stock (evdev) keymap, for keys that
/// keymap names otherwise: F13 to F15 sit on 191 to 193 as XF86Tools,
/// XF86Launch5 and XF86Launch6.
std::optional<unsigned int> stockKeycode(uint32_t keyCode);
/// The virtual key code of an X11 keysym (either case of a letter), or nullopt.
std::optional<uint32_t> fromKeysym(unsigned long keysym);

/// The X11 keysym of its name ("Return", "Page_Up", "plus", "a"), or nullopt.
std::optional<unsigned long> keysymFromName(const QString& name);
/// What a keysym of the Latin-1 range types ("+" for plus); nullopt for others.
std::optional<QString> keysymCharacter(unsigned long keysym);

/// X11 core modifier state bits of stored masks: control is ControlMask, option
/// Mod1 (Alt), shift ShiftMask, command Mod4 (Super).
unsigned int modifiersToX11(uint32_t modifiers);
/// Stored masks of an X11 state; lock bits and unknown modifiers are dropped.
uint32_t modifiersFromX11(unsigned int state);

}  // namespace quillmar::Platform::KeyCodes
