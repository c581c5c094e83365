#pragma once

#include "Core/FeatureModule.h"

namespace quillmar {

class QuitProtection;

/// The window switcher, Dock extras, snapping, Space order and quit and close protection.
class WindowsModule : public FeatureModule {
public:
    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    std::vector<PanelAction> panelActions() const override;
    QString unavailableReason(FeatureID feature) const override;
    void shutdown() override;

    /// The container's quit protection, which `apply` switches.
    /// Joins quit protection and the switcher: the switcher's own quit and close keys are
    /// guarded alike, and a switcher session sets the guards aside.
    void setQuitProtection(QuitProtection* protection);

private:
    QuitProtection* m_quitProtection = nullptr;
};

}  // namespace quillmar
