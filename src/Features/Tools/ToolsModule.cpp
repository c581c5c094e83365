#include "Features/Tools/ToolsModule.h"

namespace quillmar {

const std::vector<FeatureID>& ToolsModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::scratchpad, FeatureID::cleaningMode,
                                             FeatureID::aiAgents};
    return list;
}

void ToolsModule::apply(FeatureStore&) {}

bool ToolsModule::perform(ShortcutAction) {
    // No action is taken until this area's services exist; the container's own
    // handling stays in charge meanwhile.
    return false;
}

std::vector<ModuleSettingsPage> ToolsModule::settingsPages() const { return {}; }

void ToolsModule::shutdown() {}

}  // namespace quillmar
