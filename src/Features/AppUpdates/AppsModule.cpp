#include "Features/AppUpdates/AppsModule.h"

#include "Core/FeatureStore.h"
#include "Features/AppUpdates/AppsSettings.h"
#include "Features/AppUpdates/Messaging/MessagingDownloads.h"
#include "Features/AppUpdates/Messaging/MessagingView.h"
#include "Features/AppUpdates/Shared/AppUpdates.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Shared/AppsWindows.h"
#include "Features/AppUpdates/Updates/AppUpdatesView.h"
#include "Features/Ports/PortsStore.h"
#include "Features/Ports/PortsWindow.h"

namespace quillmar {

AppsModule& AppsModule::shared() {
    static AppsModule* module = new AppsModule;
    return *module;
}

AppsModule::AppsModule()
    : m_updates(std::make_unique<AppUpdates>()), m_messaging(std::make_unique<MessagingDownloads>()) {
    m_updates->windowIsOpen = [] { return AppsWindows::shared().isOpen(AppsWindows::Destination::updates); };
    installWindows();
    installTool(FeatureID::messagingDownloads, {[this](bool on) {
                                                    if (on)
                                                        m_messaging->applySchedule(true);
                                                    else
                                                        m_messaging->stop();
                                                },
                                                [this] { m_messaging->stop(); },
                                                {},
                                                [this] { return m_messaging->badge(); }});
}

AppsModule::~AppsModule() = default;

const std::vector<FeatureID>& AppsModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::appUpdates, FeatureID::messagingDownloads,
                                             FeatureID::cleaner,    FeatureID::uninstaller,
                                             FeatureID::homebrew,   FeatureID::ports};
    return list;
}

void AppsModule::setPorts(PortsStore* ports) { m_ports = ports; }

void AppsModule::installWindows() {
    AppsWindows::shared().install(AppsWindows::Destination::updates,
                                  {[this]() -> QWidget* { return new AppUpdatesView(*m_updates); },
                                   [this] { m_updates->windowOpened(); },
                                   {}});
    AppsWindows::shared().install(
        AppsWindows::Destination::messaging,
        {[this]() -> QWidget* { return new MessagingView(*m_messaging); },
         [this] { m_messaging->reviewOpened(); }, [this] { m_messaging->reviewClosed(); }});
    AppsWindows::shared().install(
        AppsWindows::Destination::ports,
        {[this]() -> QWidget* { return m_ports ? new PortsWindowView(*m_ports) : nullptr; },
         [this] {
             if (m_ports) m_ports->beginWatching();
         },
         [this] {
             if (m_ports) m_ports->endWatching();
         }});
}

void AppsModule::installTool(FeatureID feature, Tool tool) { m_tools[feature] = std::move(tool); }

QWidget* AppsModule::toolSettings(FeatureID feature) const {
    const auto it = m_tools.find(feature);
    return it != m_tools.end() && it->second.settingsContent ? it->second.settingsContent() : nullptr;
}

void AppsModule::apply(FeatureStore& store) {
    auto& windows = AppsWindows::shared();
    if (store.isEnabled(FeatureID::appUpdates)) {
        m_updates->loadCacheIfNeeded();
        m_updates->setBackgroundChecks(AppsPreferences::shared().updatesBackground.get());
    } else {
        windows.close(AppsWindows::Destination::updates);
        m_updates->stop();
    }
    for (FeatureID f :
         {FeatureID::messagingDownloads, FeatureID::cleaner, FeatureID::uninstaller, FeatureID::homebrew}) {
        const bool on = store.isEnabled(f);
        if (!on && f == FeatureID::messagingDownloads) windows.close(AppsWindows::Destination::messaging);
        if (const auto it = m_tools.find(f); it != m_tools.end() && it->second.apply) it->second.apply(on);
    }
    if (!store.isEnabled(FeatureID::ports)) {
        windows.close(AppsWindows::Destination::ports);
        if (m_ports) m_ports->endAllWatching();
    }
}

bool AppsModule::perform(ShortcutAction) {
    // This area has no global shortcut actions of its own.
    return false;
}

