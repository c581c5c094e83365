#include "Features/Capture/Pin/PinWindows.h"
#include "Platform/WindowOpacity.h"

#include "Core/EventTap.h"
#include "Core/HUD.h"
#include "Design/Motion.h"
#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Design/WindowShape.h"
#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CapturePasteboard.h"
#include "Features/Capture/Thumbnail/ThumbnailIconButton.h"
#include "Platform/Events/Events.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace quillmar {

namespace {

constexpr int kPinFadeMs = 180;
constexpr double kPinCorner = 10;
constexpr QSize kPinMinimum{90, 60};
/// Grabbing this close to the bottom-right corner resizes instead of moving.
constexpr int kResizeGrip = 14;
const QString kClickThroughObserver = QStringLiteral("capture.pins.clickThrough");

/// A capture item of a pinned image: area kind, no application, the pin's name.
CaptureItem* pinnedItem(const PinPanel& pin, QObject* owner) {
    return new CaptureItem(CaptureItem::Content::fromImage(pin.image(), pin.scale()), CaptureMode::area,
                           std::nullopt, pin.name(), owner);
}

}  // namespace

QAction* addMenuAction(QMenu& menu, const QString& title, const QString& symbol,
                       std::function<void()> handler) {
    QAction* action = menu.addAction(title);
    if (!symbol.isEmpty()) Symbols::setIcon(action, symbol, 16, TextStyle::primary);
    QObject::connect(action, &QAction::triggered, &menu, [handler = std::move(handler)] {
        if (handler) handler();
    });
    return action;
}

// --- PinContentView ---------------------------------------------------------

PinContentView::PinContentView(PinPanel* panel)
    : QWidget(panel), m_panel(panel), m_drag(this, QApplication::startDragDistance()) {
    setMouseTracking(true);
    m_controls = new QWidget(this);
    auto* row = new QHBoxLayout(m_controls);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    QPointer<PinPanel> weak(panel);
    row->addWidget(new ThumbnailIconButton(QStringLiteral("pencil.tip"), tr("Annotate"), [weak] {
        if (weak) weak->annotate();
    }));
    row->addWidget(new ThumbnailIconButton(QStringLiteral("doc.on.doc"), tr("Copy"), [weak] {
        if (weak) weak->copyImage();
    }));
    row->addWidget(new ThumbnailIconButton(QStringLiteral("xmark"), tr("Close"), [weak] {
        if (weak) weak->closePin();
    }));
    m_controls->adjustSize();
    m_controlsOpacity = new QGraphicsOpacityEffect(m_controls);
    m_controlsOpacity->setOpacity(0);
    m_controls->setGraphicsEffect(m_controlsOpacity);
}

bool PinContentView::controlsFit() const { return width() >= 120 && height() >= 70; }

void PinContentView::placeControls() {
    const QSize size = m_controls->sizeHint();
    m_controls->setGeometry(width() - size.width() - 6, 6, size.width(), size.height());
    m_controls->setVisible(controlsFit());
}

void PinContentView::fadeControls(double to) {
    auto* fade = new QPropertyAnimation(m_controlsOpacity, "opacity", m_controlsOpacity);
    fade->setDuration(kPinFadeMs);
    fade->setEndValue(to);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PinContentView::paintEvent(QPaintEvent*) {
    if (!m_panel) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath shape = Theme::continuousRect(QRectF(rect()), kPinCorner);
    p.setClipPath(shape);
    // Aspect fit inside the bounds (the window keeps the image's proportions).
    const QImage& image = m_panel->image();
    QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.drawImage(target, image);
}

void PinContentView::resizeEvent(QResizeEvent*) { placeControls(); }

void PinContentView::enterEvent(QEnterEvent*) { fadeControls(1); }

void PinContentView::leaveEvent(QEvent*) { fadeControls(0); }

void PinContentView::mousePressEvent(QMouseEvent* event) {
    if (!m_panel || event->button() != Qt::LeftButton) return;
    m_panel->activateWindow();
    // Borderless: the bottom-right corner resizes, the rest moves the window.
    const QPoint pos = event->position().toPoint();
    const bool corner = pos.x() >= width() - kResizeGrip && pos.y() >= height() - kResizeGrip;
    m_drag.press(*event, corner ? Qt::BottomEdge | Qt::RightEdge : Qt::Edges());
}

void PinContentView::mouseMoveEvent(QMouseEvent* event) {
    if (m_panel) m_drag.follow(*event);
}

void PinContentView::mouseReleaseEvent(QMouseEvent* event) { m_drag.release(*event); }

void PinContentView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (m_panel && event->button() == Qt::LeftButton) m_panel->closePin();
}

