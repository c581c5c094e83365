#include "Design/Sparkline.h"

#include "Design/Motion.h"
#include "Design/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quillmar {

Sparkline::Sparkline(std::vector<double> values, std::optional<double> maxValue, const QColor& tint,
                     QWidget* parent)
    : QWidget(parent), m_values(std::move(values)), m_maxValue(maxValue), m_tint(tint) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_progress = new SpringValue(1, Motion::figure(), this);
    // While a change runs, only the part of the chart that moves is repainted:
    // a history that is still short leaves its flat left part alone.
    connect(m_progress, &SpringValue::valueChanged, this, [this] {
        if (m_changing.isEmpty())
            update();
        else
            update(m_changing);
    });
}

QRectF Sparkline::plotArea() const {
    // Keep the stroke inside the widget at both extremes.
    return QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
}

QRect Sparkline::changingStrip(const std::vector<double>& target, double top) const {
    if (m_from.size() != target.size() || target.size() < 2 || m_fromTop != top) return {};
    size_t first = 0;
    while (first < target.size() && m_from[first] == target[first]) ++first;
    if (first == target.size()) return {};
    // A point's neighbours share its tangents: the curve moves from two points
    // before the first changed one.
    const size_t from = first >= 2 ? first - 2 : 0;
    if (from == 0) return {};
    const QRectF plot = plotArea();
    const double x = plot.left() + plot.width() * double(from) / xTop(target.size());
    // The line's width and round cap reach past the point.
    constexpr double kStroke = 2;
    return QRectF(x - kStroke, 0, width() - x + kStroke, height()).toAlignedRect() & rect();
}

void Sparkline::resizeEvent(QResizeEvent* event) {
    m_changing = QRect();
    QWidget::resizeEvent(event);
}

std::vector<double> Sparkline::series(const std::vector<double>& values) {
    if (values.size() >= size_t(kMinimumPoints)) return values;
    std::vector<double> out(size_t(kMinimumPoints) - values.size(), 0.0);
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

double Sparkline::yTop(const std::vector<double>& values, std::optional<double> maxValue) {
    double top = 1.0;
    if (maxValue)
        top = *maxValue;
    else if (!values.empty())
        top = *std::max_element(values.begin(), values.end());
    if (std::isnan(top)) top = 1.0;
    return std::max(0.0001, top);
}

double Sparkline::xTop(size_t count) { return double(std::max<size_t>(count, 2) - 1); }

void Sparkline::setValues(std::vector<double> values) {
    if (values == m_values) return;
    // Start the change from what is on screen now.
    const std::vector<double> previous = series(m_values);
    const double progress = m_progress->value();
    if (progress < 1.0 && m_from.size() == previous.size()) {
        std::vector<double> shown(previous.size());
        for (size_t i = 0; i < shown.size(); ++i) shown[i] = m_from[i] + (previous[i] - m_from[i]) * progress;
        m_from = shown;
    } else {
        m_from = previous;
    }
    m_fromTop = yTop(m_values, m_maxValue);
    m_values = std::move(values);
    const std::vector<double> target = series(m_values);
    m_changing = QRect();
    if (isVisible() && target.size() == m_from.size()) {
        const double top = yTop(m_values, m_maxValue);
        // The farthest any point travels, in pixels: steps that move it less
        // than a quarter pixel are not worth a frame.
        double travel = 0;
        for (size_t i = 0; i < target.size(); ++i) {
            const double a = std::isnan(m_from[i]) ? 0.0 : m_from[i] / m_fromTop;
            const double b = std::isnan(target[i]) ? 0.0 : target[i] / top;
            travel = std::max(travel, std::abs(b - a));
        }
        travel *= plotArea().height();
        if (travel == 0 && !m_progress->isAnimating()) {
            // A longer run of zeros, or a new scale over a flat line, draws the same picture.
            m_progress->jumpTo(1);
            return;
        }
        m_changing = changingStrip(target, top);
        m_progress->setMinimumStep(travel > 0 ? 0.25 / travel : 0.0);
        m_progress->jumpTo(0);
        m_progress->animateTo(1);
    } else {
        m_progress->jumpTo(1);
    }
    if (m_changing.isEmpty())
        update();
    else
        update(m_changing);
}

void Sparkline::setMaxValue(std::optional<double> maxValue) {
    m_maxValue = maxValue;
    m_changing = QRect();
    update();
}

void Sparkline::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

QPainterPath Sparkline::smoothPath(const std::vector<QPointF>& pts) {
    QPainterPath path;
    const size_t n = pts.size();
    if (n == 0) return path;
    path.moveTo(pts[0]);
    if (n == 1) return path;
    // Fritsch-Carlson tangents: smooth, through every point, no overshoot.
    std::vector<double> slope(n - 1), tangent(n);
    for (size_t i = 0; i + 1 < n; ++i) {
        const double dx = pts[i + 1].x() - pts[i].x();
        slope[i] = dx != 0 ? (pts[i + 1].y() - pts[i].y()) / dx : 0.0;
    }
    tangent[0] = slope[0];
    tangent[n - 1] = slope[n - 2];
    for (size_t i = 1; i + 1 < n; ++i) {
        if (slope[i - 1] * slope[i] <= 0)
            tangent[i] = 0;
        else
            tangent[i] = 2.0 / (1.0 / slope[i - 1] + 1.0 / slope[i]);
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        const double dx = pts[i + 1].x() - pts[i].x();
        path.cubicTo(QPointF(pts[i].x() + dx / 3, pts[i].y() + tangent[i] * dx / 3),
                     QPointF(pts[i + 1].x() - dx / 3, pts[i + 1].y() - tangent[i + 1] * dx / 3), pts[i + 1]);
    }
    return path;
}

void Sparkline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = m_tint.isValid() ? m_tint : Theme::accent();
    const std::vector<double> target = series(m_values);
    const double progress = m_progress->value();
    const double top = yTop(m_values, m_maxValue);
    std::vector<double> shown = target;
    double shownTop = top;
    if (progress < 1.0 && m_from.size() == target.size()) {
        for (size_t i = 0; i < shown.size(); ++i) shown[i] = m_from[i] + (target[i] - m_from[i]) * progress;
        shownTop = m_fromTop + (top - m_fromTop) * progress;
    }

    const QRectF plot = plotArea();
    const double xMax = xTop(shown.size());
    std::vector<QPointF> pts;
    pts.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        const double v = std::isnan(shown[i]) ? 0.0 : shown[i];
        pts.emplace_back(plot.left() + plot.width() * double(i) / xMax,
                         plot.bottom() - plot.height() * (v / shownTop));
    }
    // The curve flattened once: stroking and filling a polyline costs a
    // fraction of offsetting sixty curves, and a chart repaints every frame
    // while it moves.
    const QList<QPolygonF> flattened = smoothPath(pts).toSubpathPolygons();
    const QPolygonF line = flattened.isEmpty() ? QPolygonF() : flattened.front();
    p.setClipRect(rect());

    QPolygonF area = line;
    area << QPointF(pts.back().x(), plot.bottom()) << QPointF(pts.front().x(), plot.bottom());
    QLinearGradient fill(plot.topLeft(), plot.bottomLeft());
    QColor high = tint, low = tint;
    high.setAlphaF(0.28);
    low.setAlphaF(0.02);
    fill.setColorAt(0, high);
    fill.setColorAt(1, low);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(area);

    QPen pen(tint, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
}

}  // namespace quillmar
