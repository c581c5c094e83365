#pragma once

#include "Core/FeatureModule.h"

namespace quillmar {

/// Mouse and keyboard rewriting.
class InputModule : public FeatureModule {
public:
    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    void shutdown() override;
};

}  // namespace quillmar