void PinContentView::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_panel) return;
    QMenu menu(this);
    m_panel->fillMenu(menu);
    menu.exec(event->globalPos());
}

// --- PinPanel ---------------------------------------------------------------

PinPanel::PinPanel(QImage image, double scale, QString name, const QRect& frame)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_image(std::move(image)),
      m_scale(scale > 0 ? scale : 1),
      m_name(std::move(name)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(m_name);
    setMinimumSize(kPinMinimum);
    setGeometry(frame);
    m_content = new PinContentView(this);
    m_content->setGeometry(rect());
    WindowShape::setOutline(this, WindowShape::roundedRect(this, kPinCorner));
    // The pin's keys work whatever inside it has the focus (its buttons would
    // otherwise take the arrows to move the focus between them).
    qApp->installEventFilter(this);
}

bool PinPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || watched == this) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    return handleKey(key->key(), key->modifiers());
}

void PinPanel::resizeEvent(QResizeEvent*) {
    // Keep the image's proportions whichever edge the user pulls.
    if (!m_adjusting && !m_image.isNull() && m_image.width() > 0) {
        const int wanted = std::max(kPinMinimum.height(),
                                    int(std::lround(width() * double(m_image.height()) / m_image.width())));
        if (std::abs(wanted - height()) > 1) {
            m_adjusting = true;
            resize(width(), wanted);
            m_adjusting = false;
        }
    }
    m_content->setGeometry(rect());
}

void PinPanel::closePin() {
    if (m_closed) return;
    m_closed = true;
    close();
    if (auto done = std::move(onClose)) {
        onClose = nullptr;
        done();
    }
}

void PinPanel::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!m_closed) {
        // The window manager closed it: the same as any other close path.
        m_closed = true;
        if (auto done = std::move(onClose)) {
            onClose = nullptr;
            done();
        }
    }
}

void PinPanel::copyImage() { CapturePasteboard::copy(m_image, m_scale, true); }

void PinPanel::annotate() {
    CaptureItem* item = pinnedItem(*this, &PinWindows::shared());
    item->setPoster(CaptureOutput::poster(m_image, m_scale));
    if (CaptureOutput::hooks().openEditor)
        CaptureOutput::hooks().openEditor(item);
    else
        item->deleteLater();
}

void PinPanel::save() {
    CaptureItem* item = pinnedItem(*this, &PinWindows::shared());
    CaptureOutput::save(item, true, [item](std::optional<QString>) { item->deleteLater(); });
}

void PinPanel::resetSize() {
    const QSize natural(std::max(1, int(std::lround(m_image.width() / m_scale))),
                        std::max(1, int(std::lround(m_image.height() / m_scale))));
    // The top-left corner stays where it is (Qt's origin is already top-left).
    const QRect target(geometry().topLeft(), natural.expandedTo(kPinMinimum));
    if (Motion::reduceMotion()) {
        setGeometry(target);
        return;
    }
    auto* grow = new QPropertyAnimation(this, "geometry", this);
    grow->setDuration(200);
    grow->setEasingCurve(QEasingCurve::InOutCubic);
    grow->setEndValue(target);
    grow->start(QAbstractAnimation::DeleteWhenStopped);
}

