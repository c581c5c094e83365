#pragma once

#include "Base/Shortcut.h"
#include "Core/FeatureID.h"

#include <optional>

namespace quillmar {

/// The feature that gates the action; none for actions that are always available.
std::optional<FeatureID> feature(ShortcutAction action);

}  // namespace quillmar
