#include "Design/Motion.h"

#include <QVariantAnimation>
#include <cmath>
#include <numbers>

namespace quillmar {
namespace {

// Settling constant: the spring covers 99.9 % of its way after K / omega seconds.
constexpr double kSettle = 9.233;

// The user's choice arrives through setReduceMotion(); QUILLMAR_REDUCE_MOTION=1 sets it at start.
bool s_reduceMotion = qEnvironmentVariableIntValue("QUILLMAR_REDUCE_MOTION") != 0;

double shape(double p) {
    static const double end = 1.0 - (1.0 + kSettle) * std::exp(-kSettle);
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    const double x = kSettle * p;
    return (1.0 - (1.0 + x) * std::exp(-x)) / end;
}

}  // namespace

namespace Motion {

Spring calm() { return Spring{0.32}; }
Spring quick() { return Spring{0.18}; }
Spring glide() { return Spring{0.42}; }

double springPosition(double response, double seconds) {
    if (response <= 0 || seconds <= 0) return seconds > 0 ? 1.0 : 0.0;
    const double omega = 2.0 * std::numbers::pi / response;
    const double x = omega * seconds;
    return 1.0 - (1.0 + x) * std::exp(-x);
}

int durationMs(Spring spring) {
    return static_cast<int>(std::lround(kSettle * spring.response / (2.0 * std::numbers::pi) * 1000.0));
}

QEasingCurve curve() {
    QEasingCurve c;
    c.setCustomType(shape);
    return c;
}

bool reduceMotion() { return s_reduceMotion; }
void setReduceMotion(bool on) { s_reduceMotion = on; }

void configure(QVariantAnimation& animation, Spring spring) {
    if (s_reduceMotion) {
        animation.setEasingCurve(QEasingCurve::Linear);
        animation.setDuration(0);
        return;
    }
    animation.setEasingCurve(curve());
    animation.setDuration(durationMs(spring));
}

}  // namespace Motion

SpringValue::SpringValue(double initial, Spring spring, QObject* parent)
    : QObject(parent), m_value(initial), m_target(initial), m_spring(spring) {}

SpringValue::~SpringValue() {
    if (m_animation) m_animation->stop();
}

bool SpringValue::isAnimating() const {
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void SpringValue::jumpTo(double value) {
    if (m_animation) m_animation->stop();
    m_target = value;
    if (m_value == value) return;
    m_value = value;
    Q_EMIT valueChanged(m_value);
}

void SpringValue::animateTo(double target) {
    if (target == m_target && (isAnimating() || m_value == target)) return;
    if (Motion::reduceMotion() || std::isnan(target) || std::isnan(m_value)) {
        jumpTo(target);
        return;
    }
    m_target = target;
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            if (!m_animation || m_animation->state() != QAbstractAnimation::Running) return;
            m_value = v.toDouble();
            Q_EMIT valueChanged(m_value);
        });
        connect(m_animation, &QVariantAnimation::finished, this, [this] {
            if (m_value != m_target) {
                m_value = m_target;
                Q_EMIT valueChanged(m_value);
            }
        });
    }
    m_animation->stop();
    Motion::configure(*m_animation, m_spring);
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

}  // namespace quillmar
