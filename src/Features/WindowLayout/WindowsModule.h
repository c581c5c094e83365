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
    void shutdown() override;

    /// The container's quit protection, which `apply` switches.
    void setQuitProtection(QuitProtection* protection) { m_quitProtection = protection; }

private:
    QuitProtection* m_quitProtection = nullptr;
};

}  // namespace quillmar
