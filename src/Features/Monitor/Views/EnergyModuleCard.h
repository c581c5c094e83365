#pragma once

#include "Features/Monitor/Hardware/Energy.h"
#include "Features/Monitor/Hardware/Power.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Features/Monitor/Views/CardSupport.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace quillmar {

class EnergyRowView;
class MonitorExtras;
class MonitorInfoCell;
class MonitorNote;
class MonitorPreferences;
class TextLabel;

/// The monitor tab's "Energy" card: the applications using the most energy
/// now, the machine's present draw, and the battery and adapter. While shown
/// it claims energy, power and sensors from the extras sampler and holds the
/// system monitor (for the battery).
class EnergyModuleCard : public QWidget {
    Q_OBJECT
public:
    enum class ListState { measuring, empty, rows };
    struct Cell {
        QString label;
        QString value;
        std::optional<QColor> tint;
    };
    using Battery = std::optional<SystemMonitor::Battery>;

    /// `extras` defaults to the monitor module's sampler.
    EnergyModuleCard(SystemMonitor& monitor, MonitorPreferences& prefs, MonitorExtras* extras = nullptr,
                     QWidget* parent = nullptr);

    /// One entry per application (by identity name), busiest first, stable.
    static std::vector<EnergyUsage> mergedByApp(const std::vector<EnergyUsage>& usages);
    /// The energy impact that fills a bar: the first shown entry's, at least 1.
    static double scale(const std::vector<EnergyUsage>& shown);
    /// "CPU 12% · GPU 3% · 1.2 W · 3 processes", "System" first for non-applications.
    static QString detail(const EnergyUsage& entry, bool isApp);
    /// What the list's figures rest on, said under it.
    static QString basisText(EnergyBasis basis);
    /// "7.3 W now", or none.
    static std::optional<QString> presentDraw(const std::optional<PowerReading>& power,
                                              const Battery& battery);
    static QString batteryState(const Battery& battery);
    static QString chargerText(const std::optional<PowerReading>& power, const Battery& battery);
    static Cell chargeFlow(const Battery& battery);
    static Cell healthCell(const Battery& battery);
    static Cell cyclesCell(const Battery& battery);
    /// The battery group's hottest reading when there is one, else the battery's own.
    static Cell temperatureCell(std::optional<double> celsius, const QString& unit);

    ListState listState() const { return m_listState; }
    ExtrasClaim* claim() const { return m_claim; }
    TextLabel* drawLabel() const { return m_draw; }
    QWidget* powerSection() const { return m_power; }
    /// Rebuilds from the readings.
    void refresh();

private:
    void showList();
    void showPower(const Battery& battery, const std::optional<PowerReading>& power);

    SystemMonitor& m_monitor;
    MonitorPreferences& m_prefs;
    MonitorExtras& m_extras;
    ListState m_listState = ListState::measuring;
    ExtrasClaim* m_claim = nullptr;
    TextLabel* m_draw = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    TextLabel* m_basis = nullptr;
    QWidget* m_power = nullptr;
    QVBoxLayout* m_powerLayout = nullptr;
    std::vector<EnergyRowView*> m_rows;     ///< the list's rows, in order
    std::vector<MonitorInfoCell*> m_cells;  ///< the power grid's cells, in order
    MonitorNote* m_condition = nullptr;
};

}  // namespace quillmar
