#include "Design/Meter.h"

#include "Design/Motion.h"
#include "Design/Theme.h"

#include <QPainter>
#include <cmath>

namespace quillmar {

Meter::Meter(double fraction, double warnAt, double dangerAt, double height, QWidget* parent)
    : QWidget(parent), m_fraction(fraction), m_warnAt(warnAt), m_dangerAt(dangerAt), m_height(height) {
    setFixedHeight(int(std::ceil(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_shown = new SpringValue(fraction, Motion::figure(), this);
    connect(m_shown, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
}

void Meter::setFraction(double fraction) {
    if (fraction == m_fraction) return;
    m_fraction = fraction;
    // The fill's end moving less than a quarter pixel is no frame's worth.
    m_shown->setMinimumStep(width() > 0 ? 0.25 / width() : 0.0);
    m_shown->moveTo(fraction, isVisible());
    update();
}

void Meter::setThresholds(double warnAt, double dangerAt) {
    m_warnAt = warnAt;
    m_dangerAt = dangerAt;
    update();
}

QColor Meter::fillColor() const { return Theme::thresholdColor(m_fraction, m_warnAt, m_dangerAt); }

double Meter::fillWidth(double fraction, double width, double height) {
    const double c = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    return std::max(height, width * c);
}

QSize Meter::sizeHint() const { return QSize(120, int(std::ceil(m_height))); }

void Meter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), m_height);
    p.fillPath(Theme::capsule(track), Theme::primary(0.08));
    const double w = std::min(track.width(), fillWidth(m_shown->value(), track.width(), m_height));
    p.fillPath(Theme::capsule(QRectF(0, 0, w, m_height)), fillColor());
}

}  // namespace quillmar
