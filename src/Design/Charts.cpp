#include "Design/Charts.h"

#include "Base/LoadableLibrary.h"

#include <QDebug>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace quillmar::Charts {

namespace {

struct Loaded {
    Library* library = nullptr;
    QString reason;
};

const Loaded& loaded() {
    static const Loaded s_loaded = [] {
        Loaded out;
        QString why;
        using Entry = Library* (*)();
        if (auto entry = reinterpret_cast<Entry>(
                LoadableLibrary::resolve(u"quillmar-charts"_s, "quillmarCharts", &why)))
            out.library = entry();
        if (!out.library) {
            out.reason = u"Charts can't be shown: their library can't be loaded (%1)."_s.arg(why);
            qWarning().noquote() << out.reason;
        }
        return out;
    }();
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
