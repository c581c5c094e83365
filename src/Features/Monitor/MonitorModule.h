#pragma once

#include "Core/FeatureModule.h"

#include <memory>

namespace quillmar {

class SpeedTest;
class MonitorExtras;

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
    /// The extras sampler, created on first use.
    MonitorExtras& extras();
    /// Gives the extras sampler the monitor's sampling period.
    void applySamplingInterval();

private:
    std::unique_ptr<MonitorExtras> m_extras;
};

}  // namespace quillmar
