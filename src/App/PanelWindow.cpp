#include "App/PanelWindow.h"

#include "App/PanelGeometry.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"
#include "Platform/ScreenCoordinates.h"
#include "Platform/X11/OverlayWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace quillmar {

PanelWindow::PanelWindow()
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("panelWindow"));
    setWindowTitle(QStringLiteral("Quillmar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("panelRoot"));
    layout->addWidget(m_content);
    resize(int(PanelGeometry::kWidth), int(PanelGeometry::kInitialHeight));
    // A drop-down of the status item, not a window of its own: no button in task lists.
    Platform::OverlayWindow::makeFloating(this);
    // Cut to the outline it paints where no compositor runs, pixel for pixel what is underlaid.
    WindowShape::setOutline(this, [this] { return outline(); });
}

void PanelWindow::setContentView(QWidget* view) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (m_content) {
        layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = view;
    view->setParent(this);
    layout->addWidget(view);
}

QRectF PanelWindow::frame() const { return Platform::flipped(QRectF(geometry())); }

std::optional<QRectF> PanelWindow::visibleFrame() const {
    QScreen* s = screen();
    if (!s) s = QGuiApplication::primaryScreen();
    if (!s) return std::nullopt;
    return Platform::flipped(QRectF(s->availableGeometry()));
}

double PanelWindow::heightLimit() const { return PanelGeometry::heightLimit(visibleFrame()); }

void PanelWindow::setFrame(const QRectF& requested) {
    const QRectF target =
        PanelGeometry::constrainedFrame(requested, heightLimit(), anchorTop, anchorBottom, visibleFrame());
    const QRectF qt = Platform::flipped(target);
    const QRect rounded(int(std::lround(qt.x())), int(std::lround(qt.y())), int(std::lround(qt.width())),
                        int(std::lround(qt.height())));
    if (rounded == geometry()) return;
    ++m_frameChanges;
    setGeometry(rounded);
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
    // Esc closes the panel through the same path as losing the keyboard.
    if (event->key() == Qt::Key_Escape ||
        (event->key() == Qt::Key_Period && event->modifiers().testFlag(Qt::ControlModifier))) {
        if (onResignKey) onResignKey();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PanelWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) {
        if (onLoseKey)
            onLoseKey();
        else if (onResignKey)
            onResignKey();
    }
}

QPainterPath PanelWindow::outline() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius + 0.5, kCornerRadius + 0.5);
    return path;
}

void PanelWindow::paintEvent(QPaintEvent* event) {
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    const bool composited = WindowShape::composited();
    m_backing.paint(this, event->region(), {double(dark), double(composited)}, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        // Where no compositor runs the cut keeps whole pixels: each one is first filled in the
        // panel's tone, so the antialiased rim blends with it instead of with black.
        WindowShape::underlay(p, outline(), WindowGlass::tone(dark));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
        QColor fill = WindowGlass::tone(dark);
        fill.setAlpha(composited ? 245 : 255);
        p.fillPath(path, fill);
        p.setPen(QPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 30), 1));
        p.drawPath(path);
    });
}

void PanelWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_backing.clear();
}

}  // namespace quillmar
