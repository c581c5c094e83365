#pragma once

#include "Core/FeatureModule.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QColor;
class QFont;

namespace quillmar {

class SpeedTest;
class FanController;
class MonitorAlerts;
class MonitorExtras;
class SystemMonitor;
class FeatureStore;

namespace Platform {
struct StatusReadout;
}

/// The system monitor, fan control and the speed test.
class MonitorModule : public FeatureModule {
public:
    /// The one instance, created on first use.
    static MonitorModule& shared();

    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    std::vector<PanelAction> panelActions() const override;
    void shutdown() override;

    /// The container's monitor, alert service and feature set, which the module
    /// drives; bound once by the service container.
    void bind(SystemMonitor* monitor, MonitorAlerts* alerts, FeatureStore* features);

    /// The container's monitor and alert service (none before `bind`).
    SystemMonitor* monitor() const;
    MonitorAlerts* alerts() const;
    /// The container's feature application and menu-bar readout claims, for the
    /// settings page's switches.
    std::function<void()> applyFeatures;
    std::function<void()> applyMenuBarReadouts;

    /// The one speed-test controller, created on first use.
    SpeedTest& speedTest();
    /// The extras sampler, created on first use.
    MonitorExtras& extras();
    /// The one fan controller, created on first use.
    FanController& fanController();
    /// Sends the stored fan mode to the fan service (automatic, a level or the curve).
    void applyFanMode();
    /// Gives the monitor and the extras sampler the preferred sampling period.
    void applySamplingInterval();
    /// Claims or releases the readings that the menu-bar readouts need.
    void applyMenuBarClaims();
    /// The menu-bar readout for the status item's font and ink, while the monitor is on.
    std::optional<Platform::StatusReadout> menuBarReadout(const QFont& font, const QColor& label) const;
    /// Starts a speed test from the panel and announces its outcome in the HUD.
    void startSpeedTestFromTile();

private:
    bool isOn(FeatureID id) const;
    bool fanControlOn() const;
    std::optional<bool> hasFans();
    void probeFansIfNeeded();

    std::unique_ptr<MonitorExtras> m_extras;
    std::unique_ptr<FanController> m_fanController;
    bool m_fanProbeObserved = false;
    QPointer<SystemMonitor> m_monitor;
    QPointer<MonitorAlerts> m_alerts;
    // Guarded like the monitor: the store it was applied with may go first (a test's container).
    QPointer<FeatureStore> m_features;
    bool m_applied = false;
    bool m_announcing = false;
};

}  // namespace quillmar
