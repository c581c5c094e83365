#pragma once

#include <cstdint>
#include <optional>

namespace quillmar::Platform::EvdevCodes {

/// Translation between the kernel's input codes and the stored virtual key codes,
/// mouse button numbers and modifier flags. One table holds every key.

/// The virtual key code of a kernel key code (KEY_*), positionally (a US layout);
/// none for keys without one.
std::optional<uint16_t> keyCode(uint16_t evdev);
/// The kernel key code of a virtual key code; none for codes without one.
std::optional<uint16_t> evdevKey(uint16_t keyCode);

/// The event flag of a modifier key (KEY_LEFTSHIFT …); 0 for other keys.
uint64_t modifierFlag(uint16_t evdev);
/// The kernel key that holds a modifier flag (the left one of each pair).
uint16_t modifierKey(uint64_t flag);
/// Whether the key is Caps Lock, which arrives as a change of modifiers.
bool isCapsLock(uint16_t evdev);

/// The button number of a kernel button code (BTN_LEFT 0, BTN_RIGHT 1, BTN_MIDDLE 2,
/// BTN_SIDE 3, BTN_EXTRA 4, BTN_FORWARD 5, BTN_BACK 6, BTN_TASK 7); none for others.
std::optional<int> buttonNumber(uint16_t evdev);
/// The kernel button code of a button number; none for numbers without one.
std::optional<uint16_t> buttonCode(int number);

/// The kernel key code of a HID keyboard-page usage (usage page 7 in the upper 32 bits);
/// none for usages without one.
std::optional<uint16_t> evdevOfUsage(uint64_t usage);
/// The HID usage of a kernel key code; 0 for keys without one.
uint64_t usageOfEvdev(uint16_t evdev);

}  // namespace quillmar::Platform::EvdevCodes
