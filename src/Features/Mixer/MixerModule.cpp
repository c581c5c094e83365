#include "Features/Mixer/MixerModule.h"

namespace quillmar {

MixerModule& MixerModule::shared() {
    static MixerModule module;
    return module;
}

const std::vector<FeatureID>& MixerModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::volumeMixer, FeatureID::micTools,
                                             FeatureID::outputSwitching, FeatureID::musicBlocker};
    return list;
}

void MixerModule::apply(FeatureStore&) {}

bool MixerModule::perform(ShortcutAction) {
    // No action is taken until this area's services exist; the container's own
    // handling stays in charge meanwhile.
    return false;
}

std::vector<ModuleSettingsPage> MixerModule::settingsPages() const { return {}; }

void MixerModule::shutdown() {}

}  // namespace quillmar
