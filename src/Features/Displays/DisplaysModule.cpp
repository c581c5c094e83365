#include "Features/Displays/DisplaysModule.h"

#include "Core/FeatureStore.h"
#include "Features/Displays/DisplaysService.h"
#include "Features/Displays/ExtraBrightnessService.h"
#include "Features/KeepAwake/KeepAwakeClosedLid.h"
#include "Features/KeepAwake/KeepAwakeSettingsPage.h"

namespace quillmar {

const std::vector<FeatureID>& DisplaysModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::displays, FeatureID::extraBrightness,
                                             FeatureID::bluetoothSleep, FeatureID::keepAwake};
    return list;
}

void DisplaysModule::apply(FeatureStore& store) {
    KeepAwakeClosedLid& lid = KeepAwakeClosedLid::shared();
    if (!m_launched) lid.recoverAtLaunch();
    // With keep awake off nothing may hold the lid.
    if (!store.isEnabled(FeatureID::keepAwake)) lid.sessionEnded();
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

std::vector<ModuleSettingsPage> DisplaysModule::settingsPages() const {
    return {ModuleSettingsPage{QStringLiteral("displays.keepAwake"),
                               QStringLiteral("Keep awake"),
                               QStringLiteral("cup.and.heat.waves"),
                               {FeatureID::keepAwake},
                               [] { return static_cast<QWidget*>(new KeepAwakeSettingsPage); }}};
}

void DisplaysModule::shutdown() {
    KeepAwakeClosedLid::shared().shutdown();
    ExtraBrightnessService& extra = ExtraBrightnessService::shared();
    extra.featureOn = false;
    extra.update();
    // Every dim is undone before the process goes; the service itself stays switched as it was.
    DisplaysService::shared().tearDown();
}

}  // namespace quillmar
