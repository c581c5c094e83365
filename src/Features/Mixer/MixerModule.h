#pragma once

#include "Core/FeatureModule.h"

namespace quillmar {

/// Per-app volume, microphone tools, output switching and the music launch blocker.
class MixerModule : public FeatureModule {
public:
    /// The one instance, created on first use.
    static MixerModule& shared();

    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    void shutdown() override;
};

}  // namespace quillmar
