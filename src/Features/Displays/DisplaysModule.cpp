#include "Features/Displays/DisplaysModule.h"

#include "Core/FeatureStore.h"
#include "Features/Displays/BluetoothSleepService.h"
#include "Features/Displays/BrightnessKeyHandler.h"
#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/DisplaysService.h"
#include "Features/Displays/DisplaysSettingsPages.h"
#include "Features/Displays/ExtraBrightnessService.h"
#include "Features/KeepAwake/KeepAwakeClosedLid.h"
#include "Features/KeepAwake/KeepAwakeSettingsPage.h"

using namespace Qt::StringLiterals;

namespace quillmar {

const std::vector<FeatureID>& DisplaysModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::displays, FeatureID::extraBrightness,
                                             FeatureID::bluetoothSleep, FeatureID::keepAwake};
    return list;
}

void DisplaysModule::apply(FeatureStore& store) {
    KeepAwakeClosedLid& lid = KeepAwakeClosedLid::shared();
    if (!m_launched) {
        m_launched = true;
        lid.recoverAtLaunch();
        // A promise an earlier run made before it died is kept whatever is switched on now.
        BluetoothSleepService::shared().payBackIfOwed();
    }
    // With keep awake off nothing may hold the lid.
    if (!store.isEnabled(FeatureID::keepAwake)) lid.sessionEnded();
    const bool displaysOn = store.isEnabled(FeatureID::displays);
    DisplaysService::shared().setEnabled(displaysOn);
    BrightnessKeyHandler::shared().setEnabled(displaysOn && DisplayPreferences::shared().keysEnabled.get());
    ExtraBrightnessService& extra = ExtraBrightnessService::shared();
    extra.featureOn = store.isEnabled(FeatureID::extraBrightness);
    extra.update();
    BluetoothSleepService::shared().setEnabled(store.isEnabled(FeatureID::bluetoothSleep));
}

bool DisplaysModule::perform(ShortcutAction) {
    // This area has no global shortcut actions of its own.
    return false;
}

std::vector<ModuleSettingsPage> DisplaysModule::settingsPages() const {
    return {
        ModuleSettingsPage{u"displays"_s,
                           u"Displays"_s,
                           u"sun.max"_s,
                           {FeatureID::displays, FeatureID::extraBrightness},
                           [] { return static_cast<QWidget*>(new DisplaysSettingsView); }},
        ModuleSettingsPage{u"displays.keepAwake"_s,
                           u"Keep awake"_s,
                           u"cup.and.heat.waves"_s,
                           {FeatureID::keepAwake},
                           [] { return static_cast<QWidget*>(new KeepAwakeSettingsPage); }},
        ModuleSettingsPage{u"displays.bluetooth"_s,
                           u"Bluetooth on sleep"_s,
                           u"antenna.radiowaves.left.and.right"_s,
                           {FeatureID::bluetoothSleep},
                           [] { return static_cast<QWidget*>(new BluetoothSleepSettingsView); }},
    };
}

std::vector<PanelAction> DisplaysModule::panelActions() const {
    std::vector<PanelAction> actions;
    ExtraBrightnessService& extra = ExtraBrightnessService::shared();
    if (extra.isSupported()) {
        const bool on = DisplayPreferences::shared().extraBrightnessOn.get();
        actions.push_back(
            {u"displays.extraBrightness"_s, on ? u"Extra brightness off"_s : u"Extra brightness"_s,
             on ? std::optional<QString>(extra.statusText()) : std::nullopt,
             on ? u"sun.max.fill"_s : u"sun.max"_s, FeatureID::extraBrightness, std::nullopt, false, [] {
                 ExtraBrightnessService::shared().setOn(
                     !DisplayPreferences::shared().extraBrightnessOn.get());
             }});
    }
    DisplaysService& service = DisplaysService::shared();
    for (const ManagedDisplay& d : service.displays()) {
        if (d.isBuiltIn || !d.isOff) continue;
        const uint32_t id = d.id;
        actions.push_back({u"displays.on."_s + QString::number(id), u"Turn on "_s + d.name, std::nullopt,
                           u"display"_s, FeatureID::displays, std::nullopt, false,
                           [id] { DisplaysService::shared().turnOn(id); }});
    }
    for (const ManagedDisplay& d : service.displays()) {
        if (!d.isBuiltIn) continue;
        const uint32_t id = d.id;
        if (!d.isOff && service.canTurnOff(id)) {
            actions.push_back({u"displays.off.builtIn"_s, u"Built-in screen off"_s,
                               u"Keep only the external displays"_s, u"laptopcomputer.slash"_s,
                               FeatureID::displays, std::nullopt, true,
                               [id] { DisplaysService::shared().turnOff(id); }});
        } else if (d.isOff) {
            actions.push_back({u"displays.on.builtIn"_s, u"Built-in screen on"_s, std::nullopt,
                               u"laptopcomputer"_s, FeatureID::displays, std::nullopt, false,
                               [id] { DisplaysService::shared().turnOn(id); }});
        }
        break;
    }
    return actions;
}

void DisplaysModule::shutdown() {
    KeepAwakeClosedLid::shared().shutdown();
    ExtraBrightnessService& extra = ExtraBrightnessService::shared();
    extra.featureOn = false;
    extra.update();
    BrightnessKeyHandler::shared().setEnabled(false);
    // Every dim is undone and every display we turned off comes back before the process goes.
    DisplaysService::shared().tearDown();
}

}  // namespace quillmar
