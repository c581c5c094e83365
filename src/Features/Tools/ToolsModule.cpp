#include "Features/Tools/ToolsModule.h"

#include "Core/FeatureStore.h"
#include "Features/Tools/Backup/BackupSettingsPage.h"
#include "Features/Tools/Cleaning/CleaningMode.h"
#include "Features/Tools/ToolsSettings.h"
#include "Features/Tools/ToolsSettingsPages.h"

using namespace Qt::StringLiterals;

namespace quillmar {

const std::vector<FeatureID>& ToolsModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::scratchpad, FeatureID::cleaningMode,
                                             FeatureID::aiAgents};
    return list;
}

void ToolsModule::apply(FeatureStore& store) {
    m_store = &store;
    CleaningMode& cleaning = CleaningMode::shared();
    cleaning.featureEnabled = [&store] { return store.isEnabled(FeatureID::cleaningMode); };
    if (!store.isEnabled(FeatureID::cleaningMode) && cleaning.phase() != CleaningMode::Phase::off)
        cleaning.end(CleaningMode::EndReason::featureOff);
    // One handler, replaced on every pass; the quick note and the agent service
    // read their settings when they are built.
    ToolsSettings::shared().onChange = [] {};
}

bool ToolsModule::perform(ShortcutAction action) {
    if (action != ShortcutAction::cleaningMode) return false;
    if (!m_store || !m_store->isEnabled(FeatureID::cleaningMode)) return true;
    CleaningMode& cleaning = CleaningMode::shared();
    if (cleaning.phase() != CleaningMode::Phase::off)
        cleaning.end(CleaningMode::EndReason::unlocked);
    else
        cleaning.start();
    return true;
}

std::vector<ModuleSettingsPage> ToolsModule::settingsPages() const {
    return {
        {u"tools.cleaning"_s,
         u"Cleaning mode"_s,
         u"bubbles.and.sparkles"_s,
         {FeatureID::cleaningMode},
         [] { return static_cast<QWidget*>(new CleaningSettingsPage); }},
        {u"tools.agents"_s,
         u"AI agents"_s,
         u"sparkle"_s,
         {FeatureID::aiAgents},
         [] { return static_cast<QWidget*>(new AgentsSettingsPage); }},
        {u"tools.backup"_s,
         u"Backup"_s,
         u"externaldrive.badge.timemachine"_s,
         {},
         [] { return static_cast<QWidget*>(new BackupSettingsPage); }},
    };
}

std::vector<PanelAction> ToolsModule::panelActions() const {
    PanelAction cleaning;
    cleaning.id = u"tools.cleaning"_s;
    cleaning.title = u"Cleaning mode"_s;
    cleaning.subtitle = u"Lock the keyboard to wipe it"_s;
    cleaning.symbol = u"bubbles.and.sparkles"_s;
    cleaning.feature = FeatureID::cleaningMode;
    cleaning.shortcut = ShortcutAction::cleaningMode;
    cleaning.closesPanel = true;
    cleaning.perform = [] { CleaningMode::shared().start(); };
    return {cleaning};
}

void ToolsModule::shutdown() {
    CleaningMode& cleaning = CleaningMode::shared();
    if (cleaning.phase() != CleaningMode::Phase::off) cleaning.end(CleaningMode::EndReason::quit);
}

}  // namespace quillmar
