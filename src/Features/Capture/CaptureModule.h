#pragma once

#include "Core/FeatureModule.h"

namespace quillmar {

/// Screenshots, screen recording and the media tools.
class CaptureModule : public FeatureModule {
public:
    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    void shutdown() override;
};

}  // namespace quillmar
