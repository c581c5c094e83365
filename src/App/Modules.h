#pragma once

#include <vector>

namespace quillmar {

class FeatureModule;

/// The composition root: the list of every feature module.
namespace Modules {

/// The eleven modules: island, capture, command, mixer, windows, input,
/// displays, monitor, files, apps, tools. Built on first access; the modules
/// live until the process ends.
const std::vector<FeatureModule*>& all();
/// Makes `all()` the process's module list (`FeatureModules::all()`).
void install();

}  // namespace Modules

}  // namespace quillmar
