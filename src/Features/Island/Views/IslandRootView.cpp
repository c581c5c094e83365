#include "Features/Island/Views/IslandRootView.h"

#include "Core/Format.h"
#include "Design/Symbols.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/Services/IslandDownloads.h"
#include "Features/Island/Services/IslandFileTray.h"
#include "Features/Island/Services/IslandNowPlaying.h"
#include "Features/Island/Services/IslandPower.h"
#include "Features/Island/Views/IslandArtworkView.h"
#include "Features/Island/Views/IslandBlurFade.h"
#include "Features/Island/Views/IslandDropView.h"
#include "Features/Island/Views/IslandExpandedView.h"
#include "Features/Island/Window/IslandController.h"
#include "Features/KeepAwake/KeepAwake.h"
#include "Features/Timer/CountdownTimer.h"
#include "Platform/X11/PixelPatch.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"

#include <QContextMenuEvent>
#include <QFileIconProvider>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using P = IslandPresentation;
using A = IslandActivityKind;

QColor green() { return QColor(52, 199, 89); }
QColor red() { return QColor(255, 69, 58); }
QColor orange() { return QColor(255, 159, 10); }

// Frame intervals of the compact row's moving parts: bars a few points tall, moving slowly, read
// as lively at 15 frames a second, a slow pulse at 20; faster would only spend the processor
// (30 frames kept a collapsed island playing music over 1 % of a core).
constexpr int kEqualizerFrameMs = 66;
constexpr int kPulseFrameMs = 50;

// The compact row's two moving parts, each in its own square: the frame timer repaints only that.
QRectF recordingDotRect(const QRectF& row) { return {row.x() + 12, row.center().y() - 4.5, 9, 9}; }
QRectF equalizerRect(const QRectF& row) { return {row.right() - 12 - 18, row.center().y() - 7, 18, 14}; }
QRectF ellipsisRect(const QRectF& row) { return {row.right() - 12 - 14, row.center().y() - 3, 14, 6}; }

// The ellipsis lights its dots one after another: a dot's turn, and a cycle of three turns and a rest.
constexpr double kEllipsisTurnMs = 300;
constexpr double kEllipsisCycleMs = 4 * kEllipsisTurnMs;

/// The ellipsis that stands for a download without a known size: three dots in white at 70 %,
/// each brightening in its turn while the others stay dim (all alike while motion is reduced).
void paintEllipsis(QPainter& p, const QRectF& row, qint64 elapsedMs) {
    const QRectF area = ellipsisRect(row);
    const double phase = std::fmod(double(elapsedMs), kEllipsisCycleMs) / kEllipsisTurnMs;
    const bool still = Motion::reduceMotion();
    const double d = 2.8;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        // Up from dim and back over its own turn, a little into the next one's.
        const double lit = still ? 1.0 : std::clamp(1.0 - std::abs(phase - (i + 0.5)) / 0.75, 0.0, 1.0);
        p.setBrush(IslandColors::white(0.7 * (0.35 + 0.65 * lit)));
        p.drawEllipse(QRectF(area.right() - d - (2 - i) * 5.2, area.center().y() - d / 2, d, d));
    }
}

/// Whether the download ear shows the ellipsis: no active download, or one without a fraction.
bool downloadHasNoFraction(IslandHub& hub) {
    const auto& active = hub.downloads().active();
    return active.empty() || !active.front().fraction;
}

/// The recording dot in the left ear, pulsing slowly unless motion is reduced; orange and
/// still while the recording is paused, as on its controls.
void paintRecordingDot(QPainter& p, const QRectF& row, qint64 elapsedMs, bool paused) {
    QColor c = paused ? orange() : red();
    c.setAlphaF(
        float(paused || Motion::reduceMotion() ? 1.0 : 0.725 + 0.275 * std::cos(elapsedMs / 900.0 * M_PI)));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(recordingDotRect(row));
}

/// The equalizer in the right ear, in the player's tint; dimmed and still while paused.
void paintEqualizer(QPainter& p, const QRectF& row, IslandNowPlaying& np, qint64 elapsedMs) {
    p.save();
    p.setOpacity(np.isPlaying() ? 1.0 : 0.55);
    IslandEqualizer::paintBars(p, equalizerRect(row), 4, np.tint().value_or(IslandColors::accent()),
                               np.isPlaying() && !Motion::reduceMotion(), elapsedMs / 1000.0);
    p.restore();
}

}  // namespace

