#include "Features/Capture/Record/RecordingControls.h"
#include "Platform/WindowOpacity.h"

#include "Core/Format.h"
#include "Design/Motion.h"
#include "Design/PressableButton.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"
#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/Record/ScreenRecorder.h"
#include "Features/Capture/Scroll/ScrollingCapture.h"
#include "Platform/X11/OverlayWindow.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

constexpr int kPillMargin = 8;  // around the capsule, for its shadow
constexpr int kPillCapsuleHeight = 36;
constexpr int kPillButton = 28;
constexpr int kPillDot = 9;
constexpr int kPillTimeWidth = 48;
constexpr int kPillFadeMs = 180;

void fadeInChrome(QWidget* window) {
    Platform::WindowOpacity::set(window, 0);
    auto* fade = new QVariantAnimation(window);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(Motion::reduceMotion() ? 0 : kPillFadeMs);
    QObject::connect(fade, &QVariantAnimation::valueChanged, window,
                     [window](const QVariant& v) { Platform::WindowOpacity::set(window, v.toDouble()); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QScreen* recordedScreen(quint32 displayID) {
    const auto screens = QGuiApplication::screens();
    const int index = int(displayID) - 1;
    if (index >= 0 && index < screens.size()) return screens[index];
    return nullptr;
}

/// The stop button: a white rounded square on a red circle.
class StopButton : public PressableButton {
public:
    StopButton() : PressableButton(0.9, false, 14) { setFixedSize(kPillButton, kPillButton); }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::red());
        p.drawEllipse(rect);
        const QRectF square(rect.center() - QPointF(5, 5), QSizeF(10, 10));
        p.fillPath(Theme::continuousRect(square, 2.5), Qt::white);
    }
    QPainterPath hitShape() const override {
        QPainterPath path;
        path.addEllipse(QRectF(rect()));
        return path;
    }
};

/// The pause button: a round, hover-lit button with the pause or play glyph.
class RoundSymbolButton : public PressableButton {
public:
    RoundSymbolButton() : PressableButton(0.9, true, 14) {
        setFixedSize(kPillButton, kPillButton);
        setLabelFont(Theme::font(11, QFont::Bold));
    }

protected:
    QPainterPath hitShape() const override {
        QPainterPath path;
        path.addEllipse(QRectF(rect()));
        return path;
    }
};

}  // namespace

// --- RecordingControls ---------------------------------------------------------

RecordingControls& RecordingControls::shared() {
    static RecordingControls controls;
    return controls;
}

QRect RecordingControls::pillFrame(QSize pill, const QRect& visible, const std::optional<QRect>& area) {
    const int x = visible.left() + (visible.width() - pill.width()) / 2;
    QRect frame(QPoint(x, visible.top() + 6), pill);
    if (area && area->intersects(frame)) frame.moveTop(visible.bottom() + 1 - pill.height() - 10);
    return frame;
}

