// The entry of the charts library (quillmar-charts.so): the application's chart
// descriptions drawn with Qt Charts.
#include "Design/Charts.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QValueAxis>

namespace quillmar::Charts {

namespace {

void prepare(QChart* chart) {
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
}

QChartView* makeView(QChart* chart, int height) {
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(height);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

void style(QAbstractAxis* axis, const Look& look) {
    axis->setLabelsFont(look.font);
    axis->setLabelsColor(look.labelColor);
    axis->setLineVisible(false);
}

class QtLineChart : public LineChart {
public:
    explicit QtLineChart(const Setup& setup) : m_chart(new QChart) {
        prepare(m_chart);
        m_chart->setMargins(QMargins(0, 0, 0, 0));
        m_chart->legend()->setAlignment(Qt::AlignTop);
        m_chart->legend()->setLabelColor(setup.look.labelColor);
        m_chart->legend()->setFont(setup.look.legendFont);
        m_x = new QValueAxis;
        m_x->setRange(0, setup.xMax);
        m_x->setTickCount(setup.xTicks);
        m_x->setLabelFormat(setup.xFormat);
        m_y = new QValueAxis;
        m_y->setLabelFormat(setup.yFormat);
        for (QValueAxis* a : {m_x, m_y}) {
            style(a, setup.look);
            a->setGridLineColor(setup.look.gridColor);
        }
        for (const Line& line : setup.lines) {
            auto* series = new QLineSeries;
            series->setName(line.name);
            series->setPen(line.pen);
            m_chart->addSeries(series);
            m_series.push_back(series);
        }
        m_chart->addAxis(m_x, Qt::AlignBottom);
        m_chart->addAxis(m_y, Qt::AlignLeft);
        for (QLineSeries* s : m_series) {
            s->attachAxis(m_x);
            s->attachAxis(m_y);
        }
        m_view = makeView(m_chart, setup.height);
    }

    QWidget* widget() override { return m_view; }

    void replace(const std::vector<QList<QPointF>>& points, double yTop, int animationMs) override {
        m_chart->setAnimationOptions(animationMs > 0 ? QChart::SeriesAnimations : QChart::NoAnimation);
        if (animationMs > 0) m_chart->setAnimationDuration(animationMs);
        for (size_t i = 0; i < m_series.size() && i < points.size(); ++i) m_series[i]->replace(points[i]);
        m_y->setRange(0, yTop);
        m_y->applyNiceNumbers();
    }

private:
    QChart* m_chart;
    QChartView* m_view = nullptr;
    QValueAxis* m_x = nullptr;
    QValueAxis* m_y = nullptr;
    std::vector<QLineSeries*> m_series;
};

class QtChartsLibrary : public Library {
public:
    QWidget* stackedBars(const StackedBars& spec) override {
        auto* bars = new QStackedBarSeries;
        for (const StackedBars::Set& s : spec.sets) {
            auto* set = new QBarSet(s.name);
            for (double v : s.values) set->append(v);
            set->setColor(s.color);
            set->setBorderColor(s.color);
            bars->append(set);
        }
        bars->setBarWidth(spec.barWidth);
        auto* chart = new QChart;
        prepare(chart);
        // Room above the plot for half of the top value's label.
        chart->setMargins(QMargins(0, 8, 0, 0));
        chart->setAnimationOptions(QChart::NoAnimation);
        chart->addSeries(bars);

        auto* places = new QCategoryAxis;
        places->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        places->setStartValue(-1);
        for (const auto& [at, text] : spec.placeLabels) places->append(text, at);
        places->setRange(-0.5, spec.count - 0.5);
        places->setGridLineVisible(false);
        style(places, spec.look);
        chart->addAxis(places, Qt::AlignBottom);
        bars->attachAxis(places);

        auto* values = new QCategoryAxis;
        values->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        values->setStartValue(spec.valueStart);
        for (const auto& [at, text] : spec.valueLabels) values->append(text, at);
        values->setRange(0, spec.valueTop);
        style(values, spec.look);
        values->setGridLineColor(spec.look.gridColor);
        chart->addAxis(values, Qt::AlignLeft);
        bars->attachAxis(values);

        chart->legend()->setVisible(spec.legend);
        if (spec.legend) {
            chart->legend()->setAlignment(Qt::AlignBottom);
            chart->legend()->setFont(spec.look.legendFont);
            chart->legend()->setLabelColor(spec.look.labelColor);
        }
        return makeView(chart, spec.height);
    }

    std::unique_ptr<LineChart> lineChart(const LineChart::Setup& setup) override {
        return std::make_unique<QtLineChart>(setup);
    }
};

}  // namespace

}  // namespace quillmar::Charts

extern "C" Q_DECL_EXPORT quillmar::Charts::Library* quillmarCharts() {
    static quillmar::Charts::QtChartsLibrary s_library;
    return &s_library;
}
