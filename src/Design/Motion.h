#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <optional>

class QVariantAnimation;
class QWidget;

namespace quillmar {

/// A critically damped spring (no overshoot) described by its response: the
/// time in seconds it takes to cover most of the way to the target.
struct Spring {
    double response = 0.32;
    /// Frames a second its value moves at: 0 follows the toolkit's animation clock
    /// (the display's rate). Springs of one pace share one clock, so that what they
    /// move repaints in the same frames.
    int framesPerSecond = 0;
    bool operator==(const Spring&) const = default;
};

/// A plain timed ease: what some changes keep while motion is reduced, in
/// place of their spring.
struct Ease {
    int durationMs = 0;
    QEasingCurve::Type curve = QEasingCurve::Linear;
    bool operator==(const Ease&) const = default;
};

/// How a widget comes on screen: it fades in, rising by `rise` points and
/// growing from `scaleFrom` about `anchor` (top or centre).
struct Appearance {
    double rise = 0;
    double scaleFrom = 1;
    Qt::Alignment anchor = Qt::AlignCenter;
};

/// The standard animations and the reduce-motion rule.
namespace Motion {
/// State changes: tab changes, the settings window's sections, the onboarding.
Spring calm();
/// Figures that follow live readings: rolling numbers, sparklines, meters, gauges
/// and bars. Readings arrive every second: a shorter move at a lower frame rate
/// reads the same and costs a third of the frames.
Spring figure();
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
/// Whether the desktop asks for no animations; either this or the own switch reduces motion.
void setDesktopReducesMotion(bool on);

/// Configures `animation` for `spring`: the spring curve and its duration, or
/// an instant change while motion is reduced.
void configure(QVariantAnimation& animation, Spring spring);
/// The same, but while motion is reduced the change takes the short `reduced` ease.
void configure(QVariantAnimation& animation, Spring spring, Ease reduced);

/// A tab change while motion is reduced: ease-out over 0.12 s.
Ease reducedTabChange();

/// Brings `widget` in as `appearance` describes, animated with `spring`. While
/// motion is reduced it only fades, with `reduced` (or at once without one).
/// Starting again replaces a running appearance.
void appear(QWidget* widget, Appearance appearance, Spring spring,
            std::optional<Ease> reduced = std::nullopt);
/// Takes `widget` away: it fades out with `spring` where it stands and is then
/// deleted. While motion is reduced it fades with `reduced`, or goes at once without one.
void disappear(QWidget* widget, Spring spring, std::optional<Ease> reduced = std::nullopt);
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
    /// While motion is reduced, changes take this ease instead of jumping.
    void setReducedEase(std::optional<Ease> ease) { m_reduced = ease; }
    /// The smallest change worth announcing while the value moves: a view sets
    /// what moves its picture by less than it can show, so that the slow end of
    /// a spring does not repaint pixels that stay the same. Its last value is
    /// always announced; a paced spring arrives there as soon as the rest of its
    /// way is smaller than the step.
    void setMinimumStep(double step) { m_step = std::max(0.0, step); }

    /// Springs to `target` from wherever the value is now.
    void animateTo(double target);
    /// Sets the value at once, stopping any animation.
    void jumpTo(double value);
    /// Springs to `target` when `animated`, else jumps there (views animate only while shown).
    void moveTo(double target, bool animated);
    /// Plays a transition from 0 to 1 when `animated`, else settles at 1 (symbol replacements).
    void replay(bool animated);

Q_SIGNALS:
    void valueChanged(double value);

private:
    friend class SpringClock;
    /// Moves a paced spring to where it is `elapsedMs` after it started.
    void step(qint64 elapsedMs);
    void announce(double value);
    void stopPaced();

    double m_value;
    double m_target;
    double m_announced;
    double m_step = 0;
    Spring m_spring;
    std::optional<Ease> m_reduced;
    QPointer<QVariantAnimation> m_animation;
    // A paced spring's run: where it started, when (on its clock) and for how long.
    int m_pacedAt = 0;  ///< the pace of the clock it runs on, 0 while it is not paced
    double m_from = 0;
    qint64 m_startedMs = 0;
    int m_durationMs = 0;
};

}  // namespace quillmar
