#pragma once

#include "Core/FeatureModule.h"

#include <memory>

namespace quillmar {

class DiskImageInstaller;
class DiskImagePromptController;
class FinderShortcuts;
class ShelfController;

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
    void saveWork() override;
    void shutdown() override;

    /// The one shelf, made on first use and kept for the life of the process.
    ShelfController& shelf();
    /// The file-manager shortcuts, made on first use over the shelf's preferences.
    FinderShortcuts& finder();
    /// The disk-image installer and its prompt, made on first use.
    DiskImageInstaller& diskImages();

private:
    std::unique_ptr<ShelfController> m_shelf;
    std::unique_ptr<FinderShortcuts> m_finder;
    std::unique_ptr<DiskImageInstaller> m_diskImages;
    std::unique_ptr<DiskImagePromptController> m_prompt;
};

}  // namespace quillmar
