#pragma once

#include "Core/FeatureModule.h"

namespace quillmar {

/// The command bar, the quick panel and the radial menu.
class CommandModule : public FeatureModule {
public:
    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    void shutdown() override;
};

}  // namespace quillmar
