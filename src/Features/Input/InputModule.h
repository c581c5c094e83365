#pragma once

#include "Core/FeatureModule.h"

namespace quillmar {

/// The feature module of the twelve input features: it forwards `apply` and `shutdown`
/// to the input coordinator and contributes the four input settings pages.
class InputModule : public FeatureModule {
public:
    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    void shutdown() override;

    /// Schedules one refresh of the input engine on the main queue; further calls
    /// before it runs are merged into it.
    static void setNeedsRefresh();
    static bool refreshScheduled();
};

}  // namespace quillmar
