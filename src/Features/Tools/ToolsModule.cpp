#include "Features/Tools/ToolsModule.h"

#include "Core/FeatureStore.h"
#include "Features/Scratchpad/QuickNote.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Features/Tools/Agents/AgentSettingsView.h"
#include "Features/Tools/Agents/AgentUsage.h"
#include "Features/Tools/Agents/AgentWindow.h"
#include "Features/Tools/Backup/BackupSettingsPage.h"
#include "Features/Tools/Cleaning/CleaningMode.h"
#include "Features/Tools/ScratchpadSettingsView.h"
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
    if (!store.isEnabled(FeatureID::scratchpad)) QuickNoteController::shared().close();
    const bool agents = store.isEnabled(FeatureID::aiAgents);
    AgentUsage::shared().setEnabled(agents);
    if (!agents) AgentWindowController::shared().close();
    m_store = &store;
    CleaningMode& cleaning = CleaningMode::shared();
    cleaning.featureEnabled = [&store] { return store.isEnabled(FeatureID::cleaningMode); };
    if (!store.isEnabled(FeatureID::cleaningMode) && cleaning.phase() != CleaningMode::Phase::off)
        cleaning.end(CleaningMode::EndReason::featureOff);
    // One handler, replaced on every pass; the quick note reads its settings
    // when it is built, the agent service follows every change.
    ToolsSettings::shared().onChange = [] { AgentUsage::shared().settingsChanged(); };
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
        ModuleSettingsPage{u"tools.scratchpad"_s,
                           u"Scratchpad"_s,
                           u"note.text"_s,
                           {FeatureID::scratchpad},
                           [] { return static_cast<QWidget*>(new ScratchpadSettingsView); }},
        ModuleSettingsPage{u"tools.cleaning"_s,
                           u"Cleaning mode"_s,
                           u"bubbles.and.sparkles"_s,
                           {FeatureID::cleaningMode},
                           [] { return static_cast<QWidget*>(new CleaningSettingsPage); }},
        ModuleSettingsPage{u"tools.agents"_s,
                           u"AI agents"_s,
                           u"sparkle"_s,
                           {FeatureID::aiAgents},
                           [] { return static_cast<QWidget*>(new AgentSettingsView(AgentUsage::shared())); }},
        ModuleSettingsPage{u"tools.backup"_s,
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
    return {PanelAction{u"tools.quickNote"_s, u"Quick note"_s, u"A note that stays on top"_s,
                        u"macwindow.on.rectangle"_s, FeatureID::scratchpad, std::nullopt, true,
                        [] { QuickNoteController::shared().show(); }},
            cleaning, agentsPanelAction()};
}

PanelAction ToolsModule::agentsPanelAction() {
    PanelAction agents;
    agents.id = u"tools.agents"_s;
    agents.title = u"AI agents"_s;
    agents.subtitle = agentsSubtitle(AgentUsage::shared());
    agents.symbol = u"sparkle"_s;
    agents.feature = FeatureID::aiAgents;
    agents.closesPanel = true;
    agents.perform = [] { AgentWindowController::shared().show(); };
    return agents;
}

QString ToolsModule::agentsSubtitle(const AgentUsage& usage) {
    // Requests decide, not tokens: a day of only cached turns still counts as use.
    const UsageTotals today = usage.totals(AgentPeriod::today, std::nullopt);
    if (today.requests < 1) return u"Limits and live work"_s;
    return AgentFormat::tokens(today.tokens.total()) + u" tokens today"_s;
}

void ToolsModule::shutdown() {
    if (ScratchpadStore* store = QuickNoteController::shared().store()) store->flush();
    // The archive is written before the process goes, so a restart reads only
    // what the logs gained meanwhile.
    if (AgentUsage::shared().isRunning()) AgentUsage::shared().engine().flush();
    CleaningMode& cleaning = CleaningMode::shared();
    if (cleaning.phase() != CleaningMode::Phase::off) cleaning.end(CleaningMode::EndReason::quit);
}

}  // namespace quillmar