RecordingControls::Placement RecordingControls::placement(const RecordTarget& target) {
    Placement out;
    QScreen* screen = nullptr;
    switch (target.kind) {
        case RecordTarget::Kind::screen: screen = recordedScreen(target.displayID); break;
        case RecordTarget::Kind::area:
            screen = recordedScreen(target.displayID);
            if (screen) out.area = target.rect.translated(screen->geometry().topLeft()).toAlignedRect();
            break;
        case RecordTarget::Kind::window:
            if (const auto id = CaptureEngine::displayID(target.frame)) screen = recordedScreen(*id);
            break;
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    out.visible = screen ? screen->availableGeometry() : QRect();
    // Below the island where it rests at the top of the screen (a bar's band already lies
    // outside the available part; on Wayland nothing is).
    const QRect island = CaptureChrome::keptClear(out.visible);
    if (!island.isEmpty() && island.top() <= out.visible.top() + 6) out.visible.setTop(island.bottom() + 1);
    return out;
}

void RecordingControls::show(const RecordTarget& target) {
    close();
    const Placement place = placement(target);
    if (place.area) {
        m_frame = AreaFrameView::showAround(QRectF(*place.area));
        m_frame->setObjectName(u"recordingAreaFrame"_s);
    }
    QWidget* window = CaptureChrome::makeWindow(false);
    window->setObjectName(u"recordingPill"_s);
    auto* pill = new RecordingPill(ScreenRecorder::shared(), window);
    const QSize size = pill->sizeHint();
    pill->setGeometry(QRect(QPoint(0, 0), size));
    window->setGeometry(pillFrame(size, place.visible, place.area));
    // The pill grows with its label (an hour's clock, the microphone mark): the outline follows.
    WindowShape::setOutline(window, [window] {
        const QRectF capsule =
            QRectF(window->rect()).adjusted(kPillMargin, kPillMargin, -kPillMargin, -kPillMargin);
        return Theme::continuousRect(capsule, capsule.height() / 2);
    });
    window->show();
    CaptureChrome::add(window);
    fadeInChrome(window);
    m_pill = window;
}

void RecordingControls::close() {
    for (QPointer<QWidget>* window : {&m_pill, &m_frame}) {
        if (!*window) continue;
        CaptureChrome::remove(*window);
        (*window)->hide();
        (*window)->deleteLater();
        *window = nullptr;
    }
}

// --- RecordingPill -------------------------------------------------------------

RecordingPill::RecordingPill(ScreenRecorder& recorder, QWidget* parent)
    : QWidget(parent), m_recorder(recorder) {
    setObjectName(u"recordingPillView"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(u"Recording, "_s + Format::countdown(std::floor(recorder.elapsed())));
    m_pause = new RoundSymbolButton;
    m_pause->setParent(this);
    m_pause->setObjectName(u"pauseRecording"_s);
    m_pause->setAction([this] { m_recorder.togglePause(); });
    m_stop = new StopButton;
    m_stop->setParent(this);
    m_stop->setObjectName(u"stopRecording"_s);
    m_stop->setToolTip(tr("Stop recording"));
    m_stop->setAction([this] { m_recorder.stop(); });
    m_pulse = new QTimer(this);
    m_pulse->setInterval(50);
    m_pulseStartMs = QDateTime::currentMSecsSinceEpoch();
    connect(m_pulse, &QTimer::timeout, this, [this] {
        // Ease in and out over 0.9 s, back and forth, between full and 0.35.
        const double t = double(QDateTime::currentMSecsSinceEpoch() - m_pulseStartMs) / 900.0;
        const double phase = std::fmod(t, 2.0);
        const double x = phase < 1 ? phase : 2 - phase;
        const double eased = 0.5 - 0.5 * std::cos(M_PI * x);
        m_dotOpacity = 1 - 0.65 * eased;
        update(QRect(kPillMargin, 0, 8 + 4 + kPillDot + 2, height()));
    });
    connect(&recorder, &ScreenRecorder::stateChanged, this, [this] { refresh(); });
    connect(&recorder, &ScreenRecorder::elapsedChanged, this, [this] { refresh(); });
    connect(&recorder, &ScreenRecorder::hasMicrophoneChanged, this, [this] { refresh(); });
    refresh();
}

QFont RecordingPill::timeFont() { return Theme::font(13, QFont::DemiBold, Theme::Design::rounded); }

int RecordingPill::measureTimeWidth() const {
    // Room for the widest the label says, "Starting…" included, so that it never runs into
    // the buttons and they do not move when the clock takes over.
    const QFontMetrics metrics(timeFont());
    return std::max({kPillTimeWidth, metrics.horizontalAdvance(tr("Starting…")),
                     metrics.horizontalAdvance(Format::countdown(std::floor(m_recorder.elapsed())))});
}

void RecordingPill::fitContent() {
    const QSize size = sizeHint();
    if (size == this->size()) return;
    QWidget* window = parentWidget();
    if (!window || !window->isWindow()) return resize(size);
    // Wider or narrower about the same middle, where the pill was placed.
    const QRect was = window->geometry();
    window->setGeometry(QRect(QPoint(was.center().x() - size.width() / 2, was.top()), size));
    setGeometry(QRect(QPoint(0, 0), size));
}

QString RecordingPill::timeText() const {
    const auto kind = m_recorder.state().kind;
    if (kind == ScreenRecorder::State::Kind::starting || kind == ScreenRecorder::State::Kind::finishing)
        return tr("Starting…");
    return Format::countdown(std::floor(m_recorder.elapsed()));
}

QSize RecordingPill::sizeHint() const {
    int width = 8 + 4 + kPillDot + 8 + m_timeWidth + 8 + kPillButton + 8 + kPillButton + 4;
    if (m_recorder.hasMicrophone()) width += 10 + 8;
    return {width + 2 * kPillMargin, kPillCapsuleHeight + 2 * kPillMargin};
}

QStringList RecordingPill::menuTitles() const {
    const bool paused = m_recorder.state().kind == ScreenRecorder::State::Kind::paused;
    return {paused ? tr("Resume") : tr("Pause"), tr("Stop and save"), tr("Discard recording")};
}

void RecordingPill::refresh() {
    using K = ScreenRecorder::State::Kind;
    const auto kind = m_recorder.state().kind;
    const bool paused = kind == K::paused;
    m_pause->setSymbol(paused ? u"play.fill"_s : u"pause.fill"_s);
    m_pause->setToolTip(paused ? tr("Resume") : tr("Pause"));
    m_pause->setEnabled(kind != K::starting && kind != K::finishing);
    m_stop->setEnabled(kind != K::finishing);
    const bool breathe = kind == K::recording && !Motion::reduceMotion();
    if (breathe && !m_pulse->isActive()) {
        m_pulseStartMs = QDateTime::currentMSecsSinceEpoch();
        m_pulse->start();
    } else if (!breathe) {
        m_pulse->stop();
        m_dotOpacity = 1;
    }
    setAccessibleName(u"Recording, "_s + Format::countdown(std::floor(m_recorder.elapsed())));
    m_timeWidth = measureTimeWidth();
    fitContent();
    placeButtons();
    update();
}

void RecordingPill::placeButtons() {
    // Buttons sit at the trailing end of the capsule, so they follow its width: the pill is made
    // before it is given its size.
    const int right = width() - kPillMargin - 4;
    m_stop->move(right - kPillButton, kPillMargin + (kPillCapsuleHeight - kPillButton) / 2);
    m_pause->move(right - kPillButton - 8 - kPillButton,
                  kPillMargin + (kPillCapsuleHeight - kPillButton) / 2);
}

void RecordingPill::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

void RecordingPill::paintEvent(QPaintEvent* event) {
    const QRectF capsule = QRectF(rect()).adjusted(kPillMargin, kPillMargin, -kPillMargin, -kPillMargin);
    const bool dark = Theme::isDark();
    // The glass is copied, not drawn again, for each of the breathing dot's frames.
    m_glass.paint(this, event->region(), {double(dark), double(WindowShape::composited())}, [&](QPainter& g) {
        WindowGlass::paint(g, capsule, capsule.height() / 2, false, WindowGlass::Material::regular, dark);
    });
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    double x = capsule.left() + 8 + 4;
    const double midY = capsule.center().y();
    const bool paused = m_recorder.state().kind == ScreenRecorder::State::Kind::paused;
    p.setPen(Qt::NoPen);
    QColor dot = paused ? Theme::orange() : Theme::red();
    dot.setAlphaF(m_dotOpacity);
    p.setBrush(dot);
    p.drawEllipse(QRectF(x, midY - kPillDot / 2.0, kPillDot, kPillDot));
    x += kPillDot + 8;
    const QRectF label(x, capsule.top(), m_timeWidth, capsule.height());
    if (event->rect().intersects(label.toAlignedRect())) {
        p.setFont(timeFont());
        p.setPen(Theme::label());
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, timeText());
    }
    x += m_timeWidth + 8;
    const QRect micSpot(int(x), int(midY - 6), 12, 12);
    if (m_recorder.hasMicrophone() && event->rect().intersects(micSpot))
        Symbols::icon(u"mic.fill"_s, 10, Theme::secondaryLabel()).paint(&p, micSpot);
}

void RecordingPill::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu;
    const bool paused = m_recorder.state().kind == ScreenRecorder::State::Kind::paused;
    menu.addAction(Symbols::icon(paused ? u"play"_s : u"pause"_s, 14, Theme::label()),
                   paused ? tr("Resume") : tr("Pause"), [this] { m_recorder.togglePause(); });
    menu.addAction(Symbols::icon(u"stop.circle"_s, 14, Theme::label()), tr("Stop and save"),
                   [this] { m_recorder.stop(); });
    menu.addSeparator();
    menu.addAction(Symbols::icon(u"trash"_s, 14, Theme::label()), tr("Discard recording"),
                   [this] { m_recorder.discard(); });
    menu.exec(event->globalPos());
}

