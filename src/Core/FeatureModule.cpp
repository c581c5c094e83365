#include "Core/FeatureModule.h"

#include <algorithm>

namespace quillmar::FeatureModules {

namespace {
Provider& provider() {
    static Provider p = nullptr;
    return p;
}
}  // namespace

void install(Provider p) { provider() = p; }

const std::vector<FeatureModule*>& all() {
    static const std::vector<FeatureModule*> none;
    return provider() ? provider()() : none;
}

FeatureModule* module(FeatureID owning) { return module(all(), owning); }

FeatureModule* module(const std::vector<FeatureModule*>& list, FeatureID owning) {
    for (FeatureModule* candidate : list) {
        const auto& owned = candidate->features();
        if (std::find(owned.begin(), owned.end(), owning) != owned.end()) return candidate;
    }
    return nullptr;
}

FeatureModule* perform(ShortcutAction action) { return perform(all(), action); }

FeatureModule* perform(const std::vector<FeatureModule*>& list, ShortcutAction action) {
    for (FeatureModule* candidate : list)
        if (candidate->perform(action)) return candidate;
    return nullptr;
}

}  // namespace quillmar::FeatureModules
