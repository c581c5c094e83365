#include "Design/Charts.h"

#include "Base/LoadableLibrary.h"

#include <QDebug>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace quillmar::Charts {

namespace {

const LoadableLibrary::Loaded<Library>& loaded() {
    static const auto s_loaded =
        LoadableLibrary::load<Library>(u"quillmar-charts"_s, "quillmarCharts",
                                       u"Charts can't be shown: their library can't be loaded (%1)."_s);
    return s_loaded;
}

QLabel* unavailable(int height) {
    auto* label = new QLabel(loaded().reason);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(height);
    return label;
}

class MissingLineChart : public LineChart {
public:
    explicit MissingLineChart(int height) : m_label(unavailable(height)) {}
    QWidget* widget() override { return m_label; }
    void replace(const std::vector<QList<QPointF>>&, double, int) override {}

private:
    QLabel* m_label;
};

}  // namespace

QWidget* stackedBars(const StackedBars& chart, const QString& objectName) {
    QWidget* view = loaded().library ? loaded().library->stackedBars(chart) : unavailable(chart.height);
    view->setObjectName(objectName);
    return view;
}

std::unique_ptr<LineChart> lineChart(const LineChart::Setup& setup) {
    if (Library* library = loaded().library) return library->lineChart(setup);
    return std::make_unique<MissingLineChart>(setup.height);
}

}  // namespace quillmar::Charts
