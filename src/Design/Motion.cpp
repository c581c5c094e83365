#include "Design/Motion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsEffect>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <vector>

namespace quillmar {
namespace {

// Settling constant: the spring covers 99.9 % of its way after K / omega seconds.
constexpr double kSettle = 9.233;

// The user's choice arrives through setReduceMotion(); QUILLMAR_REDUCE_MOTION=1 sets it at start.
bool s_reduceMotion = qEnvironmentVariableIntValue("QUILLMAR_REDUCE_MOTION") != 0;
// The desktop's own setting (animations turned off) counts as well.
bool s_desktopReducesMotion = false;

double shape(double p) {
    static const double end = 1.0 - (1.0 + kSettle) * std::exp(-kSettle);
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    const double x = kSettle * p;
    return (1.0 - (1.0 + x) * std::exp(-x)) / end;
}

/// Draws its widget faded, lowered and shrunk by what is left of an appearance.
class AppearEffect : public QGraphicsEffect {
public:
    AppearEffect(Appearance appearance, QObject* parent)
        : QGraphicsEffect(parent), m_appearance(appearance) {}

    void setProgress(double progress) {
        m_progress = progress;
        update();
    }

    /// Runs `start` once the widget has first been drawn.
    void onFirstDraw(std::function<void()> start) { m_firstDraw = std::move(start); }

protected:
    QRectF boundingRectFor(const QRectF& rect) const override {
        return rect.adjusted(0, 0, 0, std::max(0.0, m_appearance.rise));
    }

    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull()) return;
        const double left = 1.0 - m_progress;
        const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
        const QPointF anchor(source.center().x(),
                             m_appearance.anchor.testFlag(Qt::AlignTop) ? source.top() : source.center().y());
        const double scale = m_appearance.scaleFrom + (1.0 - m_appearance.scaleFrom) * m_progress;
        painter->save();
        painter->setOpacity(painter->opacity() * std::clamp(m_progress, 0.0, 1.0));
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(anchor);
        painter->scale(scale, scale);
        painter->translate(-anchor + QPointF(0, m_appearance.rise * left));
        painter->drawPixmap(offset, pixmap);
        painter->restore();
        if (m_firstDraw) std::exchange(m_firstDraw, nullptr)();
    }

private:
    Appearance m_appearance;
    double m_progress = 0;
    std::function<void()> m_firstDraw;
};

}  // namespace

/// Steps every running spring of one pace from a single timer, so that the figures
/// a reading moves change in the same frames and the window repaints once for them.
/// It runs only while one of its springs moves.
class SpringClock : public QObject {
public:
    static SpringClock& of(int framesPerSecond) {
        static std::map<int, QPointer<SpringClock>> clocks;
        QPointer<SpringClock>& clock = clocks[framesPerSecond];
        if (!clock) clock = new SpringClock(framesPerSecond, QCoreApplication::instance());
        return *clock;
    }

    qint64 now() const { return m_clock.elapsed(); }

    void add(SpringValue* spring) {
        m_running.push_back(spring);
        if (!m_timer.isActive()) m_timer.start();
    }

    void remove(SpringValue* spring) {
        std::erase(m_running, spring);
        if (m_running.empty()) m_timer.stop();
    }

private:
    SpringClock(int framesPerSecond, QObject* parent) : QObject(parent) {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(std::max(1, 1000 / std::max(1, framesPerSecond)));
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 at = now();
            const std::vector<SpringValue*> due = m_running;
            for (SpringValue* spring : due) {
                // A listener of an earlier one may have stopped or deleted it meanwhile.
                if (std::find(m_running.begin(), m_running.end(), spring) != m_running.end())
                    spring->step(at - spring->m_startedMs);
            }
        });
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
    std::vector<SpringValue*> m_running;
};