IslandRootView::IslandRootView(IslandWindowModel& model, IslandActions actions, IslandController* controller,
                               QWidget* parent)
    : QWidget(parent), m_model(model), m_actions(std::move(actions)), m_controller(controller) {
    setObjectName(u"islandRoot"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    // The ears' clock is redrawn as its second turns, as the recording's controls are.
    m_clockTick = new QTimer(this);
    m_clockTick->setSingleShot(true);
    m_clockTick->setTimerType(Qt::PreciseTimer);
    connect(m_clockTick, &QTimer::timeout, this, [this] {
        update();
        followClock();
    });
    m_frame = new QTimer(this);
    m_frame->setTimerType(Qt::CoarseTimer);
    connect(m_frame, &QTimer::timeout, this, [this] {
        const auto area = movingRect();
        if (!area) {
            stopMovingPart();
            return;
        }
        const QRect dirty = area->toAlignedRect().adjusted(-1, -1, 1, 1);
        if (!showMovingFrame(dirty)) update(dirty);
    });
    m_since.start();
    m_row = new IslandBlurFade::Amount(this);
    m_row->onChange = [this] {
        update(compactRow().toAlignedRect().adjusted(-2, -2, 2, 2));
        followMovingPart();
        if (!m_row->isMoving()) Q_EMIT areaChanged();
    };
    m_shown = m_model.presentation();
    if (m_shown != P::rest && m_shown != P::peek) m_row->set(1);
    m_bubbleFade = fade([this](double v) {
        if (m_bubbleKind && bubbleRect()) update(bubbleRect()->toAlignedRect().adjusted(-2, -2, 2, 2));
        m_bubbleShown = v;
        if (m_bubbleShown <= 0 && !m_bubbleWanted) m_bubbleKind.reset();
        Q_EMIT outlineMoved();
    });
    m_kindFade = fade([this](double v) {
        m_kindShown = v;
        if (m_kindShown >= 1) m_rowFrom.reset();
        update(compactRow().toAlignedRect().adjusted(-2, -2, 2, 2));
        followMovingPart();
    });
    {
        const auto arr = arrangement();
        m_rowKind = arr.primary;
        m_bubbleWanted = m_shown == P::rest && arr.secondary.has_value();
        if (m_bubbleWanted) {
            m_bubbleKind = arr.secondary;
            m_bubbleShown = 1;
        }
    }
    m_hasActivity = arrangement().primary.has_value();
    m_tabs = tabCount();
    m_shapeMorph = new QVariantAnimation(this);
    m_shapeMorph->setStartValue(0.0);
    m_shapeMorph->setEndValue(1.0);
    connect(m_shapeMorph, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shapeProgress = v.toDouble();
        placeContent();
        update();
        followMovingPart();
        Q_EMIT outlineMoved();
    });
    connect(m_shapeMorph, &QAbstractAnimation::finished, this, &IslandRootView::areaChanged);
    connect(&m_model, &IslandWindowModel::frameChanged, this, [this] {
        placeContent();
        update();
        // The moving part's own frames stop while the whole outline moves and resume after.
        if (m_model.progress() >= 1 || m_frame->isActive()) followMovingPart();
    });
    connect(&m_model, &IslandWindowModel::animationEnded, this, &IslandRootView::areaChanged);
    connect(&m_model, &IslandWindowModel::presentationChanged, this, &IslandRootView::refresh);
    if (m_controller && m_controller->context().hub)
        connect(m_controller->context().hub, &IslandHub::changed, this, &IslandRootView::refresh);
    refresh();
}

IslandRootView::~IslandRootView() {
    // Content still fading out is deleted with this view's children, once this view's own
    // members are gone: its end must not reach a view half torn down (and through it the
    // window that fits itself to the view).
    for (const QPointer<QWidget>& leaving : std::as_const(m_leaving))
        if (leaving) disconnect(leaving, &QObject::destroyed, this, &IslandRootView::areaChanged);
}

int IslandRootView::tabCount() const {
    return m_controller ? int(m_controller->availableSections().size()) : 0;
}

IslandArrangement IslandRootView::arrangement() const {
    if (!m_controller || !m_controller->context().hub) return {};
    return m_controller->context().hub->arrangement();
}

