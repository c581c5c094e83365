#include "Features/Displays/DisplaysModule.h"

namespace quillmar {

const std::vector<FeatureID>& DisplaysModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::displays, FeatureID::extraBrightness,
                                             FeatureID::bluetoothSleep, FeatureID::keepAwake};
    return list;
}

void DisplaysModule::apply(FeatureStore&) {}

bool DisplaysModule::perform(ShortcutAction) {
    // This area has no global shortcut actions of its own.
    return false;
}

std::vector<ModuleSettingsPage> DisplaysModule::settingsPages() const { return {}; }

void DisplaysModule::shutdown() {}

}  // namespace quillmar
