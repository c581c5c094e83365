#include "Design/RingGauge.h"

#include "Design/Motion.h"
#include "Design/PaintedImage.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

namespace quillmar {

namespace {
constexpr double kLineWidth = 5;
}

class RingGauge::Ring : public QWidget {
public:
    explicit Ring(RingGauge* gauge) : QWidget(gauge), m_gauge(gauge) {
        const int side = int(std::ceil(gauge->m_size + kLineWidth));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The ring is drawn again only when it changes; a rolling figure over it copies it back.
        const QColor track = Theme::primary(0.09);
        const QColor level = m_gauge->levelColor();
        const double t = trimEnd(m_gauge->m_shown->value());
        const PaintedImage::Key key{double(track.rgba()), double(level.rgba()), t, m_gauge->m_size};
        m_image.paint(this, event->region(), key, [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            const double s = m_gauge->m_size;
            const QRectF circle((width() - s) / 2, (height() - s) / 2, s, s);
            p.setPen(QPen(track, kLineWidth, Qt::SolidLine, Qt::FlatCap));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle);
            QPen arc(Theme::gradient(level, circle), kLineWidth, Qt::SolidLine, Qt::RoundCap);
            p.setPen(arc);
            // Qt angles run counter-clockwise from three o'clock in 1/16 degrees:
            // start at twelve and sweep clockwise.
            p.drawArc(circle, 90 * 16, -int(std::round(t * 360.0 * 16)));
        });
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        m_image.clear();
    }

private:
    RingGauge* m_gauge;
    PaintedImage m_image;
};

RingGauge::RingGauge(const QString& label, double fraction, const QString& valueText,
                     std::optional<QString> detail, double warnAt, double dangerAt, double size,
                     QWidget* parent)
    : QWidget(parent),
      m_label(label),
      m_fraction(fraction),
      m_valueText(valueText),
      m_warnAt(warnAt),
      m_dangerAt(dangerAt),
      m_size(size) {
    m_shown = new SpringValue(std::isnan(fraction) ? 0.0 : fraction, Motion::figure(), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6 - int(kLineWidth / 2));  // the ring's frame already holds half the stroke
    m_ring = new Ring(this);
    column->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_value = new TextLabel(valueText, Theme::font(size * 0.24, QFont::DemiBold, Theme::Design::rounded),
                            TextStyle::primary, m_ring);
    m_value->setAlignment(Qt::AlignCenter);
    m_value->setMinimumScale(0.6);
    m_value->setNumericTransition(true);
    m_value->setObjectName(QStringLiteral("ringValue"));
    const double inset = kLineWidth / 2 + 6;
    const int valueHeight = m_value->sizeHint().height();
    m_value->setGeometry(int(std::round(inset)), (m_ring->height() - valueHeight) / 2,
                         int(std::round(m_ring->width() - 2 * inset)), valueHeight);
    auto* caption = new QVBoxLayout;
    caption->setSpacing(0);
    m_labelView = new TextLabel(label, Theme::tileTitle(), TextStyle::primary, this);
    m_labelView->setAlignment(Qt::AlignCenter);
    m_detail = new TextLabel(detail.value_or(QString()), Theme::font(10), TextStyle::secondary, this);
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setVisible(detail.has_value());
    caption->addWidget(m_labelView);
    caption->addWidget(m_detail);
    column->addLayout(caption);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_shown, &SpringValue::valueChanged, m_ring, qOverload<>(&QWidget::update));
    updateAccessibleName();
}

QColor RingGauge::levelColor(double fraction, double warnAt, double dangerAt) {
    return Theme::thresholdColor(fraction, warnAt, dangerAt);
}

double RingGauge::trimEnd(double fraction) {
    if (std::isnan(fraction)) return 0.001;
    return std::max(std::min(fraction, 1.0), 0.001);
}

void RingGauge::setFraction(double fraction) {
    if (fraction == m_fraction || (std::isnan(fraction) && std::isnan(m_fraction))) return;
    const QColor before = levelColor();
    m_fraction = fraction;
    const double shown = std::isnan(fraction) ? 0.0 : fraction;
    // An arc end that moves under a quarter of a pixel along the circle cannot
    // be seen: the value is kept, and the ring neither animates nor repaints.
    const double moved = std::abs(trimEnd(shown) - trimEnd(m_shown->target())) * std::numbers::pi * m_size;
    if (moved < 0.25 && !m_shown->isAnimating() && levelColor() == before) return;
    m_shown->setMinimumStep(0.25 / (std::numbers::pi * std::max(1.0, m_size)));
    m_shown->moveTo(shown, isVisible());
    m_ring->update();
}

void RingGauge::setValueText(const QString& text) {
    if (text == m_valueText) return;
    m_valueText = text;
    m_value->setText(text);
    updateAccessibleName();
}

void RingGauge::setLabel(const QString& label) {
    m_label = label;
    m_labelView->setText(label);
    updateAccessibleName();
}

void RingGauge::setDetail(std::optional<QString> detail) {
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

void RingGauge::setThresholds(double warnAt, double dangerAt) {
    m_warnAt = warnAt;
    m_dangerAt = dangerAt;
    m_ring->update();
}

void RingGauge::updateAccessibleName() { setAccessibleName(m_label + QLatin1Char(' ') + m_valueText); }

}  // namespace quillmar