IslandOutline IslandRootView::currentOutline() const {
    const IslandGeometry& g = m_model.geometry();
    const auto content = m_model.shownContentHeight();
    IslandOutline outline = g.outline(m_model.presentation(), m_hasActivity, m_tabs, content);
    if (m_model.progress() < 1) {
        const IslandOutline from = m_model.morphStart().value_or(
            g.outline(m_model.previousPresentation(), m_hasActivity, m_tabs, content));
        outline = from.interpolated(outline, m_model.progress());
    }
    if (m_shapeFrom && m_shapeProgress < 1) outline = m_shapeFrom->interpolated(outline, m_shapeProgress);
    return outline;
}

double IslandRootView::compactRowAmount() const { return m_row->value(); }

QVariantAnimation* IslandRootView::fade(std::function<void(double)> step) {
    auto* animation = new QVariantAnimation(this);
    // A stopped animation announces its value again when it is configured anew: only a running
    // one moves what it draws.
    connect(animation, &QVariantAnimation::valueChanged, this,
            [animation, step = std::move(step)](const QVariant& v) {
                if (animation->state() == QAbstractAnimation::Running) step(v.toDouble());
            });
    connect(animation, &QAbstractAnimation::finished, this, &IslandRootView::areaChanged);
    return animation;
}

QRectF IslandRootView::withShadow(const QRectF& bounds) const {
    // The shadow's strokes reach 7 points around the body moved 6 down.
    if (m_model.presentation() == P::rest) return bounds;
    return bounds.adjusted(-8, 0, 8, 6 + 8);
}

QRectF IslandRootView::drawnArea() const {
    QRectF area = withShadow(shapePath().boundingRect());
    if (auto bubble = bubbleRect()) area |= bubble->adjusted(-1, -1, 1, 1);
    return area;
}

QRectF IslandRootView::settledArea() const {
    const auto arr = arrangement();
    const IslandOutline target = m_model.geometry().outline(m_model.presentation(), arr.primary.has_value(),
                                                            tabCount(), m_model.contentHeight());
    QRectF area = withShadow(IslandShape::path(target, QRectF(rect())).boundingRect());
    if (m_model.presentation() == P::rest && arr.secondary) {
        const IslandGeometry& g = m_model.geometry();
        const double d = g.notch.height();
        const double restWidth = g.outline(P::rest, arr.primary.has_value(), tabCount(), std::nullopt).width;
        area |= QRectF(width() / 2.0 + restWidth / 2 + 6, 0, d, d).adjusted(-1, -1, 1, 1);
    }
    return area;
}

bool IslandRootView::isSettled() const {
    auto running = [](const QAbstractAnimation* a) { return a && a->state() == QAbstractAnimation::Running; };
    for (const QPointer<QWidget>& leaving : m_leaving)
        if (leaving) return false;
    return !m_model.isAnimating() && m_model.progress() >= 1 && !running(m_shapeMorph) &&
           !m_row->isMoving() && !running(m_bubbleFade) && !running(m_kindFade);
}

void IslandRootView::followOutlineInputs() {
    const bool activity = arrangement().primary.has_value();
    const int tabs = tabCount();
    if (activity == m_hasActivity && tabs == m_tabs) return;
    const IslandOutline drawn = currentOutline();
    m_hasActivity = activity;
    m_tabs = tabs;
    m_shapeMorph->stop();
    if (!isVisible()) {
        m_shapeFrom.reset();
        m_shapeProgress = 1;
        return;
    }
    m_shapeFrom = drawn;
    m_shapeProgress = 0;
    Motion::configure(*m_shapeMorph, IslandAnimation::morph(), IslandAnimation::reduced());
    m_shapeMorph->start();
}

QPainterPath IslandRootView::shapePath() const { return IslandShape::path(currentOutline(), QRectF(rect())); }

std::optional<QRectF> IslandRootView::bubbleRect() const {
    const auto arr = arrangement();
    if (!m_bubbleKind || m_bubbleShown <= 0) return std::nullopt;
    const IslandGeometry& g = m_model.geometry();
    const double d = g.notch.height();
    const double restWidth = g.outline(P::rest, arr.primary.has_value(), tabCount(), std::nullopt).width;
    const double cx = width() / 2.0 + restWidth / 2 + 6 + d / 2;
    return QRectF(cx - d / 2, 0, d, d);
}

