#include "Panel/TimerModule.h"

#include "Core/Format.h"
#include "Design/ModuleButtons.h"
#include "Design/Motion.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Timer/CountdownTimer.h"
#include "Panel/PanelRules.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace quillmar {

namespace {

// The round "More lengths" button that opens the menu of longer lengths.
class MoreLengthsButton : public PressableButton {
public:
    MoreLengthsButton() : PressableButton(1.0, false, 12) {
        setFixedSize(24, 24);
        setToolTip(QStringLiteral("More lengths"));
        setAccessibleName(QStringLiteral("More lengths"));
    }
    QSize sizeHint() const override { return QSize(24, 24); }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::primary(0.08));
        p.drawEllipse(rect);
        Symbols::paint(p, rect, QStringLiteral("ellipsis"), Theme::label(), 11);
    }
    QPainterPath hitShape() const override {
        QPainterPath path;
        path.addEllipse(QRectF(rect()));
        return path;
    }
};

}  // namespace

TimerRing::TimerRing(QWidget* parent) : QWidget(parent) { setFixedSize(38, 38); }

void TimerRing::setProgress(double progress) {
    if (progress == m_target) return;
    m_target = progress;
    if (m_animation) m_animation->stop();
    // The arc moves linearly over half a second, so the once-a-second tick reads as a steady sweep.
    if (!isVisible() || Motion::reduceMotion() || progress < m_progress) {
        m_progress = progress;
        update();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(m_progress);
    animation->setEndValue(progress);
    animation->setDuration(500);
    animation->setEasingCurve(QEasingCurve::Linear);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        update();
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TimerRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(Theme::primary(0.09), 4, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(r);
    // Starts at the top and grows clockwise; a dot at the very start.
    const double fraction = std::clamp(std::max(m_progress, 0.001), 0.0, 1.0);
    p.setPen(QPen(Theme::gradient(Theme::accent(), r), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, 90 * 16, -int(std::round(fraction * 360 * 16)) - 1);
    Symbols::paint(p, QRectF(rect()), QStringLiteral("timer"), Theme::accent(), 13);
}

TimerModule::TimerModule(CountdownTimer& timer, QWidget* parent)
    : Module(12, nullptr, parent), m_timer(timer) {
    setObjectName(QStringLiteral("timerModule"));
    auto* faces = new QWidget;
    auto* stack = new QStackedLayout(faces);

    // Idle face.
    m_idle = new QWidget;
    m_idle->setObjectName(QStringLiteral("timerIdle"));
    auto* idle = new QHBoxLayout(m_idle);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(6);
    auto* symbol = new SymbolView(QStringLiteral("timer"), 12, TextStyle::secondary);
    idle->addWidget(symbol);
    idle->addWidget(new TextLabel(QStringLiteral("Timer"), Theme::moduleTitle()));
    idle->addStretch(1);
    idle->addSpacing(4);
    for (int minutes : TimerFace::chipLengths()) {
        auto* chip = new ChipButton(TimerFace::chipTitle(minutes), false,
                                    [this, minutes] { m_timer.start(minutes, QString()); });
        chip->setObjectName(QStringLiteral("timerChip%1").arg(minutes));
        idle->addWidget(chip);
    }
    auto* more = new MoreLengthsButton;
    more->setObjectName(QStringLiteral("timerMore"));
    more->setAction([this, more] {
        QMenu menu(more);
        for (int minutes : TimerFace::menuLengths()) {
            menu.addAction(TimerFace::menuTitle(minutes),
                           [this, minutes] { m_timer.start(minutes, QString()); });
        }
        menu.exec(more->mapToGlobal(QPoint(0, more->height())));
    });
    idle->addWidget(more);
    stack->addWidget(m_idle);

    // Running face.
    m_running = new QWidget;
    m_running->setObjectName(QStringLiteral("timerRunning"));
    auto* running = new QHBoxLayout(m_running);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(12);
    m_ring = new TimerRing;
    running->addWidget(m_ring);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QFont timeFont = Theme::font(22, QFont::DemiBold, Theme::Design::rounded);
    m_time = new TextLabel({}, timeFont);
    m_time->setNumericTransition(true);
    m_caption = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    texts->addWidget(m_time);
    texts->addWidget(m_caption);
    running->addLayout(texts, 1);
    auto* add = new CircleIconButton(QStringLiteral("plus"), QStringLiteral("Add a minute"), false, 28,
                                     [this] { m_timer.add(1); });
    add->setObjectName(QStringLiteral("timerAdd"));
    m_pause = new CircleIconButton(QStringLiteral("pause.fill"), QStringLiteral("Pause"), true, 28, [this] {
        if (m_timer.isPaused()) {
            m_timer.resume();
        } else {
            m_timer.pause();
        }
    });
    m_pause->setObjectName(QStringLiteral("timerPause"));
    auto* cancel = new CircleIconButton(QStringLiteral("xmark"), QStringLiteral("Cancel timer"), false, 28,
                                        [this] { m_timer.cancel(); });
    cancel->setObjectName(QStringLiteral("timerCancel"));
    running->addWidget(add);
    running->addWidget(m_pause);
    running->addWidget(cancel);
    stack->addWidget(m_running);
    setContent(faces);

    connect(&m_timer, &CountdownTimer::changed, this, &TimerModule::refresh);
    refresh();
}

void TimerModule::refresh() {
    const bool active = m_timer.isRunning() || m_timer.isPaused();
    auto* stack = static_cast<QStackedLayout*>(content()->layout());
    QWidget* face = active ? m_running : m_idle;
    if (stack->currentWidget() != face) {
        stack->setCurrentWidget(face);
        // The face that takes over fades in; the first one simply stands there.
        if (isVisible()) Motion::appear(face, Appearance{}, Motion::calm());
    }
    if (!active) return;
    m_ring->setProgress(m_timer.progress());
    m_time->setText(Format::countdown(m_timer.remaining()));
    m_caption->setText(TimerFace::caption(m_timer.isPaused(), m_timer.label()));
    const bool paused = m_timer.isPaused();
    m_pause->setSymbol(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"));
    m_pause->setToolTip(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    m_pause->setAccessibleName(m_pause->toolTip());
}

}  // namespace quillmar
