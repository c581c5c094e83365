#pragma once

#include "Features/Monitor/Fans/FanConfiguration.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QVBoxLayout;

namespace quillmar {

class MonitorExtras;

/// The fan curve's chart: the points on fixed scales (20...110 °C, 0...100 %)
/// and a dashed "Now" rule at the live temperature of the curve's source.
class FanCurveChart : public QWidget {
    Q_OBJECT
public:
    explicit FanCurveChart(QWidget* parent = nullptr);
    void display(const FanCurve& curve, std::optional<double> now, TemperatureUnit unit);
    std::optional<double> nowTemperature() const { return m_now; }
    QSize sizeHint() const override { return {360, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FanCurve m_curve;
    std::optional<double> m_now;
    TemperatureUnit m_unit = TemperatureUnit::celsius;
};

/// Edits a fan curve: the temperature it follows, and 2 to 8 points through
/// one row of steppers each. It never sorts or repairs the points; whoever
/// holds the curve judges `isValid()`.
class FanCurveEditor : public QWidget {
    Q_OBJECT
public:
    FanCurveEditor(FanCurve curve, TemperatureUnit unit, MonitorExtras& extras, QWidget* parent = nullptr);

    const FanCurve& curve() const { return m_curve; }
    void setCurve(const FanCurve& curve);
    FanCurveChart* chart() const { return m_chart; }
    /// The point "Add point" appends after the present ones.
    static FanCurvePoint nextPoint(const std::vector<FanCurvePoint>& points);
    /// The live temperature of a source among the sampled groups.
    static std::optional<double> liveTemperature(FanCurveSource source,
                                                 const std::map<SensorGroup, TemperatureValue>& groups);

Q_SIGNALS:
    void edited(const FanCurve& curve);

private:
    void rebuildRows();
    void refreshChart();
    void commit();

    FanCurve m_curve;
    TemperatureUnit m_unit;
    MonitorExtras& m_extras;
    QComboBox* m_source;
    FanCurveChart* m_chart;
    QVBoxLayout* m_rows;
};

}  // namespace quillmar
