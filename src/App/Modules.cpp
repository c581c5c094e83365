#include "Core/Modules.h"

#include "Core/FeatureModule.h"
#include "Features/AppUpdates/AppsModule.h"
#include "Features/Capture/CaptureModule.h"
#include "Features/CommandBar/CommandModule.h"
#include "Features/Displays/DisplaysModule.h"
#include "Features/Files/FilesModule.h"
#include "Features/Input/InputModule.h"
#include "Features/Island/IslandModule.h"
#include "Features/Mixer/MixerModule.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Tools/ToolsModule.h"
#include "Features/WindowLayout/WindowsModule.h"

#include <algorithm>
#include <memory>

namespace quillmar::Modules {

const std::vector<FeatureModule*>& all() {
    // The modules without a shared instance belong to the list.
    static CaptureModule capture;
    static CommandModule command;
    static WindowsModule windows;
    static InputModule input;
    static DisplaysModule displays;
    static ToolsModule tools;
    static const std::vector<FeatureModule*> list{
        &IslandModule::shared(),
        &capture,
        &command,
        &MixerModule::shared(),
        &windows,
        &input,
        &displays,
        &MonitorModule::shared(),
        &FilesModule::shared(),
        &AppsModule::shared(),
        &tools,
    };
    return list;
}

FeatureModule* module(FeatureID owning) { return module(all(), owning); }

FeatureModule* module(const std::vector<FeatureModule*>& list, FeatureID owning) {
    for (FeatureModule* candidate : list) {
        const auto& owned = candidate->features();
        if (std::find(owned.begin(), owned.end(), owning) != owned.end()) return candidate;
    }
    return nullptr;
}

FeatureModule* perform(ShortcutAction action) { return perform(all(), action); }

FeatureModule* perform(const std::vector<FeatureModule*>& list, ShortcutAction action) {
    for (FeatureModule* candidate : list)
        if (candidate->perform(action)) return candidate;
    return nullptr;
}

}  // namespace quillmar::Modules
