#pragma once

#include <cstdint>
#include <optional>

namespace quillmar::SelectorKeys {

/// What a key press asks of the selector.
enum class Command {
    toggleLoupe,  ///< Z
    copyColor,    ///< C
    repeatLast,   ///< R
    confirm,      ///< Return, keypad Enter
    nextMode,     ///< Tab
    holdSpace,    ///< Space
    cancel,       ///< Escape
    arrow,        ///< ← → ↓ ↑
    selectMode,   ///< the digits 1 to 9
    ignored,
};

struct Action {
    Command command = Command::ignored;
    int dx = 0, dy = 0;  ///< arrow: the direction, y up
    double step = 1;     ///< arrow: 10 with Shift
    int digit = 0;       ///< selectMode: 1 to 9
    bool operator==(const Action&) const = default;
};

/// The action of a key by its virtual key code (the physical key) and stored
/// modifier mask. Letters and digits give way to Control, Option and Command
/// (Shift does not count), so they never steal an application shortcut.
Action action(uint32_t keyCode, uint32_t modifiers);

}  // namespace quillmar::SelectorKeys
