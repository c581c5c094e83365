#include "Features/Capture/CaptureModule.h"

#include "Core/FeatureStore.h"
#include "Features/Capture/Thumbnail/CaptureNeighbours.h"

namespace quillmar {

const std::vector<FeatureID>& CaptureModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::screenshot, FeatureID::screenRecording,
                                             FeatureID::mediaTools};
    return list;
}

void CaptureModule::apply(FeatureStore& store) {
    CaptureNeighbours::install();
    CaptureNeighbours::screenshotSwitched(store.isEnabled(FeatureID::screenshot));
}

bool CaptureModule::perform(ShortcutAction) {
    // No action is taken until this area's services exist; the container's own
    // handling stays in charge meanwhile.
    return false;
}

std::vector<ModuleSettingsPage> CaptureModule::settingsPages() const { return {}; }

void CaptureModule::shutdown() { CaptureNeighbours::shutdown(); }

}  // namespace quillmar
