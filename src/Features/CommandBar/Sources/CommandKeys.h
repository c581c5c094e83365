#pragma once

#include "Base/Shortcut.h"

namespace quillmar {

/// Presses key combinations in the front application on the user's behalf.
namespace CommandKeys {
/// Posts the combination once every modifier the user holds is released, marked as
/// this program's own input; says so in the HUD where keys cannot be posted.
void post(const Shortcut& keys);
/// The event flags (Platform::EventFlags) of stored modifier masks.
uint64_t eventFlags(uint32_t modifiers);
}  // namespace CommandKeys

}  // namespace quillmar
