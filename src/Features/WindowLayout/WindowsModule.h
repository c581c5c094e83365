#pragma once

#include "Core/FeatureModule.h"

namespace quillmar {

/// The window switcher, Dock extras, snapping, Space order and quit and close protection.
class WindowsModule : public FeatureModule {
public:
    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    void shutdown() override;
};

}  // namespace quillmar
