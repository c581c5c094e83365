#pragma once

#include "Core/FeatureModule.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWidget;

namespace quillmar {

class AppUpdates;
class MessagingDownloads;
class PortsStore;

/// App updates and the maintenance tools: starts and stops their services as
/// the features are switched, contributes their settings pages and panel
/// actions, and opens the windows of app updates, chat downloads and ports.
class AppsModule : public FeatureModule {
public:
    /// The one instance, created on first use.
    static AppsModule& shared();
    ~AppsModule() override;

    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    std::vector<PanelAction> panelActions() const override;
    void shutdown() override;

    /// The app-update service, created with the module.
    AppUpdates& updates() { return *m_updates; }
    /// The chat downloads service, created with the module.
    MessagingDownloads& messaging() { return *m_messaging; }

    /// How a maintenance tool that lives in its own area (chat downloads, the
    /// cleaner, the uninstaller, the package manager) plugs into the module.
    /// Until its area installs these, the tool's settings page says that it is
    /// not part of this version and its panel action is not offered.
    struct Tool {
        /// Called on every apply with whether the tool's feature is on (the
        /// tool starts its schedules, or closes its window and stops its work).
        std::function<void(bool enabled)> apply;
        /// Called once at termination, whatever is enabled.
        std::function<void()> shutdown;
        /// The settings page's sections after the feature switch.
        std::function<QWidget*()> settingsContent;
        /// The panel action's subtitle, when the tool has one to show.
        std::function<std::optional<QString>()> badge;
    };
    void installTool(FeatureID feature, Tool tool);
    /// Its owner is going away: the tool is no longer offered.
    void uninstallTool(FeatureID feature) { m_tools.erase(feature); }
    bool hasTool(FeatureID feature) const { return m_tools.count(feature) > 0; }
    /// The installed tool's settings sections; null while it has none.
    QWidget* toolSettings(FeatureID feature) const;

    /// The port store whose watch follows the port manager window (the
    /// container's; tests give their own).
    void setPorts(PortsStore* ports);
    PortsStore* ports() const { return m_ports; }

    /// The panel action texts, apart from the widgets.
    static QString updatesActionTitle(int count);
    static QString updatesActionSymbol(int count);
    static QString portsActionSubtitle(int listeners);

private:
    AppsModule();
    void installWindows();

    std::unique_ptr<AppUpdates> m_updates;
    std::unique_ptr<MessagingDownloads> m_messaging;
    std::map<FeatureID, Tool> m_tools;
    PortsStore* m_ports = nullptr;
};

}  // namespace quillmar
