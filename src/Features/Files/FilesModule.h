#pragma once

#include "Core/FeatureModule.h"

namespace quillmar {

/// The shelf, Finder shortcuts, the disk-image installer, the clipboard history and snippets.
class FilesModule : public FeatureModule {
public:
    /// The one instance, created on first use.
    static FilesModule& shared();

    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    std::vector<PanelAction> panelActions() const override;
    void shutdown() override;
};

}  // namespace quillmar
