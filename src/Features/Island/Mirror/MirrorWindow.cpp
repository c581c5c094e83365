#include "Features/Island/Mirror/MirrorWindow.h"
#include "Platform/WindowOpacity.h"

#include "Core/DefaultsStore.h"
#include "Design/PressableButton.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Design/WindowShape.h"
#include "Features/Island/Mirror/MirrorCamera.h"
#include "Features/Island/Mirror/MirrorPreview.h"
#include "Features/Island/Mirror/MirrorStateOverlay.h"
#include "Platform/X11/OverlayWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

using Shape = MirrorSettings::Shape;

constexpr int kFadeInMs = 180;
constexpr int kFadeOutMs = 140;
constexpr int kControlsFadeMs = 160;
constexpr double kCorner = 22;
/// How close to the window's edge a press resizes instead of moving.
constexpr int kEdgeGrip = 8;
constexpr QSize kMaximum{960, 960};
const QString kMirrorSymbol = u"arrow.left.and.right.righttriangle.left.righttriangle.right"_s;

QPainterPath outline(const QRectF& rect, Shape shape) {
    if (shape == Shape::circle) {
        QPainterPath path;
        path.addEllipse(rect);
        return path;
    }
    return Theme::continuousRect(rect, kCorner);
}

/// Height over width of the picture for `shape`.
double aspect(Shape shape) { return shape == Shape::circle ? 1.0 : 3.0 / 4.0; }

/// A round 30-point control on the picture: a white symbol on dark glass.
class MirrorGlassButton : public PressableButton {
public:
    MirrorGlassButton(QString symbol, const QString& help, std::function<void()> action, QWidget* parent)
        : PressableButton(0.9, false, 15, parent), m_symbolName(std::move(symbol)) {
        setFixedSize(30, 30);
        setHelp(help);
        setAction(std::move(action));
    }
    void setSymbolName(const QString& symbol) {
        m_symbolName = symbol;
        update();
    }
    void setHelp(const QString& help) {
        setToolTip(help);
        setAccessibleName(help);
    }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 46), 1));
        p.setBrush(QColor(28, 28, 30, 170));
        p.drawEllipse(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        Symbols::paint(p, rect.adjusted(8, 8, -8, -8), m_symbolName, Qt::white, 12);
    }

private:
    QString m_symbolName;
};

/// The faint inner edge over everything but the controls.
class MirrorBorder : public QWidget {
public:
    MirrorBorder(MirrorSettings& settings, QWidget* parent) : QWidget(parent), m_settings(settings) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 36), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_settings.shape()));
    }

private:
    MirrorSettings& m_settings;
};

/// The mirror's window: borderless, above ordinary windows on every desktop,
/// never the keyboard's; it keeps its shape's proportions however it is resized.
class MirrorPanel : public QWidget {
public:
    explicit MirrorPanel(MirrorSettings& settings)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus),
          m_settings(settings) {
        setObjectName(u"cameraMirror"_s);
        setWindowTitle(u"Camera mirror"_s);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // The outline is also where the window takes the pointer (a circle's corners pass clicks on).
        WindowShape::setOutline(
            this, [this] { return outline(QRectF(rect()), m_settings.shape()); }, WindowShape::Cut::always);
    }
    /// The window manager closed the window (the user's own close command).
    std::function<void()> onClose;
    void setContent(QWidget* content) {
        m_content = content;
        content->setParent(this);
        content->setGeometry(rect());
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // Whatever edge the user pulls, the height follows the width.
        const int wanted = int(std::lround(width() * aspect(m_settings.shape())));
        if (!m_adjusting && std::abs(wanted - height()) > 1) {
            m_adjusting = true;
            resize(width(), std::clamp(wanted, minimumHeight(), maximumHeight()));
            m_adjusting = false;
        }
        if (m_content) m_content->setGeometry(rect());
        WindowShape::refresh(this);
    }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();  // the controller fades it out and lets the camera go
        if (onClose) onClose();
    }

