#include "Features/Monitor/Views/FanCurveEditor.h"

#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/Views/MonitorRows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmar {

namespace {

/// A temperature stepper that holds degrees Celsius and writes them in the user's unit.
class FanTemperatureSpin : public QSpinBox {
public:
    FanTemperatureSpin(TemperatureUnit unit) : m_unit(unit) {}

protected:
    QString textFromValue(int value) const override { return TemperatureUnits::format(m_unit, value); }
    int valueFromText(const QString& text) const override {
        QString digits = text;
        digits.remove(QRegularExpression(QStringLiteral("[^0-9.-]")));
        const double shown = digits.toDouble();
        const double celsius = m_unit == TemperatureUnit::fahrenheit ? (shown - 32) * 5 / 9 : shown;
        return int(std::lround(celsius));
    }
    QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }

private:
    TemperatureUnit m_unit;
};

}  // namespace

FanCurveChart::FanCurveChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fanCurveChart"));
    setFixedHeight(120);
    setMinimumWidth(240);
}

void FanCurveChart::display(const FanCurve& curve, std::optional<double> now, TemperatureUnit unit) {
    if (curve == m_curve && now == m_now && unit == m_unit) return;
    m_curve = curve;
    m_now = now;
    m_unit = unit;
    update();
}

void FanCurveChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPointSizeF(9);
    p.setFont(small);
    const QFontMetricsF metrics(small);
    const QRectF plot = QRectF(rect()).adjusted(metrics.horizontalAdvance(QStringLiteral("100%")) + 6, 8, -8,
                                                -(metrics.height() + 4));
    auto x = [&](double t) { return plot.left() + (t - 20) / 90 * plot.width(); };
    auto y = [&](double level) { return plot.bottom() - level / 100 * plot.height(); };
    const QColor grid = Theme::separator();
    const QColor secondary = Theme::secondaryLabel();
    p.setPen(QPen(grid, 1));
    for (int level : {0, 50, 100}) {
        p.drawLine(QPointF(plot.left(), y(level)), QPointF(plot.right(), y(level)));
        p.setPen(secondary);
        p.drawText(QRectF(0, y(level) - metrics.height() / 2, plot.left() - 4, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1%").arg(level));
        p.setPen(QPen(grid, 1));
    }
    for (int t = 20; t <= 100; t += 20) {
        p.drawLine(QPointF(x(t), plot.top()), QPointF(x(t), plot.bottom()));
        p.setPen(secondary);
        p.drawText(QRectF(x(t) - 20, plot.bottom() + 2, 40, metrics.height()), Qt::AlignCenter,
                   TemperatureUnits::shortText(m_unit, t));
        p.setPen(QPen(grid, 1));
    }
    const QColor accent = Theme::accent();
    if (!m_curve.points.empty()) {
        QPainterPath line;
        for (size_t i = 0; i < m_curve.points.size(); ++i) {
            const QPointF at(x(m_curve.points[i].temperature), y(m_curve.points[i].level));
            if (i == 0)
                line.moveTo(at);
            else
                line.lineTo(at);
        }
        p.setPen(QPen(accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        for (const auto& point : m_curve.points)
            p.drawEllipse(QPointF(x(point.temperature), y(point.level)), 3.5, 3.5);
    }
    // A reading outside the scale is drawn at its edge.
    if (m_now) {
        const double at = x(std::clamp(*m_now, 20.0, 110.0));
        QColor rule = secondary;
        rule.setAlphaF(rule.alphaF() * 0.6);
        QPen dashed(rule, 1);
        dashed.setDashPattern({3, 3});
        p.setPen(dashed);
        p.drawLine(QPointF(at, plot.top()), QPointF(at, plot.bottom()));
        p.setPen(secondary);
        QFont note = small;
        note.setPointSizeF(10 * 0.75);
        p.setFont(note);
        const QString text = QStringLiteral("Now ") + TemperatureUnits::format(m_unit, *m_now);
        const double width = QFontMetricsF(note).horizontalAdvance(text) + 4;
        const double left = at + width > plot.right() ? at - width : at + 3;
        p.drawText(QRectF(left, plot.top(), width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

FanCurveEditor::FanCurveEditor(FanCurve curve, TemperatureUnit unit, MonitorExtras& extras, QWidget* parent)
    : QWidget(parent), m_curve(std::move(curve)), m_unit(unit), m_extras(extras) {
    setObjectName(QStringLiteral("fanCurveEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* follow = new QHBoxLayout;
    follow->addWidget(new TextLabel(QStringLiteral("Follow")));
    follow->addStretch(1);
    m_source = new QComboBox;
    m_source->setObjectName(QStringLiteral("fanCurveSource"));
    for (FanCurveSource source : FanCurveSources::all()) m_source->addItem(FanCurveSources::title(source));
    follow->addWidget(m_source);
    column->addLayout(follow);
    m_chart = new FanCurveChart;
    column->addWidget(m_chart);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(4);
    column->addLayout(m_rows);
    connect(m_source, &QComboBox::activated, this, [this](int index) {
        m_curve.source =
            FanCurveSources::all()[size_t(std::clamp(index, 0, int(FanCurveSources::all().size()) - 1))];
        commit();
    });
    connect(&m_extras, &MonitorExtras::temperaturesChanged, this, &FanCurveEditor::refreshChart);
    setCurve(m_curve);
}

void FanCurveEditor::setCurve(const FanCurve& curve) {
    m_curve = curve;
    const auto& all = FanCurveSources::all();
    m_source->setCurrentIndex(int(std::find(all.begin(), all.end(), curve.source) - all.begin()));
    rebuildRows();
    refreshChart();
}

FanCurvePoint FanCurveEditor::nextPoint(const std::vector<FanCurvePoint>& points) {
    if (points.empty()) return {55, 0};
    return {std::min(points.back().temperature + 5, 110.0), std::min(points.back().level, 100)};
}

std::optional<double> FanCurveEditor::liveTemperature(FanCurveSource source,
                                                      const std::map<SensorGroup, TemperatureValue>& groups) {
    // The editor shows the group's reading whatever keys it came from.
    TemperatureSampler::Sample sample{groups, true};
    return FanCurveSources::temperature(source, sample);
}

void FanCurveEditor::refreshChart() {
    m_chart->display(m_curve, liveTemperature(m_curve.source, m_extras.temperatures()), m_unit);
}

void FanCurveEditor::commit() {
    refreshChart();
    Q_EMIT edited(m_curve);
}

void FanCurveEditor::rebuildRows() {
    clearLayout(m_rows);
    for (size_t i = 0; i < m_curve.points.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* title =
            new TextLabel(QStringLiteral("Point %1").arg(i + 1), Theme::rowTitle(), TextStyle::secondary);
        row->addWidget(title);
        row->addStretch(1);
        auto* temperature = new FanTemperatureSpin(m_unit);
        temperature->setObjectName(QStringLiteral("fanPointTemperature%1").arg(i));
        temperature->setRange(20, 110);
        temperature->setValue(int(std::lround(m_curve.points[i].temperature)));
        auto* level = new QSpinBox;
        level->setObjectName(QStringLiteral("fanPointLevel%1").arg(i));
        level->setRange(0, 100);
        level->setSingleStep(5);
        level->setSuffix(QStringLiteral("%"));
        level->setAlignment(Qt::AlignRight);
        level->setValue(m_curve.points[i].level);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("fanPointRemove%1").arg(i));
        Symbols::setIcon(remove, QStringLiteral("minus.circle"), 16, TextStyle::secondary);
        remove->setAutoRaise(true);
        remove->setToolTip(QStringLiteral("Remove this point"));
        remove->setEnabled(m_curve.points.size() >= 3);
        connect(temperature, &QSpinBox::valueChanged, this, [this, i](int value) {
            if (i < m_curve.points.size()) m_curve.points[i].temperature = value;
            commit();
        });
        connect(level, &QSpinBox::valueChanged, this, [this, i](int value) {
            if (i < m_curve.points.size()) m_curve.points[i].level = value;
            commit();
        });
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (i >= m_curve.points.size()) return;
            m_curve.points.erase(m_curve.points.begin() + qsizetype(i));
            QMetaObject::invokeMethod(
                this, [this] { rebuildRows(); }, Qt::QueuedConnection);
            commit();
        });
        row->addWidget(temperature);
        row->addWidget(level);
        row->addWidget(remove);
        m_rows->addLayout(row);
    }
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    auto* add = new QPushButton(Symbols::icon(QStringLiteral("plus"), 14, Theme::label()),
                                QStringLiteral("Add point"));
    add->setObjectName(QStringLiteral("fanPointAdd"));
    add->setEnabled(m_curve.points.size() < 8);
    connect(add, &QPushButton::clicked, this, [this] {
        if (m_curve.points.size() >= 8) return;
        m_curve.points.push_back(nextPoint(m_curve.points));
        QMetaObject::invokeMethod(
            this, [this] { rebuildRows(); }, Qt::QueuedConnection);
        commit();
    });
    addRow->addWidget(add);
    m_rows->addLayout(addRow);
}

}  // namespace quillmar
