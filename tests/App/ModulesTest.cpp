#include "App/Modules.h"
#include "Core/FeatureModule.h"
#include "Core/FeatureStore.h"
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
#include "support/QuillmarTest.h"

#include <map>
#include <typeinfo>

using namespace quillmar;

namespace {

// A module that takes the actions it is given and records what it was offered.
class OwningModule : public FeatureModule {
public:
    OwningModule(std::vector<FeatureID> features, std::vector<ShortcutAction> takes)
        : m_features(std::move(features)), m_takes(std::move(takes)) {}
    const std::vector<FeatureID>& features() const override { return m_features; }
    void apply(FeatureStore&) override {}
    bool perform(ShortcutAction action) override {
        offered.push_back(action);
        return std::find(m_takes.begin(), m_takes.end(), action) != m_takes.end();
    }
    std::vector<ModuleSettingsPage> settingsPages() const override { return {}; }
    void shutdown() override {}

    std::vector<ShortcutAction> offered;

private:
    std::vector<FeatureID> m_features;
    std::vector<ShortcutAction> m_takes;
};

}  // namespace

TEST(ModulesTest, RegistryHoldsTheElevenModulesInOrderWithTheirFeatures) {
    const auto& all = Modules::all();
    ASSERT_EQ(all.size(), 11u);
    const std::vector<const std::type_info*> order{
        &typeid(IslandModule),  &typeid(CaptureModule), &typeid(CommandModule),  &typeid(MixerModule),
        &typeid(WindowsModule), &typeid(InputModule),   &typeid(DisplaysModule), &typeid(MonitorModule),
        &typeid(FilesModule),   &typeid(AppsModule),    &typeid(ToolsModule),
    };
    for (size_t i = 0; i < all.size(); ++i) {
        const FeatureModule& module = *all[i];
        EXPECT_EQ(typeid(module), *order[i]) << i;
    }

    // The five shared instances are the ones the list holds.
    EXPECT_EQ(all[0], &IslandModule::shared());
    EXPECT_EQ(all[3], &MixerModule::shared());
    EXPECT_EQ(all[7], &MonitorModule::shared());
    EXPECT_EQ(all[8], &FilesModule::shared());
    EXPECT_EQ(all[9], &AppsModule::shared());
    // Built once: a second access gives the same modules.
    EXPECT_EQ(&Modules::all(), &all);

    EXPECT_EQ(all[1]->features(), (std::vector<FeatureID>{FeatureID::screenshot, FeatureID::screenRecording,
                                                          FeatureID::mediaTools}));
    EXPECT_EQ(all[6]->features(), (std::vector<FeatureID>{FeatureID::displays, FeatureID::extraBrightness,
                                                          FeatureID::bluetoothSleep, FeatureID::keepAwake}));

    // No feature has two owners; exactly seven belong to none.
    std::map<FeatureID, int> owners;
    for (FeatureModule* m : all)
        for (FeatureID id : m->features()) ++owners[id];
    for (const auto& [id, count] : owners) EXPECT_EQ(count, 1) << rawValue(id).toStdString();
    std::vector<FeatureID> unowned;
    for (FeatureID id : FeatureCatalog::allFeatures())
        if (!owners.contains(id)) unowned.push_back(id);
    EXPECT_EQ(unowned, (std::vector<FeatureID>{FeatureID::quickToggles, FeatureID::sound, FeatureID::timer,
                                               FeatureID::windowLayout, FeatureID::quitApps,
                                               FeatureID::colorPicker, FeatureID::textGrab}));
}

TEST(ModulesTest, ModuleOwningFindsTheOwner) {
    EXPECT_EQ(FeatureModules::module(FeatureID::windowLayout), nullptr);
    EXPECT_NE(dynamic_cast<DisplaysModule*>(FeatureModules::module(FeatureID::keepAwake)), nullptr);
    EXPECT_EQ(FeatureModules::module(FeatureID::clipboard), &FilesModule::shared());
    EXPECT_EQ(FeatureModules::module(FeatureID::quitProtection), Modules::all()[4]);
    EXPECT_EQ(FeatureModules::module(FeatureID::aiAgents), Modules::all()[10]);

    // With an overlapping list the first module in order wins.
    OwningModule first({FeatureID::timer}, {});
    OwningModule second({FeatureID::sound, FeatureID::timer}, {});
    EXPECT_EQ(FeatureModules::module({&first, &second}, FeatureID::timer), &first);
    EXPECT_EQ(FeatureModules::module({&first, &second}, FeatureID::sound), &second);
}

TEST(ModulesTest, ActionTakenByAnEarlierModuleIsNeverOfferedToALaterOne) {
    OwningModule island({}, {ShortcutAction::cameraPreview});
    OwningModule capture({}, {ShortcutAction::cameraPreview, ShortcutAction::captureScreen});
    const std::vector<FeatureModule*> list{&island, &capture};

    EXPECT_EQ(FeatureModules::perform(list, ShortcutAction::cameraPreview), &island);
    EXPECT_TRUE(capture.offered.empty());

    EXPECT_EQ(FeatureModules::perform(list, ShortcutAction::captureScreen), &capture);
    // Nobody takes it: every module was asked, in order, and the caller handles it.
    EXPECT_EQ(FeatureModules::perform(list, ShortcutAction::togglePanel), nullptr);
    EXPECT_EQ(island.offered,
              (std::vector<ShortcutAction>{ShortcutAction::cameraPreview, ShortcutAction::captureScreen,
                                           ShortcutAction::togglePanel}));
    EXPECT_EQ(capture.offered,
              (std::vector<ShortcutAction>{ShortcutAction::captureScreen, ShortcutAction::togglePanel}));
}

TEST(ModulesTest, ModulesWithoutShortcutsOrPanelActionsDeclineEverything) {
    const auto& all = Modules::all();
    // Windows, input, displays, monitor and apps never take a shortcut action.
    for (size_t index : {4u, 5u, 6u, 7u, 9u})
        for (ShortcutAction action : ShortcutActions::all())
            EXPECT_FALSE(all[index]->perform(action)) << index << " " << rawValue(action).toStdString();
    EXPECT_TRUE(all[5]->panelActions().empty());
}
