#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QWidget;

/// Charts drawn by Qt Charts, which lives in a library of ours that is loaded when
/// a chart is first shown (starting maps none of it). Views describe a chart
/// here as plain values; without the library a chart's place says why.
namespace quillmar::Charts {

/// What the labels and grid of every chart look like.
struct Look {
    QFont font;  ///< axis labels
    QFont legendFont;
    QColor labelColor;  ///< axis and legend labels
    QColor gridColor;
};

/// Bars stacked on places 0 … count − 1 along the bottom.
struct StackedBars {
    struct Set {
        QString name;
        QColor color;
        std::vector<double> values;  ///< one per place
    };
    std::vector<Set> sets;
    int count = 0;
    double barWidth = 0.6;
    std::vector<std::pair<int, QString>> placeLabels;     ///< labels only at these places
    std::vector<std::pair<double, QString>> valueLabels;  ///< each label on the value it names
    double valueStart = 0;  ///< where the value direction's first label band starts
    double valueTop = 1;
    bool legend = true;  ///< below the plot
    Look look;
    int height = 200;
};

/// A line chart whose lines are replaced as a whole, with an optional animation.
class LineChart {
public:
    struct Line {
        QString name;
        QPen pen;
    };
    struct Setup {
        std::vector<Line> lines;
        double xMax = 1;
        int xTicks = 5;
        QString xFormat;  ///< printf-style label formats ("%d ms")
        QString yFormat;
        Look look;
        int height = 150;
    };
    virtual ~LineChart() = default;
    /// The chart's widget (owned by whoever adds it to a layout).
    virtual QWidget* widget() = 0;
    /// New points for every line (in the order of `Setup::lines`), the value axis to
    /// `yTop` rounded to nice numbers; eased over `animationMs` when above 0.
    virtual void replace(const std::vector<QList<QPointF>>& points, double yTop, int animationMs) = 0;
};

/// The chart's view with its object name set; a sentence in its place without the library.
QWidget* stackedBars(const StackedBars& chart, const QString& objectName);
/// A line chart; without the library one whose widget says why and that draws nothing.
std::unique_ptr<LineChart> lineChart(const LineChart::Setup& setup);

/// The library's entry: what it implements.
class Library {
public:
    virtual ~Library() = default;
    virtual QWidget* stackedBars(const StackedBars& chart) = 0;
    virtual std::unique_ptr<LineChart> lineChart(const LineChart::Setup& setup) = 0;
};

}  // namespace quillmar::Charts
