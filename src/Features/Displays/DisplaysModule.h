#pragma once

#include "Core/FeatureModule.h"

namespace quillmar {

/// Display brightness, extra brightness, Bluetooth on sleep and keep awake.
class DisplaysModule : public FeatureModule {
public:
    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    std::vector<PanelAction> panelActions() const override;
    void shutdown() override;

    /// Whether `apply` ran at least once.
    bool launched() const { return m_launched; }

private:
    bool m_launched = false;
};

}  // namespace quillmar
