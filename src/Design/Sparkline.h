#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>
#include <optional>
#include <vector>

namespace quillmar {

class SpringValue;

/// A small area-and-line chart without axes. Short histories are padded with
/// zeros on the left to 60 points so the newest value is always at the right edge.
class Sparkline : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumPoints = 60;

    Sparkline(std::vector<double> values = {}, std::optional<double> maxValue = std::nullopt,
              const QColor& tint = QColor(), QWidget* parent = nullptr);

    void setValues(std::vector<double> values);
    const std::vector<double>& values() const { return m_values; }
    void setMaxValue(std::optional<double> maxValue);
    /// An invalid colour draws in the accent.
    void setTint(const QColor& tint);

    /// The plotted series: `values` preceded by zeros up to 60 entries.
    static std::vector<double> series(const std::vector<double>& values);
    /// Top of the y scale: max(0.0001, maxValue, else the largest value, else 1).
    static double yTop(const std::vector<double>& values, std::optional<double> maxValue);
    /// Top of the x scale for a series of `count` points: max(count, 2) - 1.
    static double xTop(size_t count);
    /// A smooth curve through every point that never overshoots between them
    /// (monotone cubic), shared by the area and the line.
    static QPainterPath smoothPath(const std::vector<QPointF>& points);

    QSize sizeHint() const override { return QSize(160, 36); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<double> m_values;
    std::optional<double> m_maxValue;
    QColor m_tint;
    std::vector<double> m_from;  // the series shown when the last change began
    double m_fromTop = 1;
    SpringValue* m_progress;
    /// The strip the running change repaints each frame (empty: the whole chart).
    QRect m_changing;

    /// The strip from the first point that differs between `m_from` and
    /// `target` to the right edge; empty when the scale changes too.
    QRect changingStrip(const std::vector<double>& target, double top) const;
    QRectF plotArea() const;
};

}  // namespace quillmar
