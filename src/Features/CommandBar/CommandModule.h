#pragma once

#include "Core/FeatureModule.h"

#include <QTimer>
#include <memory>

namespace quillmar {

class ClipboardStore;
class Snippets;
class CommandBarController;
class RadialMenuController;
class QuickPanelController;

/// The command bar, the quick panel and the radial menu.
class CommandModule : public FeatureModule {
public:
    CommandModule();
    ~CommandModule() override;

    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    std::vector<PanelAction> panelActions() const override;
    void saveWork() override;
    void shutdown() override;

    /// The command bar while its feature is on.
    CommandBarController* commandBar() const { return m_bar.get(); }
    /// The radial menu while its feature is on.
    RadialMenuController* radial() const { return m_radial.get(); }
    /// The quick panel while its feature is on.
    QuickPanelController* quickPanel() const { return m_quickPanel.get(); }
    /// The clipboard history the bar offers (the container sets it).
    static void setClipboard(ClipboardStore* clipboard);
    /// The snippet library the bar offers (the container sets it).
    static void setSnippets(Snippets* snippets);

    static constexpr int kPrewarmMs = 3000;

private:
    std::unique_ptr<CommandBarController> m_bar;
    std::unique_ptr<RadialMenuController> m_radial;
    std::unique_ptr<QuickPanelController> m_quickPanel;
    QTimer m_prewarm;
};

}  // namespace quillmar
