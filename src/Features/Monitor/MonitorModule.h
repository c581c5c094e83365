#pragma once

#include "Core/FeatureModule.h"

namespace quillmar {

class SpeedTest;

/// The system monitor, fan control and the speed test.
class MonitorModule : public FeatureModule {
public:
    /// The one instance, created on first use.
    static MonitorModule& shared();

    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    void shutdown() override;

    /// The one speed-test controller, created on first use.
    SpeedTest& speedTest();
};

}  // namespace quillmar