QString AppsModule::updatesActionTitle(int count) {
    if (count <= 0) return QStringLiteral("App updates");
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("app update")
                                                             : QStringLiteral("app updates"));
}

QString AppsModule::updatesActionSymbol(int count) {
    return count <= 0 ? QStringLiteral("arrow.down.app") : QStringLiteral("arrow.down.app.fill");
}

QString AppsModule::portsActionSubtitle(int listeners) {
    if (listeners <= 0) return QStringLiteral("Listening ports");
    return QStringLiteral("%1 %2 open")
        .arg(listeners)
        .arg(listeners == 1 ? QStringLiteral("port") : QStringLiteral("ports"));
}

std::vector<PanelAction> AppsModule::panelActions() const {
    std::vector<PanelAction> actions;
    auto& windows = AppsWindows::shared();
    const int count = m_updates->appCount();
    actions.push_back({QStringLiteral("appUpdates"), updatesActionTitle(count), m_updates->badge(),
                       updatesActionSymbol(count), FeatureID::appUpdates, std::nullopt, true,
                       [] { AppsWindows::shared().open(AppsWindows::Destination::updates); }});
    if (windows.canOpen(AppsWindows::Destination::messaging)) {
        const auto it = m_tools.find(FeatureID::messagingDownloads);
        const auto badge = it != m_tools.end() && it->second.badge ? it->second.badge() : std::nullopt;
        // Named as its window is, wherever it is offered.
        actions.push_back({QStringLiteral("messagingDownloads"), QStringLiteral("Messaging downloads"),
                           badge.value_or(QStringLiteral("Files saved by chat apps")),
                           QStringLiteral("tray.and.arrow.down"), FeatureID::messagingDownloads, std::nullopt,
                           true, [] { AppsWindows::shared().open(AppsWindows::Destination::messaging); }});
    }
    const int listeners = m_ports ? int(m_ports->listeners().size()) : 0;
    actions.push_back({QStringLiteral("ports"),
                       QStringLiteral("Port manager"),
                       portsActionSubtitle(listeners),
                       QStringLiteral("network"),
                       FeatureID::ports,
                       std::nullopt,
                       true,
                       [] { AppsWindows::shared().open(AppsWindows::Destination::ports); },
                       {QStringLiteral("Listening ports")}});
    return actions;
}

std::vector<ModuleSettingsPage> AppsModule::settingsPages() const {
    const auto content = [](FeatureID feature) {
        return [feature]() -> QWidget* { return AppsSettings::makePage(feature); };
    };
    return {
        ModuleSettingsPage{QStringLiteral("apps.updates"),
                           QStringLiteral("App updates"),
                           QStringLiteral("arrow.down.app"),
                           {FeatureID::appUpdates},
                           content(FeatureID::appUpdates)},
        ModuleSettingsPage{QStringLiteral("apps.messaging"),
                           QStringLiteral("Messaging downloads"),
                           QStringLiteral("tray.and.arrow.down"),
                           {FeatureID::messagingDownloads},
                           content(FeatureID::messagingDownloads)},
        ModuleSettingsPage{QStringLiteral("apps.cleaner"),
                           QStringLiteral("Cleaner"),
                           QStringLiteral("sparkles"),
                           {FeatureID::cleaner},
                           content(FeatureID::cleaner)},
        ModuleSettingsPage{QStringLiteral("apps.uninstaller"),
                           QStringLiteral("Uninstaller"),
                           QStringLiteral("trash"),
                           {FeatureID::uninstaller},
                           content(FeatureID::uninstaller)},
        ModuleSettingsPage{QStringLiteral("apps.homebrew"),
                           QStringLiteral("Homebrew"),
                           QStringLiteral("mug"),
                           {FeatureID::homebrew},
                           content(FeatureID::homebrew)},
        ModuleSettingsPage{QStringLiteral("apps.ports"),
                           QStringLiteral("Ports"),
                           QStringLiteral("network"),
                           {FeatureID::ports},
                           content(FeatureID::ports)},
    };
}

void AppsModule::shutdown() {
    m_updates->stop();
    for (auto& [feature, tool] : m_tools)
        if (tool.shutdown) tool.shutdown();
}

}  // namespace quillmar
