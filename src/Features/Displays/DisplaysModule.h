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
    void shutdown() override;
};

}  // namespace quillmar
