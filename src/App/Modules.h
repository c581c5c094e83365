#pragma once

#include "Core/FeatureID.h"
#include "Core/Shortcut.h"

#include <vector>

namespace quillmar {

class FeatureModule;

/// The registry of feature modules. Its order is the order in which modules are
/// asked everywhere: apply after each change of the enabled set, perform for a
/// shortcut action until one takes it, and shutdown at termination.
namespace Modules {

/// The eleven modules: island, capture, command, mixer, windows, input,
/// displays, monitor, files, apps, tools. Built on first access; the modules
/// live until the process ends.
const std::vector<FeatureModule*>& all();

/// The first module of `all()` that owns `feature`, or null.
FeatureModule* module(FeatureID owning);
/// The first module of `list` that owns `feature`, or null.
FeatureModule* module(const std::vector<FeatureModule*>& list, FeatureID owning);

/// Offers `action` to each module of `all()` in order until one takes it;
/// returns that module, or null when every module declined.
FeatureModule* perform(ShortcutAction action);
/// The same walk over `list`.
FeatureModule* perform(const std::vector<FeatureModule*>& list, ShortcutAction action);

}  // namespace Modules

}  // namespace quillmar
