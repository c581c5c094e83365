#pragma once

#include "Core/FeatureModule.h"

#include <QPointer>

namespace quillmar {

class AgentUsage;

/// The scratchpad, cleaning mode and coding-agent usage, and the settings backup page.
class ToolsModule : public FeatureModule {
public:
    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    std::vector<PanelAction> panelActions() const override;
    void shutdown() override;

    /// The panel's "AI agents" action; its subtitle reads today's usage.
    static PanelAction agentsPanelAction();
    static QString agentsSubtitle(const AgentUsage& usage);

private:
    QPointer<FeatureStore> m_store;  // guarded: the store it was applied with may go first
};

}  // namespace quillmar