namespace Motion {

Spring calm() { return Spring{0.32}; }
Spring figure() { return Spring{0.24, 20}; }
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

bool reduceMotion() { return s_reduceMotion || s_desktopReducesMotion; }
void setReduceMotion(bool on) { s_reduceMotion = on; }
void setDesktopReducesMotion(bool on) { s_desktopReducesMotion = on; }

void configure(QVariantAnimation& animation, Spring spring) {
    if (reduceMotion()) {
        animation.setEasingCurve(QEasingCurve::Linear);
        animation.setDuration(0);
        return;
    }
    animation.setEasingCurve(curve());
    animation.setDuration(durationMs(spring));
}

void configure(QVariantAnimation& animation, Spring spring, Ease reduced) {
    if (!reduceMotion()) {
        configure(animation, spring);
        return;
    }
    animation.setEasingCurve(reduced.curve);
    animation.setDuration(reduced.durationMs);
}

Ease reducedTabChange() { return Ease{120, QEasingCurve::OutQuad}; }

namespace {

/// Runs an appearance of `widget` from `from` to `to` (1 is fully there); `finished` runs at its end.
/// With `fromFirstDraw` the clock starts once the widget is first drawn in its shown window:
/// building and laying out a new page can take longer than a short fade on a busy machine, and
/// a fade whose time ran out before its first picture would show as a jump.
void play(QWidget* widget, Appearance appearance, Spring spring, std::optional<Ease> reduced, double from,
          double to, std::function<void(QWidget*)> finished, bool fromFirstDraw = false) {
    auto* effect = new AppearEffect(appearance, widget);
    effect->setProgress(from);
    widget->setGraphicsEffect(effect);  // replaces (and deletes) a running one
    auto* animation = new QVariantAnimation(effect);
    animation->setStartValue(from);
    animation->setEndValue(to);
    if (reduced)
        configure(*animation, spring, *reduced);
    else
        configure(*animation, spring);
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& v) { effect->setProgress(v.toDouble()); });
    QPointer<QWidget> guard = widget;
    QObject::connect(animation, &QVariantAnimation::finished, effect, [guard, effect, finished] {
        if (guard && guard->graphicsEffect() == effect) finished(guard);
    });
    if (fromFirstDraw && widget->window()->isVisible()) {
        // Started after the picture is out, not from inside its painting.
        QPointer<QVariantAnimation> pending = animation;
        effect->onFirstDraw([pending] {
            QTimer::singleShot(0, pending,
                               [pending] { pending->start(QAbstractAnimation::DeleteWhenStopped); });
        });
        return;
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

void appear(QWidget* widget, Appearance appearance, Spring spring, std::optional<Ease> reduced) {
    if (!widget) return;
    if (reduceMotion()) {
        if (!reduced || reduced->durationMs <= 0) return;  // an instant change: nothing to draw
        appearance = Appearance{};                         // a fade alone
    }
    play(
        widget, appearance, spring, reduced, 0.0, 1.0,
        [](QWidget* shown) { shown->setGraphicsEffect(nullptr); }, true);
}

void disappear(QWidget* widget, Spring spring, std::optional<Ease> reduced) {
    if (!widget) return;
    if (reduceMotion() && (!reduced || reduced->durationMs <= 0)) {
        delete widget;
        return;
    }
    play(widget, Appearance{}, spring, reduced, 1.0, 0.0, [](QWidget* gone) { gone->deleteLater(); });
}

}  // namespace Motion

SpringValue::SpringValue(double initial, Spring spring, QObject* parent)
    : QObject(parent), m_value(initial), m_target(initial), m_announced(initial), m_spring(spring) {}

SpringValue::~SpringValue() {
    if (m_animation) m_animation->stop();
    stopPaced();
}

bool SpringValue::isAnimating() const {
    return m_pacedAt > 0 || (m_animation && m_animation->state() == QAbstractAnimation::Running);
}

void SpringValue::announce(double value) {
    m_announced = value;
    Q_EMIT valueChanged(value);
}

void SpringValue::stopPaced() {
    if (m_pacedAt == 0) return;
    SpringClock::of(m_pacedAt).remove(this);
    m_pacedAt = 0;
}

void SpringValue::step(qint64 elapsedMs) {
    const double value = elapsedMs >= m_durationMs
                             ? m_target
                             : m_from + (m_target - m_from) * shape(double(elapsedMs) / double(m_durationMs));
    // Once what is left of the way is less than the owner can show, the spring has arrived:
    // its slow end would only keep the clock (and the window's frames) running for nothing.
    if (value == m_target || (m_step > 0 && std::abs(m_target - value) < m_step)) {
        stopPaced();
        m_value = m_target;
        if (m_announced != m_target) announce(m_target);
        return;
    }
    m_value = value;
    if (std::abs(m_value - m_announced) >= m_step) announce(m_value);
}

void SpringValue::moveTo(double target, bool animated) {
    if (animated)
        animateTo(target);
    else
        jumpTo(target);
}

void SpringValue::replay(bool animated) {
    if (animated) {
        jumpTo(0);
        animateTo(1);
    } else {
        jumpTo(1);
    }
}

void SpringValue::jumpTo(double value) {
    if (m_animation) m_animation->stop();
    stopPaced();
    m_target = value;
    if (m_value == value && m_announced == value) return;
    m_value = value;
    m_announced = value;
    Q_EMIT valueChanged(m_value);
}

void SpringValue::animateTo(double target) {
    if (target == m_target && (isAnimating() || m_value == target)) return;
    const bool eased = Motion::reduceMotion() && m_reduced && m_reduced->durationMs > 0;
    if ((Motion::reduceMotion() && !eased) || std::isnan(target) || std::isnan(m_value)) {
        jumpTo(target);
        return;
    }
    m_target = target;
    if (m_spring.framesPerSecond > 0 && !eased) {
        if (m_animation) m_animation->stop();
        SpringClock& clock = SpringClock::of(m_spring.framesPerSecond);
        m_from = m_value;
        m_startedMs = clock.now();
        m_durationMs = std::max(1, Motion::durationMs(m_spring));
        if (m_pacedAt != m_spring.framesPerSecond) {
            stopPaced();
            m_pacedAt = m_spring.framesPerSecond;
            clock.add(this);
        }
        return;
    }
    stopPaced();
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            if (!m_animation || m_animation->state() != QAbstractAnimation::Running) return;
            m_value = v.toDouble();
            if (m_value != m_target && std::abs(m_value - m_announced) < m_step) return;
            m_announced = m_value;
            Q_EMIT valueChanged(m_value);
        });
        connect(m_animation, &QVariantAnimation::finished, this, [this] {
            if (m_value != m_target || m_announced != m_target) {
                m_value = m_target;
                m_announced = m_target;
                Q_EMIT valueChanged(m_value);
            }
        });
    }
    m_animation->stop();
    if (m_reduced)
        Motion::configure(*m_animation, m_spring, *m_reduced);
    else
        Motion::configure(*m_animation, m_spring);
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

}  // namespace quillmar
