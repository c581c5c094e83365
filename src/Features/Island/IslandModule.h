#pragma once

#include "Core/FeatureModule.h"

namespace quillmar {

/// The island around the camera notch and the camera mirror.
class IslandModule : public FeatureModule {
public:
    /// The one instance, created on first use.
    static IslandModule& shared();

    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    void shutdown() override;
};

}  // namespace quillmar
