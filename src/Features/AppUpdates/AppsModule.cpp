#include "Features/AppUpdates/AppsModule.h"

namespace quillmar {

AppsModule& AppsModule::shared() {
    static AppsModule module;
    return module;
}

const std::vector<FeatureID>& AppsModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::appUpdates, FeatureID::messagingDownloads,
                                             FeatureID::cleaner,    FeatureID::uninstaller,
                                             FeatureID::homebrew,   FeatureID::ports};
    return list;
}

void AppsModule::apply(FeatureStore&) {}

bool AppsModule::perform(ShortcutAction) {
    // This area has no global shortcut actions of its own.
    return false;
}

std::vector<ModuleSettingsPage> AppsModule::settingsPages() const { return {}; }

void AppsModule::shutdown() {}

}  // namespace quillmar
