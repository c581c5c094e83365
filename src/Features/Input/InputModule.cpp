#include "Features/Input/InputModule.h"

namespace quillmar {

const std::vector<FeatureID>& InputModule::features() const {
    static const std::vector<FeatureID> list{
        FeatureID::smoothScroll,   FeatureID::linearScroll,        FeatureID::mouseScroll,
        FeatureID::sidewaysScroll, FeatureID::pointerAcceleration, FeatureID::focusFollowsMouse,
        FeatureID::sideButtons,    FeatureID::mouseButtons,        FeatureID::middleClick,
        FeatureID::clickFilter,    FeatureID::keyDebounce,         FeatureID::superKey};
    return list;
}

void InputModule::apply(FeatureStore&) {}

bool InputModule::perform(ShortcutAction) {
    // This area has no global shortcut actions of its own.
    return false;
}

std::vector<ModuleSettingsPage> InputModule::settingsPages() const { return {}; }

void InputModule::shutdown() {}

}  // namespace quillmar