QPainterPath IslandRootView::windowOutline() const {
    QPainterPath outline = shapePath();
    outline.setFillRule(Qt::WindingFill);
    if (auto bubble = bubbleRect()) outline.addEllipse(*bubble);
    return outline;
}

void IslandRootView::refresh() {
    const P p = m_model.presentation();
    if (p != m_shown) {
        // A presentation change starts from the shape drawn now: a spring of the shape's
        // own is taken over by the morph.
        m_shown = p;
        m_shapeMorph->stop();
        m_shapeFrom.reset();
        m_shapeProgress = 1;
    }
    followOutlineInputs();
    // Content that goes leaves quickly, fading and blurring where it stands; what comes
    // arrives a moment later the same way.
    auto leave = [this](QWidget* content) {
        m_leaving.removeAll(nullptr);
        m_leaving.append(content);
        connect(content, &QObject::destroyed, this, &IslandRootView::areaChanged);
        content->setObjectName(content->objectName() + u"-leaving"_s);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        IslandBlurFade::play(content, false);
    };
    if (p == P::expanded && !m_expanded) {
        m_expanded = new IslandExpandedView(m_model, m_actions, m_controller, this);
        m_expanded->show();
        IslandBlurFade::play(m_expanded, true);
    } else if (p != P::expanded && m_expanded) {
        leave(m_expanded);
        m_expanded = nullptr;
    }
    if (p == P::dropTarget && !m_drop) {
        m_drop = new IslandDropView(m_model.geometry().notch.size(), m_actions, this);
        m_drop->show();
        IslandBlurFade::play(m_drop, true);
    } else if (p != P::dropTarget && m_drop) {
        leave(m_drop);
        m_drop = nullptr;
    }
    const bool rowShown = p == P::rest || p == P::peek;
    if (rowShown && m_row->value() > 0 && !m_row->isMoving())
        m_row->arrive();
    else if (rowShown && m_row->isMoving() && m_row->value() > 0)
        m_row->arrive();  // an arrival, or a departure turned back midway
    else if (!rowShown && (m_row->value() < 1 || m_row->isMoving()))
        m_row->leave();
    placeContent();
    followActivities();
    // Time moves in the ears only while something there moves with it.
    const auto arr = arrangement();
    const bool compact = p == P::rest || p == P::peek;
    const IslandHub* hub = m_controller ? m_controller->context().hub : nullptr;
    m_clockShown =
        compact && hub && hub->recording() && (arr.primary == A::recording || arr.secondary == A::recording);
    followClock();
    followMovingPart();
    update();
    if (auto* w = window(); w && w != this) w->update();
}

void IslandRootView::followActivities() {
    const auto arr = arrangement();
    const bool animated = isVisible();
    // The compact row fades over to a new activity (from none, to none, or to another one).
    if (arr.primary != m_rowKind) {
        m_kindFade->stop();
        if (animated && m_row->value() < 1) {
            m_rowFrom = m_kindShown >= 0.5 ? m_rowKind : m_rowFrom;
            m_rowKind = arr.primary;
            m_kindShown = 0;
            m_kindFade->setStartValue(0.0);
            m_kindFade->setEndValue(1.0);
            Motion::configure(*m_kindFade, Motion::calm(), IslandAnimation::reduced());
            m_kindFade->start();
        } else {
            m_rowKind = arr.primary;
            m_rowFrom.reset();
            m_kindShown = 1;
        }
    }
    // The bubble scales up from 0.6 about its centre as it fades in, and back as it goes.
    const bool wanted = m_model.presentation() == P::rest && arr.secondary.has_value();
    if (arr.secondary && (wanted || !m_bubbleKind)) m_bubbleKind = arr.secondary;
    if (wanted == m_bubbleWanted) return;
    m_bubbleWanted = wanted;
    m_bubbleFade->stop();
    const double to = wanted ? 1.0 : 0.0;
    if (!animated) {
        m_bubbleShown = to;
        if (!wanted) m_bubbleKind.reset();
        return;
    }
    m_bubbleFade->setStartValue(m_bubbleShown);
    m_bubbleFade->setEndValue(to);
    Motion::configure(*m_bubbleFade, Motion::calm(), IslandAnimation::reduced());
    m_bubbleFade->start();
}

