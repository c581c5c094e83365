#pragma once

#include "Features/Monitor/Fans/FanConfiguration.h"
#include "Features/Monitor/Hardware/Sensors.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace quillmar {

class ExtrasClaim;
class FanController;
class FeatureStore;
class MonitorExtras;
class MonitorPreferences;
class MonitorInfoCell;
class Sparkline;
class TextLabel;

/// The compact fan control under the fan rows: the three fan modes, the
/// fixed speed, a summary of the stored curve, and what is missing while the
/// fans cannot be controlled. Every change goes out through the monitor
/// module's `applyFanMode()`.
class FanControlStrip : public QWidget {
    Q_OBJECT
public:
    FanControlStrip(MonitorPreferences& prefs, FanController& controller, QWidget* parent = nullptr);

    /// "Hottest chip sensor: 0% at 50°C, 100% at 70°C".
    static QString curveSummary(const FanCurve& curve, TemperatureUnit unit);
    /// The stored level for a slider value: steps of 5, halves away from zero.
    static int levelForSlider(double value);
    /// What runs when a mode or a released slider should reach the fans.
    std::function<void()> applyFanMode;

private:
    void rebuild();
    void choose(const QString& mode);

    MonitorPreferences& m_prefs;
    FanController& m_controller;
    QVBoxLayout* m_column;
};

/// The monitor tab's "Temperatures" card: the hottest processor core with its
/// recent course, the other sensor groups, and one row per fan. While shown it
/// claims sensors and fans from the extras sampler.
class SensorsModuleCard : public QWidget {
    Q_OBJECT
public:
    enum class TemperatureState { cpu, others, measuring, unavailable };
    enum class FansState { rows, noFans, unreadable, none };
    struct Cell {
        SensorGroup group;
        QString label;
        QString value;
        std::optional<QColor> tint;
    };

    /// `extras` defaults to the monitor module's sampler.
    SensorsModuleCard(FeatureStore& features, MonitorPreferences& prefs, MonitorExtras* extras = nullptr,
                      QWidget* parent = nullptr);

    /// Chart values: (v − 30) ÷ 75, limited to 0...1.
    static std::vector<double> normalised(const std::vector<double>& celsius);
    /// Red from 100 °C, orange from 90 °C, else none (the primary colour).
    static std::optional<QColor> cpuTint(double celsius);
    /// The cells of the groups other than the processor, in display order.
    static std::vector<Cell> otherCells(const std::map<SensorGroup, TemperatureValue>& temperatures,
                                        TemperatureUnit unit);
    /// Where the fan's speed lies in its range, 0...1.
    static double fanFraction(const FanReading& fan);
    /// "1,200–6,000 rpm"; none without a maximum.
    static std::optional<QString> fanRange(const FanReading& fan);
    static QString fanSpeed(const FanReading& fan);
    /// One fan row.
    static QWidget* fanRow(const FanReading& fan, const QString& title);

    TemperatureState temperatureState() const { return m_temperatureState; }
    FansState fansState() const { return m_fansState; }
    ExtrasClaim* claim() const { return m_claim; }
    TextLabel* averageLabel() const { return m_average; }
    /// Rebuilds from the readings.
    void refresh();

private:
    void rebuildBody(TemperatureUnit unit, const std::vector<Cell>& cells);
    void showFigures(TemperatureUnit unit, const std::vector<Cell>& cells);
    std::vector<double> cpuChartValues() const;

    FeatureStore& m_features;
    MonitorPreferences& m_prefs;
    MonitorExtras& m_extras;
    TemperatureState m_temperatureState = TemperatureState::measuring;
    FansState m_fansState = FansState::none;
    ExtrasClaim* m_claim = nullptr;
    TextLabel* m_average = nullptr;
    QVBoxLayout* m_body = nullptr;
    /// The fan strip lives across refreshes, so a drag on its slider survives new readings.
    QVBoxLayout* m_stripSlot = nullptr;
    FanControlStrip* m_strip = nullptr;
    QStringList m_structure;  ///< what the body was built for
    TextLabel* m_hottest = nullptr;
    Sparkline* m_chart = nullptr;
    std::vector<MonitorInfoCell*> m_cells;
    std::vector<QWidget*> m_fanRows;
};

}  // namespace quillmar
