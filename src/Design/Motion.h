#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

class QVariantAnimation;

namespace quillmar {

/// A critically damped spring (no overshoot) described by its response: the
/// time in seconds it takes to cover most of the way to the target.
struct Spring {
    double response = 0.32;
    bool operator==(const Spring&) const = default;
};

/// The standard animations and the reduce-motion rule.
namespace Motion {
/// State changes: meters, sparklines, gauges, bars, tab changes.
Spring calm();
/// Immediate feedback: press, hover, focus, toggles, the recorder's state.
Spring quick();
/// Page transitions.
Spring glide();

/// Position (0 to 1) of a critically damped spring `seconds` after it left 0 for 1.
double springPosition(double response, double seconds);
/// How long an animation with `spring` runs until it is visually at rest.
int durationMs(Spring spring);
/// The spring's shape over normalised time: the same for every response, since
/// the duration scales with the response.
QEasingCurve curve();

/// Whether animations are reduced to an instant change (the user's accessibility choice).
bool reduceMotion();
void setReduceMotion(bool on);

/// Configures `animation` for `spring`: the spring curve and its duration, or
/// an instant change while motion is reduced.
void configure(QVariantAnimation& animation, Spring spring);
}  // namespace Motion

/// One animated number. Owners set a target; the value follows it with a
/// spring, or jumps when motion is reduced or the widget is not visible yet.
class SpringValue : public QObject {
    Q_OBJECT
public:
    explicit SpringValue(double initial, Spring spring, QObject* parent = nullptr);
    ~SpringValue() override;

    double value() const { return m_value; }
    double target() const { return m_target; }
    bool isAnimating() const;
    void setSpring(Spring spring) { m_spring = spring; }

    /// Springs to `target` from wherever the value is now.
    void animateTo(double target);
    /// Sets the value at once, stopping any animation.
    void jumpTo(double value);

Q_SIGNALS:
    void valueChanged(double value);

private:
    double m_value;
    double m_target;
    Spring m_spring;
    QPointer<QVariantAnimation> m_animation;
};

}  // namespace quillmar
