#include "Design/SegmentedBar.h"

#include "Design/Motion.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace quillmar {

SegmentedBar::SegmentedBar(std::vector<Segment> segments, double height, QWidget* parent)
    : QWidget(parent), m_segments(std::move(segments)), m_height(height) {
    setFixedHeight(int(std::ceil(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_progress = new SpringValue(1, Motion::figure(), this);
    connect(m_progress, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    for (const auto& s : m_segments) m_drawn.push_back(s.fraction);
}

std::vector<double> SegmentedBar::segmentWidths(const std::vector<double>& fractions, double width) {
    std::vector<double> out;
    out.reserve(fractions.size());
    for (double f : fractions) {
        const double w = std::isnan(f) ? 0.0 : width * std::min(f, 1.0) - kSpacing;
        out.push_back(std::max(w, 0.0));
    }
    return out;
}

void SegmentedBar::setSegments(std::vector<Segment> segments) {
    std::vector<double> before, after;
    for (const auto& s : m_segments) before.push_back(s.fraction);
    for (const auto& s : segments) after.push_back(s.fraction);
    if (before == after) {
        // Same widths: only a new colour needs a repaint.
        if (segments == m_segments) return;
        m_segments = std::move(segments);
        update();
        return;
    }
    // A change under a quarter of a pixel cannot be seen: the values are kept,
    // and the bar neither animates nor repaints for it.
    if (m_progress->value() >= 1.0 && m_drawn.size() == after.size() &&
        m_segments.size() == segments.size()) {
        bool sameLook = true;
        double most = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            sameLook =
                sameLook && segments[i].id == m_segments[i].id && segments[i].color == m_segments[i].color;
            most = std::max(most, std::abs(after[i] - m_drawn[i]) * width());
        }
        if (sameLook && most < 0.25) {
            m_segments = std::move(segments);
            return;
        }
    }
    m_drawn = after;
    // Animate from what is on screen now when the list keeps its length.
    if (m_progress->value() < 1.0 && m_from.size() == before.size()) {
        for (size_t i = 0; i < before.size(); ++i) m_from[i] += (before[i] - m_from[i]) * m_progress->value();
    } else {
        m_from = before;
    }
    m_segments = std::move(segments);
    if (isVisible() && m_from.size() == after.size()) {
        // The edge that moves farthest, in pixels (each edge sits at the sum of
        // the fractions before it): a quarter pixel is the smallest step shown.
        double from = 0, to = 0, travel = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            from += std::isnan(m_from[i]) ? 0.0 : m_from[i];
            to += std::isnan(after[i]) ? 0.0 : after[i];
            travel = std::max(travel, std::abs(to - from));
        }
        travel *= width();
        m_progress->setMinimumStep(travel > 0 ? 0.25 / travel : 0.0);
        m_progress->jumpTo(0);
        m_progress->animateTo(1);
    } else {
        m_progress->jumpTo(1);
    }
    update();
}

void SegmentedBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, 0, width(), m_height);
    const QPainterPath track = Theme::capsule(bar);
    p.fillPath(track, Theme::primary(0.08));
    p.setClipPath(track);
    std::vector<double> fractions;
    const double progress = m_progress->value();
    for (size_t i = 0; i < m_segments.size(); ++i) {
        double f = m_segments[i].fraction;
        if (progress < 1.0 && m_from.size() == m_segments.size()) f = m_from[i] + (f - m_from[i]) * progress;
        fractions.push_back(f);
    }
    const std::vector<double> widths = segmentWidths(fractions, bar.width());
    double x = 0;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        if (widths[i] > 0) {
            const QRectF r(x, 0, widths[i], m_height);
            p.fillPath(Theme::continuousRect(r, std::min(3.0, std::min(r.width(), r.height()) / 2)),
                       Theme::gradient(m_segments[i].color, r));
        }
        x += widths[i] + kSpacing;
    }
}

class LegendItem::Dot : public QWidget {
public:
    Dot(const QColor& color, QWidget* parent) : QWidget(parent), color(color) { setFixedSize(7, 7); }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(0, 0, 7, 7));
    }
};

LegendItem::LegendItem(const QColor& color, const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    m_dot = new Dot(color, this);
    m_label = new TextLabel(label, Theme::font(10.5), TextStyle::secondary, this);
    // Shown at its ideal size, never cut.
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);
    m_value = new TextLabel(value, Theme::font(12, QFont::DemiBold, Theme::Design::rounded),
                            TextStyle::primary, this);
    m_value->setNumericTransition(true);
    column->addWidget(m_value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LegendItem::setColor(const QColor& color) {
    m_dot->color = color;
    m_dot->update();
}

QColor LegendItem::color() const { return m_dot->color; }

void LegendItem::setLabel(const QString& label) { m_label->setText(label); }
void LegendItem::setValue(const QString& value) { m_value->setText(value); }

}  // namespace quillmar
