#pragma once

#include "Core/FeatureModule.h"

#include <vector>

namespace quillmar::test {

/// A module that offers the panel actions it is given and nothing else.
class ActionsModule : public FeatureModule {
public:
    explicit ActionsModule(std::vector<PanelAction> actions) : m_actions(std::move(actions)) {}
    const std::vector<FeatureID>& features() const override { return m_features; }
    void apply(FeatureStore&) override {}
    bool perform(ShortcutAction) override { return false; }
    std::vector<ModuleSettingsPage> settingsPages() const override { return {}; }
    std::vector<PanelAction> panelActions() const override { return m_actions; }
    void shutdown() override {}

private:
    std::vector<FeatureID> m_features;
    std::vector<PanelAction> m_actions;
};

}  // namespace quillmar::test
