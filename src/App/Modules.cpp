#include "App/Modules.h"

#include "Core/FeatureModule.h"
#include "Features/AppUpdates/AppsModule.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/Capture/CaptureModule.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/ColorPicker/ColorPickerSettings.h"
#include "Features/CommandBar/CommandModule.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/DisplaysModule.h"
#include "Features/Files/FilesModule.h"
#include "Features/Input/InputModule.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Island/IslandModule.h"
#include "Features/Island/IslandSettings.h"
#include "Features/KeepAwake/KeepAwakePreferences.h"
#include "Features/Mixer/MixerModule.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/QuitApps/GuardConfig.h"
#include "Features/Tools/Backup/SettingsBackupActions.h"
#include "Features/Tools/ToolsModule.h"
#include "Features/Tools/ToolsSettings.h"
#include "Features/WindowLayout/LayoutGlyph.h"
#include "Features/WindowLayout/WindowManager.h"
#include "Features/WindowLayout/WindowsModule.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Settings/SettingsEnvironment.h"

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

void install() {
    FeatureModules::install(&all);
    // What the settings window shows of areas it does not include itself.
    auto& lent = SettingsContributions::shared();
    lent.featureContent[FeatureID::colorPicker] = [] {
        return static_cast<QWidget*>(new ColorPickerSettings);
    };
    lent.shortcutGlyph = [](ShortcutAction action, QWidget* parent) -> QWidget* {
        const auto layoutKind = WindowManager::layoutFromRaw(rawValue(action));
        if (!layoutKind) return nullptr;
        auto* glyph = new LayoutGlyph(*layoutKind, QSizeF(20, 13), false, parent);
        glyph->setObjectName(QStringLiteral("layoutGlyph"));
        return glyph;
    };
    lent.relaunch = [] { return SettingsBackupActions::relaunch(); };
    lent.knowEverySetting = [] {
        CaptureSettings::shared();
        CommandPreferences::shared();
        AppsPreferences::shared();
        WindowsPreferences::shared();
        ProtectionSettings::shared();
        MonitorPreferences::shared();
        IslandSettings::shared();
        MirrorSettings::shared();
        ToolsSettings::shared();
        KeepAwakePreferences::shared();
        InputPreferences::shared();
        DisplayPreferences::shared();
    };
}

}  // namespace quillmar::Modules