void PinPanel::setPinOpacity(double opacity) { fadeWindow(this, opacity, kPinFadeMs); }

void PinPanel::setClickThrough(bool on) {
    m_clickThrough = on;
    const double alpha = Platform::WindowOpacity::of(this);
    Platform::WindowOpacity::set(this, on ? std::min(alpha, 0.7) : std::max(alpha, 0.85));
    // Only the window's input shape changes (the window manager's frame around a
    // frameless window follows it). The window itself stays as it is, so the window
    // manager goes on keeping it above the windows that clicks through it raise;
    // changing the widget's flags instead would hide and recreate it while the
    // window manager still holds it, which left it unmapped on a busy machine.
    (void)winId();
    windowHandle()->setFlag(Qt::WindowTransparentForInput, on);
    if (onClickThroughChange) onClickThroughChange();
    if (on)
        HUD::show(tr("Click-through on"), QStringLiteral("cursorarrow.rays"),
                  tr("Alt-click the pin to turn it off"));
    else
        HUD::show(tr("Click-through off"), QStringLiteral("cursorarrow.rays"));
}

void PinPanel::fillMenu(QMenu& menu) {
    QPointer<PinPanel> weak(this);
    addMenuAction(menu, tr("Copy"), QStringLiteral("doc.on.doc"), [weak] {
        if (weak) weak->copyImage();
    });
    addMenuAction(menu, tr("Save"), QStringLiteral("arrow.down.doc"), [weak] {
        if (weak) weak->save();
    });
    addMenuAction(menu, tr("Annotate"), QStringLiteral("pencil.tip.crop.circle"), [weak] {
        if (weak) weak->annotate();
    });
    menu.addSeparator();
    QMenu* opacity = menu.addMenu(Symbols::icon(QStringLiteral("circle.lefthalf.filled"), 16, Theme::label()),
                                  tr("Opacity"));
    for (const double value : {1.0, 0.85, 0.7, 0.5}) {
        QAction* item = addMenuAction(*opacity, QStringLiteral("%1%").arg(int(std::lround(value * 100))), {},
                                      [weak, value] {
                                          if (weak) weak->setPinOpacity(value);
                                      });
        item->setCheckable(true);
        item->setChecked(std::abs(Platform::WindowOpacity::of(this) - value) < 0.02);
    }
    addMenuAction(menu, tr("Click through"), QStringLiteral("cursorarrow.rays"), [weak] {
        if (weak) weak->setClickThrough(true);
    });
    addMenuAction(menu, tr("Actual size"), QStringLiteral("1.magnifyingglass"), [weak] {
        if (weak) weak->resetSize();
    });
    menu.addSeparator();
    addMenuAction(menu, tr("Close"), QStringLiteral("xmark"), [weak] {
        if (weak) weak->closePin();
    });
}

bool PinPanel::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Escape) {
        closePin();
        return true;
    }
    const int step = (modifiers & Qt::ShiftModifier) ? 12 : 1;
    QPoint delta;
    switch (key) {
        case Qt::Key_Left: delta = {-step, 0}; break;
        case Qt::Key_Right: delta = {step, 0}; break;
        case Qt::Key_Up: delta = {0, -step}; break;  // Qt's y grows downwards
        case Qt::Key_Down: delta = {0, step}; break;
        default: break;
    }
    if (!delta.isNull()) {
        move(pos() + delta);
        return true;
    }
    if (modifiers & Qt::ControlModifier) {
        if (key == Qt::Key_C) {
            copyImage();
            return true;
        }
        if (key == Qt::Key_W) {
            closePin();
            return true;
        }
    }
    return false;
}

void PinPanel::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(event->key(), event->modifiers())) QWidget::keyPressEvent(event);
}

// --- PinWindows -------------------------------------------------------------

PinWindows& PinWindows::shared() {
    static PinWindows* windows = new PinWindows;
    return *windows;
}

