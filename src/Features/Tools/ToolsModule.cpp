#include "Features/Tools/ToolsModule.h"

#include "Core/FeatureStore.h"
#include "Features/Scratchpad/QuickNote.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Features/Tools/ScratchpadSettingsView.h"
#include "Features/Tools/Agents/AgentSettingsView.h"
#include "Features/Tools/Agents/AgentUsage.h"
#include "Features/Tools/Agents/AgentWindow.h"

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
}

bool ToolsModule::perform(ShortcutAction) {
    // No action is taken until this area's services exist; the container's own
    // handling stays in charge meanwhile.
    return false;
}

std::vector<ModuleSettingsPage> ToolsModule::settingsPages() const {
    return {ModuleSettingsPage{QStringLiteral("tools.scratchpad"),
                               QStringLiteral("Scratchpad"),
                               QStringLiteral("note.text"),
                               {FeatureID::scratchpad},
                               [] { return static_cast<QWidget*>(new ScratchpadSettingsView); }},
            ModuleSettingsPage{
                QStringLiteral("tools.agents"),
                QStringLiteral("AI agents"),
                QStringLiteral("sparkle"),
                {FeatureID::aiAgents},
                [] { return static_cast<QWidget*>(new AgentSettingsView(AgentUsage::shared())); }}};
}

std::vector<PanelAction> ToolsModule::panelActions() const {
    return {PanelAction{QStringLiteral("tools.quickNote"), QStringLiteral("Quick note"),
                        QStringLiteral("A note that stays on top"), QStringLiteral("macwindow.on.rectangle"),
                        FeatureID::scratchpad, std::nullopt, true,
                        [] { QuickNoteController::shared().show(); }}};
}

void ToolsModule::shutdown() {
    if (ScratchpadStore* store = QuickNoteController::shared().store()) store->flush();
    // The archive is written before the process goes, so a restart reads only
    // what the logs gained meanwhile.
    if (AgentUsage::shared().isRunning()) AgentUsage::shared().engine().flush();
}

}  // namespace quillmar