void RecordingPill::mousePressEvent(QMouseEvent* event) { m_drag.press(*event); }

void RecordingPill::mouseMoveEvent(QMouseEvent* event) { m_drag.follow(*event); }

void RecordingPill::mouseReleaseEvent(QMouseEvent* event) { m_drag.release(*event); }

// --- CountdownOverlay ----------------------------------------------------------

QPoint CountdownOverlay::centre(const RecordTarget& target) {
    switch (target.kind) {
        case RecordTarget::Kind::screen: {
            QScreen* screen = recordedScreen(target.displayID);
            return screen ? screen->geometry().center() : QPoint(0, 0);
        }
        case RecordTarget::Kind::window: return target.frame.center().toPoint();
        case RecordTarget::Kind::area: {
            QScreen* screen = recordedScreen(target.displayID);
            const QPoint origin = screen ? screen->geometry().topLeft() : QPoint(0, 0);
            return (target.rect.center() + QPointF(origin)).toPoint();
        }
    }
    return {};
}

CountdownOverlay::CountdownOverlay(const RecordTarget& target, std::function<void()> onCancel)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_onCancel(std::move(onCancel)) {
    setObjectName(u"recordingCountdown"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    const QPoint c = centre(target);
    setGeometry(QRect(c - QPoint(110, 110), QSize(220, 220)));
    // It takes Escape, so it stays a window the window manager manages: out of task lists, and
    // floating where the desktop tiles.
    Platform::OverlayWindow::makeFloating(this);
    // Without a compositor only the two glass shapes are the window.
    const QRectF hint = hintCapsule();
    WindowShape::setOutline(this, [hint] {
        QPainterPath shape;
        shape.addEllipse(QRectF(35, 25, 150, 150));
        return shape.united(Theme::capsule(hint));
    });
}

void CountdownOverlay::show() {
    QWidget::show();
    CaptureChrome::add(this);
    raise();
    activateWindow();
    setFocus();
    fadeInChrome(this);
}

void CountdownOverlay::close() {
    CaptureChrome::remove(this);
    hide();
    deleteLater();
}

void CountdownOverlay::setNumber(int number) {
    if (m_number == number) return;
    m_number = number;
    update();
}

QRectF CountdownOverlay::hintCapsule() const {
    const double w =
        QFontMetricsF(Theme::caption()).horizontalAdvance(tr("Click or press Esc to cancel")) + 20;
    return QRectF(110 - w / 2, 183, w, 26);
}

void CountdownOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark();
    const QRectF circle(35, 25, 150, 150);
    QPainterPath round;
    round.addEllipse(circle);
    p.save();
    p.setClipPath(round);
    WindowGlass::paint(p, circle, 75, false, WindowGlass::Material::regular, dark);
    p.restore();
    QFont number = Theme::font(76, QFont::DemiBold, Theme::Design::rounded);
    p.setFont(number);
    p.setPen(Theme::label());
    p.drawText(circle, Qt::AlignCenter, QString::number(m_number));
    const QString hint = tr("Click or press Esc to cancel");
    p.setFont(Theme::caption());
    const QRectF capsule = hintCapsule();
    WindowGlass::paint(p, capsule, 13, false, WindowGlass::Material::regular, dark);
    p.setPen(Theme::secondaryLabel());
    p.drawText(capsule, Qt::AlignCenter, hint);
}

void CountdownOverlay::mousePressEvent(QMouseEvent*) {
    if (m_onCancel) m_onCancel();
}

void CountdownOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (m_onCancel) m_onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace quillmar
