#include "Features/Displays/DisplaysModule.h"

#include "Core/FeatureStore.h"
#include "Features/Displays/DisplaysService.h"
#include "Features/Displays/ExtraBrightnessService.h"

namespace quillmar {

const std::vector<FeatureID>& DisplaysModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::displays, FeatureID::extraBrightness,
                                             FeatureID::bluetoothSleep, FeatureID::keepAwake};
    return list;
}

void DisplaysModule::apply(FeatureStore& store) {
    m_launched = true;
    DisplaysService::shared().setEnabled(store.isEnabled(FeatureID::displays));
    ExtraBrightnessService& extra = ExtraBrightnessService::shared();
    extra.featureOn = store.isEnabled(FeatureID::extraBrightness);
    extra.update();
}

bool DisplaysModule::perform(ShortcutAction) {
    // This area has no global shortcut actions of its own.
    return false;
}

std::vector<ModuleSettingsPage> DisplaysModule::settingsPages() const { return {}; }

void DisplaysModule::shutdown() {
    ExtraBrightnessService& extra = ExtraBrightnessService::shared();
    extra.featureOn = false;
    extra.update();
    // Every dim is undone before the process goes; the service itself stays switched as it was.
    DisplaysService::shared().tearDown();
}

}  // namespace quillmar
