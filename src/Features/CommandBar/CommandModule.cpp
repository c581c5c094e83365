#include "Features/CommandBar/CommandModule.h"

namespace quillmar {

const std::vector<FeatureID>& CommandModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::commandBar, FeatureID::quickPanel,
                                             FeatureID::radialMenu};
    return list;
}

void CommandModule::apply(FeatureStore&) {}

bool CommandModule::perform(ShortcutAction) {
    // No action is taken until this area's services exist; the container's own
    // handling stays in charge meanwhile.
    return false;
}

std::vector<ModuleSettingsPage> CommandModule::settingsPages() const { return {}; }

void CommandModule::shutdown() {}

}  // namespace quillmar