private:
    MirrorSettings& m_settings;
    QWidget* m_content = nullptr;
    bool m_adjusting = false;
};

void fadeWindow(QWidget* window, double to, int ms, std::function<void()> done = {}) {
    auto* fade = Platform::WindowOpacity::animation(window, window);
    fade->setDuration(ms);
    fade->setEndValue(to);
    if (done) QObject::connect(fade, &QPropertyAnimation::finished, window, std::move(done));
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

// --- controls -----------------------------------------------------------------------

MirrorControls::MirrorControls(MirrorCamera& camera, MirrorSettings& settings, std::function<void()> close,
                               QWidget* parent)
    : QWidget(parent), m_camera(camera), m_settings(settings) {
    setObjectName(u"mirrorControls"_s);
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* closeButton = new MirrorGlassButton(u"xmark"_s, u"Close"_s, std::move(close), this);
    closeButton->setObjectName(u"mirrorClose"_s);
    top->addWidget(closeButton);
    top->addStretch();
    column->addLayout(top);
    column->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    bottom->addStretch();
    auto* menu = new MirrorGlassButton(u"web.camera"_s, u"Camera"_s, {}, this);
    menu->setObjectName(u"mirrorCameraMenu"_s);
    menu->setAction([this, menu] {
        QMenu list(this);
        for (const auto& device : m_camera.devices()) {
            QAction* item = list.addAction(device.name);
            item->setCheckable(true);
            item->setChecked(m_camera.currentDeviceID() == device.id);
            connect(item, &QAction::triggered, this, [this, device] { m_camera.select(device); });
        }
        list.exec(menu->mapToGlobal(QPoint(0, menu->height() + 4)));
    });
    m_menu = menu;
    bottom->addWidget(m_menu);
    m_mirror = new MirrorGlassButton(
        kMirrorSymbol, QString(), [this] { m_settings.setMirrored(!m_settings.mirrored()); }, this);
    m_mirror->setObjectName(u"mirrorMirror"_s);
    bottom->addWidget(m_mirror);
    m_shape = new MirrorGlassButton(
        QString(), QString(),
        [this] { m_settings.setShape(m_settings.shape() == Shape::circle ? Shape::rounded : Shape::circle); },
        this);
    m_shape->setObjectName(u"mirrorShape"_s);
    bottom->addWidget(m_shape);
    bottom->addStretch();
    column->addLayout(bottom);

    connect(&m_settings, &MirrorSettings::changed, this, &MirrorControls::refresh);
    connect(&m_camera, &MirrorCamera::devicesChanged, this, &MirrorControls::refresh);
    refresh();
}

void MirrorControls::refresh() {
    const bool circle = m_settings.shape() == Shape::circle;
    const int inset = circle ? 22 : 10;
    layout()->setContentsMargins(inset, inset, inset, inset);
    m_menu->setVisible(m_camera.devices().size() >= 2);
    static_cast<MirrorGlassButton*>(m_mirror)->setHelp(m_settings.mirrored() ? u"Show as others see you"_s
                                                                             : u"Mirror"_s);
    auto* shape = static_cast<MirrorGlassButton*>(m_shape);
    shape->setSymbolName(circle ? u"rectangle"_s : u"circle"_s);
    shape->setHelp(circle ? u"Rounded rectangle"_s : u"Circle"_s);
}

// --- view ---------------------------------------------------------------------------

MirrorWindowView::MirrorWindowView(MirrorCamera& camera, MirrorSettings& settings,
                                   std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_camera(camera), m_settings(settings) {
    setObjectName(u"mirrorWindowView"_s);
    setMouseTracking(true);
    m_preview = new MirrorPreview(m_camera, m_settings.mirrored(), this);
    m_preview->setMouseTracking(true);
    m_preview->setOnHover([this](bool on) {
        if (on) setHovering(true);
    });
    m_preview->installEventFilter(this);
    m_overlay = new MirrorStateOverlay(m_camera, false, this);
    m_border = new MirrorBorder(m_settings, this);
    m_controls = new MirrorControls(m_camera, m_settings, std::move(close), this);
    m_controlsOpacity = new QGraphicsOpacityEffect(m_controls);
    m_controlsOpacity->setOpacity(0);
    m_controls->setGraphicsEffect(m_controlsOpacity);
    m_controls->hide();
    connect(&m_camera, &MirrorCamera::stateChanged, this, &MirrorWindowView::refresh);
    connect(&m_settings, &MirrorSettings::changed, this, &MirrorWindowView::refresh);
    refresh();
}

void MirrorWindowView::refresh() {
    using Phase = MirrorCamera::Phase;
    const Phase phase = m_camera.state().phase;
    m_preview->setVisible(phase == Phase::running || phase == Phase::starting);
    m_preview->setMirrored(m_settings.mirrored());
    m_border->update();
    update();
}

void MirrorWindowView::setHovering(bool on) {
    if (on == m_hovering) return;
    m_hovering = on;
    if (on) m_controls->show();
    auto* fade = new QPropertyAnimation(m_controlsOpacity, "opacity", m_controlsOpacity);
    fade->setDuration(kControlsFadeMs);
    fade->setEndValue(on ? 1.0 : 0.0);
    connect(fade, &QPropertyAnimation::finished, m_controls, [this] {
        if (!m_hovering) m_controls->hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

Qt::Edges MirrorWindowView::edgesAt(const QPoint& point) const {
    Qt::Edges edges;
    if (point.x() < kEdgeGrip) edges |= Qt::LeftEdge;
    if (point.x() >= width() - kEdgeGrip) edges |= Qt::RightEdge;
    if (point.y() < kEdgeGrip) edges |= Qt::TopEdge;
    if (point.y() >= height() - kEdgeGrip) edges |= Qt::BottomEdge;
    return edges;
}

void MirrorWindowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(outline(QRectF(rect()), m_settings.shape()));
}

void MirrorWindowView::resizeEvent(QResizeEvent*) {
    for (QWidget* layer : {static_cast<QWidget*>(m_preview), static_cast<QWidget*>(m_overlay), m_border,
                           static_cast<QWidget*>(m_controls)})
        layer->setGeometry(rect());
}

void MirrorWindowView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void MirrorWindowView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void MirrorWindowView::mousePressEvent(QMouseEvent* event) {
    // The background moves the window too (the message states show no picture).
    m_drag.press(*event, edgesAt(event->position().toPoint()));
    if (event->button() != Qt::LeftButton) QWidget::mousePressEvent(event);
}

void MirrorWindowView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_drag.follow(*event)) pointAt(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void MirrorWindowView::mouseReleaseEvent(QMouseEvent* event) {
    m_drag.release(*event);
    QWidget::mouseReleaseEvent(event);
}

void MirrorWindowView::pointAt(const QPoint& point) {
    const Qt::Edges edges = edgesAt(point);
    const bool diagonal =
        (edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge));
    const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
    if (!edges)
        unsetCursor();
    else if (diagonal)
        setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    else
        setCursor(edges & (Qt::LeftEdge | Qt::RightEdge) ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

bool MirrorWindowView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_preview) return QWidget::eventFilter(watched, event);
    // The picture passes the pointer on: pressed, it moves or resizes the window like the rest.
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() != Qt::LeftButton) break;
            m_drag.press(*press, edgesAt(m_preview->mapTo(this, press->position().toPoint())));
            return true;
        }
        case QEvent::MouseMove: {
            auto* move = static_cast<QMouseEvent*>(event);
            if (!m_drag.follow(*move)) pointAt(m_preview->mapTo(this, move->position().toPoint()));
            m_preview->setCursor(cursor());
            break;
        }
        case QEvent::MouseButtonRelease: m_drag.release(*static_cast<QMouseEvent*>(event)); break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

MirrorWindowController::MirrorWindowController(MirrorSettings& settings, DefaultsStore& frames,
                                               std::shared_ptr<Platform::Camera> camera, QObject* parent)
    : QObject(parent), m_settings(settings), m_frames(frames), m_platformCamera(std::move(camera)) {
    connect(&m_settings, &MirrorSettings::changed, this, [this] {
        if (m_panel) applyShape();
    });
}

MirrorWindowController::~MirrorWindowController() {
    if (m_camera) m_camera->stop();
    delete m_panel.data();
}

MirrorCamera& MirrorWindowController::camera() {
    if (!m_camera) m_camera = std::make_unique<MirrorCamera>(m_platformCamera, &m_settings);
    return *m_camera;
}

QRect MirrorWindowController::initialFrame(const QRect& area, MirrorSettings::Shape shape) {
    const int height = shape == Shape::circle ? 320 : 240;
    return QRect(area.right() + 1 - 320 - 24, area.top() + 24, 320, height);
}

QRect MirrorWindowController::reshaped(const QRect& frame, MirrorSettings::Shape shape) {
    const int height = int(std::lround(frame.width() * aspect(shape)));
    return QRect(frame.x(), frame.y(), frame.width(), height);
}

QSize MirrorWindowController::minimumSize(MirrorSettings::Shape shape) {
    return shape == Shape::circle ? QSize(140, 140) : QSize(180, 135);
}

QRect MirrorWindowController::rememberedFrame() const {
    const auto saved = m_frames.stringArray(kFrameKey);
    if (!saved || saved->size() != 4) return {};
    const QRect frame(saved->at(0).toInt(), saved->at(1).toInt(), saved->at(2).toInt(), saved->at(3).toInt());
    if (frame.width() <= 0 || frame.height() <= 0) return {};
    // A frame on a display that has gone is forgotten rather than shown off screen.
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(frame)) return frame;
    return {};
}

void MirrorWindowController::show() {
    if (m_panel) {
        m_panel->show();
        m_panel->raise();
        return;
    }
    QRect area(0, 0, 1440, 900);
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        area = screen->availableGeometry();
    else if (QScreen* primary = QGuiApplication::primaryScreen())
        area = primary->availableGeometry();
    QRect frame = rememberedFrame();
    if (!frame.isValid()) frame = initialFrame(area, m_settings.shape());

    auto* panel = new MirrorPanel(m_settings);
    QPointer<MirrorWindowController> self = this;
    const auto closeMirror = [self] {
        if (self) self->close();
    };
    panel->onClose = closeMirror;
    panel->setContent(new MirrorWindowView(camera(), m_settings, closeMirror));
    panel->setGeometry(frame);
    m_panel = panel;
    applyShape();
    panel->winId();
    Platform::OverlayWindow::makeFloating(panel);
    Platform::WindowOpacity::set(panel, 0);
    panel->show();
    panel->raise();
    fadeWindow(panel, 1, kFadeInMs);
    camera().start();
}

void MirrorWindowController::close() {
    if (m_camera) m_camera->stop();
    if (!m_panel) return;
    QPointer<QWidget> panel = m_panel;
    m_panel = nullptr;
    const QRect frame = panel->geometry();
    m_frames.set(kFrameKey, QStringList{QString::number(frame.x()), QString::number(frame.y()),
                                        QString::number(frame.width()), QString::number(frame.height())});
    fadeWindow(panel, 0, kFadeOutMs, [panel] {
        if (panel) panel->deleteLater();
    });
}

void MirrorWindowController::applyShape() {
    QWidget* panel = m_panel;
    const Shape shape = m_settings.shape();
    panel->setMinimumSize(minimumSize(shape));
    panel->setMaximumSize(kMaximum);
    const QRect frame = reshaped(panel->geometry(), shape);
    if (frame != panel->geometry()) panel->setGeometry(frame);
    WindowShape::refresh(panel);
    panel->update();
}

}  // namespace quillmar
