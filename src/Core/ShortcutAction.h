#pragma once

#include "Base/Shortcut.h"
#include "Core/FeatureID.h"

#include <optional>

namespace quillmar {

/// The feature that gates the action; none for actions that are always available.
std::optional<FeatureID> feature(ShortcutAction action);

/// What an action does with the keyboard: keys typed straight after its hot key belong to
/// the window it opens, or after the text it delivers, so its press holds the keyboard until
/// then. Actions that do neither leave the keyboard alone.
enum class KeyboardUse { none, opensKeyWindow, deliversText };
KeyboardUse keyboardUse(ShortcutAction action);

}  // namespace quillmar