void IslandRootView::followMovingPart() {
    if (movingRect()) {
        const int interval = arrangement().primary == A::recording ? kPulseFrameMs : kEqualizerFrameMs;
        if (!m_frame->isActive() || m_frame->interval() != interval) m_frame->start(interval);
    } else {
        stopMovingPart();
    }
}

void IslandRootView::stopMovingPart() {
    m_frame->stop();
    if (m_patch) m_patch->hide();
}

bool IslandRootView::movingPartInside(const QRect& dirty) {
    const IslandOutline outline = currentOutline();
    if (!m_movingInside || m_movingInside->outline != outline || m_movingInside->dirty != dirty ||
        m_movingInside->size != size())
        m_movingInside = MovingInside{outline, dirty, size(), shapePath().contains(QRectF(dirty))};
    return m_movingInside->inside;
}

bool IslandRootView::showMovingFrame(const QRect& dirty) {
    QWidget* top = window();
    if (!isVisible() || top == this || !movingPartInside(dirty)) {
        if (m_patch) m_patch->hide();
        return false;
    }
    if (m_patch && !m_patch->belongsTo(top)) {
        m_patch.reset();
        m_patchTried = false;
    }
    if (!m_patch && !m_patchTried) {
        m_patchTried = true;
        m_patch = Platform::PixelPatch::create(top);
    }
    if (!m_patch) return false;
    // The frame in device pixels where the window would draw it.
    const double dpr = devicePixelRatioF();
    const QPoint at = mapTo(top, dirty.topLeft());
    const QPoint deviceAt(int(std::round(at.x() * dpr)), int(std::round(at.y() * dpr)));
    QImage frame(QSize(int(std::ceil(dirty.width() * dpr)), int(std::ceil(dirty.height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(dpr);
    frame.fill(Qt::black);
    {
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-QPointF(dirty.topLeft()));
        paintMovingPart(p, dirty);
    }
    m_patch->show(frame, deviceAt);
    return true;
}

QRectF IslandRootView::compactRow() const {
    const IslandGeometry& g = m_model.geometry();
    // The tab count last followed: asking the settings again on every frame costs more than the frame.
    const double restWidth = g.outline(P::rest, true, m_tabs, std::nullopt).width;
    return {width() / 2.0 - restWidth / 2, 0, restWidth, g.notch.height()};
}

bool IslandRootView::recordingPaused() const {
    const IslandHub* hub = m_controller ? m_controller->context().hub : nullptr;
    return hub && hub->recording() && hub->recording()->paused;
}

std::optional<QRectF> IslandRootView::movingRect() const {
    const P p = m_model.presentation();
    if ((p != P::rest && p != P::peek) || m_model.progress() < 1 || Motion::reduceMotion() ||
        m_row->value() > 0 || (m_shapeFrom && m_shapeProgress < 1) || m_kindShown < 1)
        return std::nullopt;
    IslandHub* hub = m_controller ? m_controller->context().hub : nullptr;
    if (!hub) return std::nullopt;
    const auto primary = arrangement().primary;
    if (primary == A::nowPlaying && hub->context().settings && hub->nowPlayingService().isPlaying())
        return equalizerRect(compactRow());
    if (primary == A::recording && hub->recording() && !hub->recording()->paused)
        return recordingDotRect(compactRow());
    if (primary == A::download && downloadHasNoFraction(*hub)) return ellipsisRect(compactRow());
    return std::nullopt;
}

void IslandRootView::paintMovingPart(QPainter& p, const QRect& dirty) {
    // Only the part's own square: the body below it, then the part, as the full paint draws them.
    // The square lies inside the body wherever the row puts it; clipping each frame to the whole
    // outline would cost more than the part itself, so the clip is taken only where it cuts.
    if (!movingPartInside(dirty)) p.setClipPath(shapePath(), Qt::IntersectClip);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(dirty);
    const auto primary = arrangement().primary;
    if (primary == A::recording)
        paintRecordingDot(p, compactRow(), m_since.elapsed(), recordingPaused());
    else if (primary == A::download)
        paintEllipsis(p, compactRow(), m_since.elapsed());
    else
        paintEqualizer(p, compactRow(), m_controller->context().hub->nowPlayingService(), m_since.elapsed());
}

void IslandRootView::placeContent() {
    const IslandGeometry& g = m_model.geometry();
    const bool activity = arrangement().primary.has_value();
    if (m_expanded) {
        const IslandOutline o = g.outline(P::expanded, activity, tabCount(), m_model.shownContentHeight());
        m_expanded->setGeometry(int(std::round(width() / 2.0 - o.width / 2)), 0, int(o.width), int(o.height));
    }
    if (m_drop) {
        const IslandOutline o = g.outline(P::dropTarget, false, tabCount(), std::nullopt);
        m_drop->setGeometry(int(std::round(width() / 2.0 - o.width / 2)), 0, int(o.width), int(o.height));
    }
    if (QWidget* content = m_expanded ? static_cast<QWidget*>(m_expanded) : m_drop)
        content->setMask(QRegion(shapePath().translated(-content->pos()).toFillPolygon().toPolygon()));
}

void IslandRootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

void IslandRootView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (const auto moving = movingRect(); moving && moving->adjusted(-1, -1, 1, 1).contains(event->rect())) {
        paintMovingPart(p, event->rect());
        return;
    }
    const QPainterPath shape = shapePath();
    const P presentation = m_model.presentation();
    if (presentation != P::rest) {
        // The shadow: soft black below the body.
        for (int i = 1; i <= 7; ++i) {
            QColor c(0, 0, 0, int(0.45 * 255 / 7.0 * (1.0 - i / 8.0)));
            p.setPen(QPen(c, i * 2.0));
            p.setBrush(Qt::NoBrush);
            p.drawPath(shape.translated(0, 6));
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(shape);
    const double rowAmount = m_row->value();
    if ((m_rowKind || m_rowFrom) && rowAmount < 1) {
        const QRectF row = compactRow();
        p.save();
        p.setClipPath(shape);
        if (m_rowFrom && m_kindShown < 1) paintRow(p, row, *m_rowFrom, 1 - m_kindShown, rowAmount);
        if (m_rowKind) paintRow(p, row, *m_rowKind, m_kindShown, rowAmount);
        p.restore();
    }
    if (auto bubble = bubbleRect()) paintScaledBubble(p, *bubble, *m_bubbleKind);
}

void IslandRootView::paintRow(QPainter& p, const QRectF& row, IslandActivityKind kind, double opacity,
                              double amount) {
    if (opacity <= 0) return;
    if (opacity >= 1 && amount <= 0) {
        paintCompact(p, row, kind);
        return;
    }
    p.save();
    p.setOpacity(p.opacity() * opacity);
    paintFadingCompact(p, row, kind, amount);
    p.restore();
}

void IslandRootView::paintScaledBubble(QPainter& p, const QRectF& circle, IslandActivityKind kind) {
    if (m_bubbleShown >= 1) {
        paintBubble(p, circle, kind);
        return;
    }
    // Drawn whole into a picture first, so that its parts fade together.
    const double dpr = devicePixelRatioF();
    QPixmap picture((circle.size() * dpr).toSize());
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    {
        QPainter inner(&picture);
        inner.setRenderHint(QPainter::Antialiasing);
        inner.translate(-circle.topLeft());
        paintBubble(inner, circle, kind);
    }
    const double scale = 0.6 + 0.4 * m_bubbleShown;
    p.save();
    p.setOpacity(p.opacity() * m_bubbleShown);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(circle.center());
    p.scale(scale, scale);
    p.drawPixmap(QRectF(-circle.width() / 2, -circle.height() / 2, circle.width(), circle.height()), picture,
                 QRectF(picture.rect()));
    p.restore();
}

void IslandRootView::followClock() {
    const IslandHub* hub = m_controller ? m_controller->context().hub : nullptr;
    IslandRecording::armTick(*m_clockTick, m_clockShown && hub ? hub->recording() : std::nullopt);
}

QString IslandRootView::earText(IslandActivityKind kind, const IslandHub& hub, bool right) {
    IslandHub& h = const_cast<IslandHub&>(hub);
    switch (kind) {
        case A::charging:
            if (!right) return u"Charging"_s;
            return Format::percent(h.power().level().value_or(1.0));
        case A::recording:
            if (!right || !hub.recording()) return {};
            return Format::countdown(double(hub.recording()->seconds(QDateTime::currentDateTimeUtc())));
        case A::timer:
            if (!right || !hub.context().timer) return {};
            return Format::countdown(hub.context().timer->remaining());
        case A::download: {
            if (!right) return {};
            const auto& active = h.downloads().active();
            if (!active.empty() && active.front().fraction) return Format::percent(*active.front().fraction);
            return u"…"_s;
        }
        case A::keepAwake: {
            if (!right || !hub.context().keepAwake) return {};
            const KeepAwake& k = *hub.context().keepAwake;
            return k.endsAt() ? Format::countdown(k.remaining()) : u"On"_s;
        }
        case A::tray: return right ? QString::number(h.tray().items().size()) : QString();
        case A::downloaded:
        case A::nowPlaying: return {};
    }
    return {};
}

void IslandRootView::paintCompact(QPainter& p, const QRectF& row, IslandActivityKind kind) {
    if (!m_controller || !m_controller->context().hub) return;
    IslandHub& hub = *m_controller->context().hub;
    const QRectF left(row.x() + 12, row.y(), 58, row.height());
    const QRectF right(row.right() - 12 - 58, row.y(), 58, row.height());
    const double cy = row.center().y();
    auto text = [&](const QRectF& r, const QString& t, const QColor& c, double size, Qt::Alignment align,
                    bool rounded = true) {
        p.setFont(islandFont(size, QFont::DemiBold, rounded));
        p.setPen(c);
        p.drawText(r, align | Qt::AlignVCenter, t);
    };
    const QString rightText = earText(kind, hub, true);
    switch (kind) {
        case A::charging: {
            Symbols::paint(p, QRectF(left.x(), cy - 7, 14, 14), u"bolt.fill"_s, green(), 12);
            text(left.adjusted(18, 0, 0, 0), u"Charging"_s, Qt::white, 10.5, Qt::AlignLeft, false);
            const double level = hub.power().level().value_or(1.0);
            const QRectF battery(right.right() - 22, cy - 5.5, 22, 11);
            text(QRectF(right.x(), row.y(), right.width() - 26, row.height()), rightText, Qt::white, 11.5,
                 Qt::AlignRight);
            p.setPen(QPen(IslandColors::white(0.45), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(battery, 3, 3);
            p.setPen(Qt::NoPen);
            p.setBrush(green());
            p.drawRoundedRect(QRectF(battery.x() + 1.5, cy - 4, std::max(level * 19, 2.0), 8), 1.8, 1.8);
            break;
        }
        case A::recording:
            paintRecordingDot(p, row, m_since.elapsed(), recordingPaused());
            text(right, rightText, red(), 12, Qt::AlignRight);
            break;
        case A::downloaded: {
            Symbols::paint(p, QRectF(left.x(), cy - 8, 16, 16), u"checkmark.circle.fill"_s, green(), 14);
            if (hub.lastDownloaded()) {
                static QFileIconProvider icons;
                const QIcon icon = icons.icon(QFileInfo(hub.lastDownloaded()->toLocalFile()));
                icon.paint(&p, QRectF(right.right() - 20, cy - 10, 20, 20).toRect());
            }
            break;
        }
        case A::timer: {
            const CountdownTimer* timer = hub.context().timer;
            IslandRing::paint(p, QRectF(left.x(), cy - 7.5, 15, 15), timer ? timer->progress() : 0,
                              IslandColors::accent(), 2.2);
            QColor c = IslandColors::accent();
            if (timer && timer->isPaused()) c.setAlphaF(0.55f);
            text(right, rightText, c, 12.5, Qt::AlignRight);
            break;
        }
        case A::download: {
            const auto& active = hub.downloads().active();
            const double fraction =
                !active.empty() && active.front().fraction ? *active.front().fraction : 0.08;
            const QRectF ring(left.x(), cy - 8, 16, 16);
            IslandRing::paint(p, ring, fraction, IslandColors::accent(), 2.2);
            Symbols::paint(p, ring.adjusted(3.5, 3.5, -3.5, -3.5), u"arrow.down"_s, Qt::white, 7.5);
            if (downloadHasNoFraction(hub))
                paintEllipsis(p, row, m_since.elapsed());
            else
                text(right, rightText, Qt::white, 11.5, Qt::AlignRight);
            break;
        }
        case A::nowPlaying: {
            IslandNowPlaying& np = hub.nowPlayingService();
            IslandArtworkView::paint(p, QRectF(left.x(), cy - 10, 20, 20), np.artwork(), std::nullopt, 5);
            paintEqualizer(p, row, np, m_since.elapsed());
            break;
        }
        case A::keepAwake:
            Symbols::paint(p, QRectF(left.x(), cy - 8, 16, 16), u"cup.and.heat.waves.fill"_s,
                           IslandColors::accent(), 13);
            text(right, rightText, IslandColors::accent(), 12.5, Qt::AlignRight);
            break;
        case A::tray:
            Symbols::paint(p, QRectF(left.x(), cy - 8, 16, 16), u"tray.full.fill"_s, IslandColors::white(0.9),
                           12.5);
            text(right, rightText, Qt::white, 12, Qt::AlignRight);
            break;
    }
}

void IslandRootView::paintFadingCompact(QPainter& p, const QRectF& row, IslandActivityKind kind,
                                        double amount) {
    // The row is drawn once into a picture of its own, which the fade then draws.
    const double dpr = devicePixelRatioF();
    const QRectF area = row.adjusted(-2, -2, 2, 2);
    QPixmap picture((area.size() * dpr).toSize());
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    {
        QPainter inner(&picture);
        inner.setRenderHint(QPainter::Antialiasing);
        inner.translate(-area.topLeft());
        paintCompact(inner, row, kind);
    }
    IslandBlurFade::paint(p, picture, area.topLeft(), amount, Motion::reduceMotion());
}

void IslandRootView::paintBubble(QPainter& p, const QRectF& circle, IslandActivityKind kind) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(circle);
    if (!m_controller || !m_controller->context().hub) return;
    IslandHub& hub = *m_controller->context().hub;
    const double d = circle.width();
    const QRectF inner = circle.adjusted(7, 7, -7, -7);
    const QRectF glyph = circle.adjusted(d / 2 - 7, d / 2 - 7, 7 - d / 2, 7 - d / 2);
    switch (kind) {
        case A::charging: Symbols::paint(p, glyph, u"bolt.fill"_s, green(), 12); break;
        case A::recording:
            p.setBrush(red());
            p.drawEllipse(QRectF(circle.center().x() - 4.5, circle.center().y() - 4.5, 9, 9));
            break;
        case A::downloaded: Symbols::paint(p, glyph, u"checkmark"_s, green(), 12); break;
        case A::timer:
            IslandRing::paint(p, inner, hub.context().timer ? hub.context().timer->progress() : 0,
                              IslandColors::accent(), 2.4);
            break;
        case A::download: {
            const auto& active = hub.downloads().active();
            IslandRing::paint(p, inner,
                              !active.empty() && active.front().fraction ? *active.front().fraction : 0.08,
                              IslandColors::accent(), 2.4);
            break;
        }
        case A::nowPlaying: {
            IslandNowPlaying& np = hub.nowPlayingService();
            if (!np.artwork().isNull()) {
                QPainterPath clip;
                clip.addEllipse(circle.adjusted(5, 5, -5, -5));
                p.save();
                p.setClipPath(clip);
                p.drawImage(circle.adjusted(5, 5, -5, -5), np.artwork());
                p.restore();
            } else {
                IslandEqualizer::paintBars(p,
                                           QRectF(circle.center().x() - 6, circle.center().y() - 5.5, 12, 11),
                                           3, np.tint().value_or(IslandColors::accent()), false, 0);
            }
            break;
        }
        case A::keepAwake:
            Symbols::paint(p, glyph, u"cup.and.heat.waves.fill"_s, IslandColors::accent(), 12);
            break;
        case A::tray:
            p.setFont(islandFont(12, QFont::Bold, true));
            p.setPen(Qt::white);
            p.drawText(circle, Qt::AlignCenter, QString::number(hub.tray().items().size()));
            break;
    }
}

void IslandRootView::contextMenuEvent(QContextMenuEvent* event) {
    if (!shapePath().contains(event->pos())) return;
    QMenu menu;
    auto dismiss = m_actions.dismiss;
    menu.addAction(u"Island settings…"_s, [dismiss] {
        if (dismiss) dismiss();
        const auto& env = SettingsEnvironment::current();
        if (env.openSettings) env.openSettings(SettingsSelection::module(u"island"_s));
    });
    IslandHub* hub = m_controller ? m_controller->context().hub : nullptr;
    if (hub && !hub->tray().items().isEmpty())
        menu.addAction(u"Clear file tray"_s, [hub] { hub->tray().clear(); });
    menu.exec(event->globalPos());
}

}  // namespace quillmar