QRect PinWindows::frameFor(QSize pixels, double scale, const QRect& visible, int created) {
    const double s = scale > 0 ? scale : 1;
    const double w = pixels.width() / s, h = pixels.height() / s;
    const double f = 0.55 * std::min(visible.width(), visible.height()) / std::max({w, h, 1e-9});
    double width = 0, height = 0;
    if (f < 1) {
        width = std::max(w * f, double(kPinMinimum.width()));
        height = std::max(h * f, double(kPinMinimum.height()));
    } else {
        width = std::max(w, double(kPinMinimum.width()));
        height = std::max(h, double(kPinMinimum.height()));
    }
    const double offset = (created % 5) * 26;
    const QPointF centre = QRectF(visible).center();
    const double x = centre.x() - width / 2 + offset;
    const double y = centre.y() - height / 2 + offset;  // below the previous one
    return QRect(int(std::lround(x)), int(std::lround(y)), int(std::lround(width)), int(std::lround(height)));
}

PinPanel* PinWindows::pin(const QImage& image, double scale, const QString& name) {
    if (image.isNull()) return nullptr;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return nullptr;
    const QRect frame = frameFor(image.size(), scale, screen->availableGeometry(), m_created);
    ++m_created;

    auto* panel = new PinPanel(image, scale, name, frame);
    QPointer<PinWindows> self(this);
    QPointer<PinPanel> weak(panel);
    panel->onClose = [self, weak] {
        if (!self) return;
        if (weak) {
            CaptureChrome::remove(weak);
            weak->deleteLater();
        }
        self->m_pins.erase(std::remove_if(self->m_pins.begin(), self->m_pins.end(),
                                          [&](const QPointer<PinPanel>& p) { return !p || p == weak; }),
                           self->m_pins.end());
        self->updateClickThroughMonitor();
        Q_EMIT self->pinsChanged();
    };
    panel->onClickThroughChange = [self] {
        if (self) self->updateClickThroughMonitor();
    };
    m_pins.push_back(panel);
    Platform::WindowOpacity::set(panel, 0);
    panel->show();
    panel->raise();
    panel->activateWindow();
    CaptureChrome::add(panel);
    fadeWindow(panel, 1, kPinFadeMs);
    Q_EMIT pinsChanged();
    return panel;
}

PinPanel* PinWindows::pin(CaptureItem* item) {
    if (!item || item->content().isVideo()) return nullptr;
    return pin(item->content().image, item->content().scale, item->name());
}

void PinWindows::closeAll() {
    const std::vector<QPointer<PinPanel>> snapshot = m_pins;
    for (const QPointer<PinPanel>& pin : snapshot)
        if (pin) pin->closePin();
    m_pins.clear();
    updateClickThroughMonitor();
}

bool PinWindows::optionClick(const QPoint& location) {
    for (auto it = m_pins.rbegin(); it != m_pins.rend(); ++it) {
        PinPanel* pin = *it;
        if (pin && pin->isClickThrough() && pin->frameGeometry().contains(location)) {
            pin->setClickThrough(false);
            return true;
        }
    }
    return false;
}

void PinWindows::updateClickThroughMonitor() {
    const bool wanted = std::any_of(m_pins.begin(), m_pins.end(),
                                    [](const QPointer<PinPanel>& p) { return p && p->isClickThrough(); });
    if (wanted == m_monitoring) return;
    m_monitoring = wanted;
    if (!wanted) {
        EventTap::shared().unregister(kClickThroughObserver);
        return;
    }
    // Clicks go to other programs while a pin is click-through; only the
    // global listener sees them. Alt stands for the Option key here.
    QPointer<PinWindows> self(this);
    EventTap::shared().observe(kClickThroughObserver, {Platform::EventType::leftMouseDown},
                               [self](uint32_t, const Platform::EventRef&) {
                                   if (!self) return;
                                   const uint64_t flags = Platform::services().events->currentModifierFlags();
                                   if (flags & Platform::EventFlags::option)
                                       self->optionClick(QCursor::pos());
                               });
}

}  // namespace quillmar
