#include "Features/Island/Views/IslandBlurFade.h"

#include "Design/Motion.h"

#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quillmar::IslandBlurFade {
namespace {

constexpr double kBlurRadius = 6;
constexpr double kShrink = 0.04;

/// Draws its widget through `paint` while its amount is above 0.
class Effect : public QGraphicsEffect {
public:
    explicit Effect(QObject* parent) : QGraphicsEffect(parent) {}

    double amount() const { return m_amount; }
    void setAmount(double amount) {
        if (amount == m_amount) return;
        m_amount = amount;
        update();
    }
    bool reduced = false;

protected:
    void draw(QPainter* painter) override {
        if (m_amount <= 0) {
            drawSource(painter);
            return;
        }
        if (m_amount >= 1) return;
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (picture.cacheKey() != m_source) {
            // The content changed: its coarser pictures are made again.
            m_source = picture.cacheKey();
            m_coarse.clear();
        }
        if (!picture.isNull()) paint(*painter, picture, offset, m_amount, reduced, &m_coarse);
    }

private:
    double m_amount = 0;
    qint64 m_source = 0;
    std::map<int, QPixmap> m_coarse;
};

void animate(QObject* owner, double from, double to, Timing timing, std::function<void(double)> step,
             std::function<void()> done) {
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(std::max(1, timing.durationMs));
    animation->setEasingCurve(timing.curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [step](const QVariant& v) { step(v.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, owner, std::move(done));
    if (timing.delayMs > 0) {
        QPointer<QVariantAnimation> guard = animation;
        QTimer::singleShot(timing.delayMs, animation, [guard] {
            if (guard) guard->start(QAbstractAnimation::DeleteWhenStopped);
        });
    } else {
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

}  // namespace

Timing insertion(bool reduceMotion) {
    if (reduceMotion) return {0, 150, QEasingCurve::OutQuad};
    return {90, 240, QEasingCurve::OutQuad};
}

Timing removal(bool) { return {0, 80, QEasingCurve::InQuad}; }

void paint(QPainter& painter, const QPixmap& picture, QPointF topLeft, double amount, bool reduceMotion,
           std::map<int, QPixmap>* coarse) {
    const double a = std::clamp(amount, 0.0, 1.0);
    if (a >= 1 || picture.isNull()) return;
    const QSizeF size = picture.deviceIndependentSize();
    painter.save();
    painter.setOpacity(painter.opacity() * (1 - a));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (reduceMotion || a <= 0) {
        painter.drawPixmap(topLeft, picture);
        painter.restore();
        return;
    }
    // Shrunk a little about the top centre.
    const double scale = 1 - kShrink * a;
    const QPointF anchor(topLeft.x() + size.width() / 2, topLeft.y());
    painter.translate(anchor);
    painter.scale(scale, scale);
    painter.translate(-anchor);
    const QRectF target(topLeft, size);
    // The blur: a picture about a radius of pixels coarser, smoothed back to its size. Whole
    // steps of coarseness look the same in motion, and each is made once per picture.
    const int factor = int(std::lround(1 + kBlurRadius * a * picture.devicePixelRatio()));
    if (factor < 2) {
        painter.drawPixmap(target, picture, QRectF(picture.rect()));
    } else {
        QPixmap made;
        QPixmap* chosen = nullptr;
        if (coarse) {
            auto it = coarse->find(factor);
            if (it != coarse->end()) chosen = &it->second;
        }
        if (!chosen) {
            const QSize small(std::max(1, picture.width() / factor), std::max(1, picture.height() / factor));
            made = picture.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            chosen = coarse ? &(*coarse)[factor] : &made;
            if (coarse) *chosen = made;
        }
        painter.drawPixmap(target, *chosen, QRectF(chosen->rect()));
    }
    painter.restore();
}

void play(QWidget* widget, bool arriving, std::function<void(QWidget*)> finished) {
    if (!widget) return;
    const bool reduced = Motion::reduceMotion();
    auto* effect = new Effect(widget);
    effect->reduced = reduced;
    const double from = arriving ? 1.0 : 0.0;
    if (auto* running = dynamic_cast<Effect*>(widget->graphicsEffect())) {
        // A departure taking over from an arrival (or the other way round) starts where it is.
        effect->setAmount(running->amount());
    } else {
        effect->setAmount(from);
    }
    widget->setGraphicsEffect(effect);  // replaces (and deletes) a running one
    QPointer<QWidget> guard = widget;
    const Timing timing = arriving ? insertion(reduced) : removal(reduced);
    animate(
        effect, effect->amount(), arriving ? 0.0 : 1.0, timing, [effect](double v) { effect->setAmount(v); },
        [guard, effect, arriving, finished] {
            if (!guard || guard->graphicsEffect() != effect) return;
            if (finished) finished(guard);
            if (!guard) return;
            if (arriving)
                guard->setGraphicsEffect(nullptr);
            else
                guard->deleteLater();
        });
}

std::optional<double> amountOf(const QWidget* widget) {
    if (auto* effect = widget ? dynamic_cast<const Effect*>(widget->graphicsEffect()) : nullptr)
        return effect->amount();
    return std::nullopt;
}

Amount::Amount(QObject* parent) : QObject(parent) {}

bool Amount::isMoving() const { return m_animation != nullptr; }

void Amount::set(double value) {
    ++m_run;
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    if (value == m_value) return;
    m_value = value;
    if (onChange) onChange();
}

void Amount::arrive() { run(0, insertion(Motion::reduceMotion())); }
void Amount::leave() { run(1, removal(Motion::reduceMotion())); }

void Amount::run(double to, Timing timing) {
    const double from = m_value;
    set(from);
    if (from == to) return;
    const quint64 run = m_run;
    auto* animation = new QVariantAnimation(this);
    m_animation = animation;
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(std::max(1, timing.durationMs));
    animation->setEasingCurve(timing.curve);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, run](const QVariant& v) {
        if (run != m_run) return;
        m_value = v.toDouble();
        if (onChange) onChange();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, run, animation] {
        animation->deleteLater();
        if (run != m_run) return;
        m_animation = nullptr;
        m_value = std::round(m_value);
        if (onChange) onChange();
    });
    if (timing.delayMs > 0) {
        QPointer<QVariantAnimation> guard = animation;
        QTimer::singleShot(timing.delayMs, animation, [guard] {
            if (guard) guard->start();
        });
    } else {
        animation->start();
    }
}

}  // namespace quillmar::IslandBlurFade
