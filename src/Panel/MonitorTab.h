#pragma once

#include "Design/SegmentedBar.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace quillmar {

class AppServices;
class BatteryModule;
class BusiestApps;
class EnergyModuleCard;
class FeatureStore;
class GPUModuleCard;
class MonitorExtras;
class MonitorPreferences;
class PeripheralsModuleCard;
class SensorsModuleCard;
class LegendItem;
class MenuBarReadoutToggles;
class NetworkDetailsCard;
class Preferences;
class RingGauge;
class Sparkline;
class SymbolView;
class SystemMonitor;
class TextLabel;
class TopProcesses;

/// The panel's monitor page: processor, busiest processes, memory, network,
/// storage and battery, and the menu-bar readout switches. It only shows the
/// monitor's readings; the panel's own claim keeps them coming while it shows.
class MonitorTab : public QWidget {
    Q_OBJECT
public:
    MonitorTab(SystemMonitor& monitor, TopProcesses& topProcesses, Preferences& preferences,
               std::function<void()> applyMenuBarReadouts, QWidget* parent = nullptr);
    /// The application's tab, on the container's services.
    explicit MonitorTab(AppServices& services, QWidget* parent = nullptr);

    /// The memory header's pressure text and its colour.
    struct Pressure {
        QString text;
        QColor color;
    };
    static Pressure pressure(double memoryPressure);
    /// The menu-bar module's accessory: "Up " and the abbreviated uptime.
    static QString uptimeText(double uptime);
    /// The memory bar: apps, wired and compressed as shares of the total (of 1
    /// when the total is unknown); swap has no segment.
    static std::vector<SegmentedBar::Segment> memorySegments(uint64_t app, uint64_t wired,
                                                             uint64_t compressed, uint64_t total);
    /// "↓ 1.2 GB  ↑ 30 MB this session".
    static QString sessionText(uint64_t downloaded, uint64_t uploaded);

    /// Places the monitor's detail cards (graphics, temperatures, energy,
    /// devices); each samples its own readings while it is on screen.
    void addDetailCards(MonitorExtras& extras, MonitorPreferences& prefs, FeatureStore& features);
    GPUModuleCard* gpuCard() const { return m_gpuCard; }
    SensorsModuleCard* sensorsCard() const { return m_sensorsCard; }
    EnergyModuleCard* energyCard() const { return m_energyCard; }
    PeripheralsModuleCard* peripheralsCard() const { return m_peripheralsCard; }

    // The parts a test or a reader looks at.
    TextLabel* cpuValue() const { return m_cpuValue; }
    TextLabel* pressureLabel() const { return m_pressure; }
    TextLabel* memoryUsedLabel() const { return m_memoryUsed; }
    TextLabel* memoryTotalLabel() const { return m_memoryTotal; }
    SegmentedBar* memoryBar() const { return m_memoryBar; }
    TextLabel* sessionLabel() const { return m_session; }
    TextLabel* downloadValue() const { return m_download; }
    TextLabel* uploadValue() const { return m_upload; }
    RingGauge* storageRing() const { return m_storageRing; }
    TextLabel* storageFree() const { return m_storageFree; }
    TextLabel* storageDetail() const { return m_storageDetail; }
    BatteryModule* batteryModule() const { return m_battery; }
    QWidget* storageModule() const { return m_storage; }
    TextLabel* uptimeLabel() const { return m_uptime; }
    MenuBarReadoutToggles* readoutToggles() const { return m_toggles; }
    BusiestApps* busiestApps() const { return m_busiest; }
    NetworkDetailsCard* connectionCard() const { return m_connection; }

private:
    QWidget* processorModule();
    QWidget* memoryModule();
    QWidget* networkModule();
    QWidget* rate(const QString& title, TextLabel*& value, Sparkline*& history, SymbolView*& arrow,
                  const QString& symbol);
    QWidget* storageRow();
    QWidget* menuBarModule(Preferences& preferences, std::function<void()> apply);

    /// Gives the dots, arrows and charts tinted from the accent the colours of
    /// the current appearance.
    void applyTints();
    void showCPU();
    void showMemory();
    void showNetwork();
    void showDisk();
    void showBattery();
    void showUptime();

    SystemMonitor& m_monitor;

    TextLabel* m_cores = nullptr;
    TextLabel* m_cpuValue = nullptr;
    LegendItem* m_user = nullptr;
    LegendItem* m_system = nullptr;
    Sparkline* m_cpuHistory = nullptr;
    BusiestApps* m_busiest = nullptr;
    TextLabel* m_pressure = nullptr;
    TextLabel* m_memoryUsed = nullptr;
    TextLabel* m_memoryTotal = nullptr;
    SegmentedBar* m_memoryBar = nullptr;
    LegendItem* m_apps = nullptr;
    LegendItem* m_wired = nullptr;
    LegendItem* m_compressed = nullptr;
    LegendItem* m_swap = nullptr;
    TextLabel* m_session = nullptr;
    TextLabel* m_download = nullptr;
    TextLabel* m_upload = nullptr;
    Sparkline* m_downloadHistory = nullptr;
    Sparkline* m_uploadHistory = nullptr;
    SymbolView* m_downloadArrow = nullptr;
    SymbolView* m_uploadArrow = nullptr;
    QWidget* m_storage = nullptr;
    RingGauge* m_storageRing = nullptr;
    TextLabel* m_storageFree = nullptr;
    TextLabel* m_storageDetail = nullptr;
    BatteryModule* m_battery = nullptr;
    TextLabel* m_uptime = nullptr;
    MenuBarReadoutToggles* m_toggles = nullptr;
    NetworkDetailsCard* m_connection = nullptr;
    GPUModuleCard* m_gpuCard = nullptr;
    SensorsModuleCard* m_sensorsCard = nullptr;
    EnergyModuleCard* m_energyCard = nullptr;
    PeripheralsModuleCard* m_peripheralsCard = nullptr;
};

}  // namespace quillmar
