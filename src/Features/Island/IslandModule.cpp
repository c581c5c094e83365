#include "Features/Island/IslandModule.h"

#include "Features/Island/IslandHub.h"

namespace quillmar {

IslandModule& IslandModule::shared() {
    static IslandModule module;
    return module;
}

const std::vector<FeatureID>& IslandModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::island, FeatureID::cameraPreview};
    return list;
}

void IslandModule::apply(FeatureStore&) {}

bool IslandModule::perform(ShortcutAction) {
    // No action is taken until this area's services exist; the container's own
    // handling stays in charge meanwhile.
    return false;
}

std::vector<ModuleSettingsPage> IslandModule::settingsPages() const { return {}; }

void IslandModule::shutdown() {}

void IslandModule::setScreenRecording(std::optional<QDateTime> startedAt, std::function<void()> stop) {
    if (startedAt)
        IslandHub::shared().setRecording(IslandRecording{*startedAt, std::move(stop)});
    else
        IslandHub::shared().setRecording(std::nullopt);
}

}  // namespace quillmar
