#include "Features/WindowLayout/WindowsModule.h"

namespace quillmar {

const std::vector<FeatureID>& WindowsModule::features() const {
    static const std::vector<FeatureID> list{
        FeatureID::appSwitcher,    FeatureID::dockPreview,     FeatureID::dockClicks,
        FeatureID::maximizeButton, FeatureID::dragSnap,        FeatureID::fixedSpaces,
        FeatureID::quitOnClose,    FeatureID::closeProtection, FeatureID::quitProtection};
    return list;
}

void WindowsModule::apply(FeatureStore&) {}

bool WindowsModule::perform(ShortcutAction) {
    // This area has no global shortcut actions of its own.
    return false;
}

std::vector<ModuleSettingsPage> WindowsModule::settingsPages() const { return {}; }

void WindowsModule::shutdown() {}

}  // namespace quillmar
