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
    /// The features that rewrite what the devices send cannot work where the devices
    /// cannot be read: they say why.
    QString unavailableReason(FeatureID feature) const override;
    /// Their pages stay: they say why, keep the testers working and grey the rest.
    bool showsPageWhileUnavailable(FeatureID) const override { return true; }

    /// Schedules one refresh of the input engine on the main queue; further calls
    /// before it runs are merged into it.
    static void setNeedsRefresh();
    static bool refreshScheduled();
};

}  // namespace quillmar
