#pragma once

#include "Core/FeatureModule.h"

namespace quillmar {

/// App updates and the maintenance tools.
class AppsModule : public FeatureModule {
public:
    /// The one instance, created on first use.
    static AppsModule& shared();

    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    void shutdown() override;
};

}  // namespace quillmar
