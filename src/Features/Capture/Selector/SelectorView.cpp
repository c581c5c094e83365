#include "Features/Capture/Selector/SelectorView.h"

#include "Design/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillmar {
namespace {

/// A press moves this far before it becomes a drag.
constexpr double dragThreshold = 3;
/// Smaller bands are dropped instead of captured.
constexpr double minimumSelection = 4;

}  // namespace

SelectorView::SelectorView(CaptureSelector& controller, int index, const SelectorScreen& session)
    : QWidget(nullptr,
              Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::BypassWindowManagerHint),
      m_controller(controller),
      m_index(index),
      m_displayID(session.display.displayID),
      m_snapshot(session.snapshot),
      m_scale(session.scale) {
    setObjectName(QStringLiteral("selectorView"));
    setAttribute(Qt::WA_TranslucentBackground, !m_snapshot);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setGeometry(session.display.frame);
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    m_hasPointer = rect().contains(pointer);
    m_mouse = pointer;
}

void SelectorView::takeKeyboard() {
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    // On X11 another application may hold the focus; the grab brings Escape here anyway.
    if (isVisible()) grabKeyboard();
}

QRectF SelectorView::toViewRect(const QRectF& r) const {
    return QRectF(r.x(), height() - (r.y() + r.height()), r.width(), r.height());
}

void SelectorView::modeDidChange() {
    clearSelection();
    m_phase = Phase::idle;
    refresh();
}

void SelectorView::clearSelection() {
    m_selection.reset();
    refresh();
}

void SelectorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_snapshot && m_controller.isFrozen())
        painter.drawImage(rect(), *m_snapshot);
    else
        painter.setCompositionMode(QPainter::CompositionMode_Source);

    const bool band = m_selection && !m_selection->isEmpty();
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(rect());
    if (band) dim.addRect(*m_selection);
    painter.fillPath(dim, QColor(0, 0, 0, int(std::lround(255 * (band ? 0.42 : 0.16)))));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    if (band) {
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_selection->adjusted(-0.5, -0.5, 0.5, 0.5));
        // The band's size in points, under its lower edge (above it near the bottom of the screen).
        const QString size = QStringLiteral("%1 × %2")
                                 .arg(std::lround(m_selection->width()))
                                 .arg(std::lround(m_selection->height()));
        QFont font = Theme::font(11, QFont::DemiBold);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const QSizeF pill(std::ceil(metrics.horizontalAdvance(size)) + 16, std::ceil(metrics.height()) + 8);
        QPointF at(m_selection->left(), m_selection->bottom() + 8);
        if (at.y() + pill.height() > height()) at.setY(m_selection->top() - 8 - pill.height());
        at.setX(std::clamp(at.x(), 0.0, std::max(0.0, width() - pill.width())));
        const QRectF pillRect(at, pill);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(20, 20, 20, 204));
        painter.drawRoundedRect(pillRect, pill.height() / 2, pill.height() / 2);
        painter.setPen(Qt::white);
        painter.drawText(pillRect, Qt::AlignCenter, size);
        return;
    }
    const bool crosshair = m_phase == Phase::idle && m_hasPointer && m_index == m_controller.activeIndex() &&
                           dragsArea(m_controller.mode());
    if (crosshair) {
        const double x = std::floor(m_mouse.x()) + 0.5, y = std::floor(m_mouse.y()) + 0.5;
        painter.setPen(QPen(QColor(0, 0, 0, 128), 3));
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
        painter.setPen(QPen(QColor(255, 255, 255, 191), 1));
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
}

void SelectorView::enterEvent(QEnterEvent* event) {
    m_hasPointer = true;
    m_mouse = event->position();
    m_controller.activate(m_index);
    refresh();
}

void SelectorView::leaveEvent(QEvent*) {
    m_hasPointer = false;
    refresh();
}

void SelectorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) return m_controller.finish(SelectorOutcome::cancelled());
    if (event->button() != Qt::LeftButton) return;
    m_mouse = m_dragStart = event->position();
    m_selection.reset();
    m_phase = Phase::pressing;
    refresh();
}

void SelectorView::mouseMoveEvent(QMouseEvent* event) {
    m_mouse = event->position();
    m_hasPointer = true;
    if (m_phase == Phase::pressing) {
        const QPointF d = m_mouse - m_dragStart;
        if (std::max(std::abs(d.x()), std::abs(d.y())) < dragThreshold) return;
        m_phase = Phase::drawing;
    }
    if (m_phase == Phase::drawing) updateDrawnSelection(event->modifiers());
    refresh();
}

void SelectorView::updateDrawnSelection(Qt::KeyboardModifiers modifiers) {
    QPointF e = m_mouse - m_dragStart;
    if (modifiers & Qt::ShiftModifier) {
        const double m = std::max(std::abs(e.x()), std::abs(e.y()));
        e = QPointF(e.x() < 0 ? -m : m, e.y() < 0 ? -m : m);
    }
    QRectF band;
    if (modifiers & Qt::AltModifier)
        band = QRectF(m_dragStart - QPointF(std::abs(e.x()), std::abs(e.y())),
                      QSizeF(2 * std::abs(e.x()), 2 * std::abs(e.y())));
    else
        band = QRectF(m_dragStart, m_dragStart + e).normalized();
    m_selection = band.intersected(QRectF(rect()));
}

void SelectorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (m_phase == Phase::pressing) {
        m_phase = Phase::idle;
        return clearSelection();
    }
    if (m_phase != Phase::drawing) return;
    m_mouse = event->position();
    updateDrawnSelection(event->modifiers());
    m_phase = Phase::idle;
    const CaptureMode mode = m_controller.mode();
    const bool bigEnough =
        m_selection && m_selection->width() >= minimumSelection && m_selection->height() >= minimumSelection;
    if (bigEnough && (mode == CaptureMode::area || mode == CaptureMode::text))
        return m_controller.captureArea(toViewRect(*m_selection), m_index);
    clearSelection();
}

void SelectorView::repeatLastRegion() {
    const CaptureMode mode = m_controller.mode();
    if (mode == CaptureMode::area || mode == CaptureMode::text) {
        if (auto last = m_controller.lastRegion(m_displayID)) {
            const QRectF r = last->intersected(QRectF(QPointF(0, 0), QSizeF(size())));
            if (r.width() >= minimumSelection && r.height() >= minimumSelection)
                return m_controller.captureArea(r, m_index);
        }
    }
    QApplication::beep();
}

void SelectorView::keyPressEvent(QKeyEvent* event) {
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    switch (event->key()) {
        case Qt::Key_Escape: return m_controller.finish(SelectorOutcome::cancelled());
        case Qt::Key_R:
            if (!command) repeatLastRegion();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_controller.mode() == CaptureMode::color && m_snapshot && width() > 0 && height() > 0) {
                const QPoint pixel(int(std::floor(m_mouse.x() * m_snapshot->width() / width())),
                                   int(std::floor(m_mouse.y() * m_snapshot->height() / height())));
                m_controller.pickColor(pixel, m_index);
            }
            return;
        default: break;
    }
    if (!command && event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) {
        const size_t n = size_t(event->key() - Qt::Key_0);
        if (n <= m_controller.modes().size()) m_controller.select(m_controller.modes()[n - 1]);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace quillmar
