#include "Design/WindowDrag.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>

namespace quillmar {

WindowDrag::WindowDrag(QWidget* widget, int threshold) : m_widget(widget), m_threshold(threshold) {}

bool WindowDrag::compositorPlaces() { return QGuiApplication::platformName() == QLatin1String("wayland"); }

void WindowDrag::press(const QMouseEvent& event, Qt::Edges edges) {
    cancel();
    m_window = m_widget ? m_widget->window() : nullptr;
    if (event.button() != Qt::LeftButton || !m_window) return;
    m_pressedAt = event.globalPosition().toPoint();
    m_startPos = m_window->pos();
    m_startGeometry = m_window->geometry();
    m_edges = edges;
    if (m_threshold <= 0) follow(event);
}

bool WindowDrag::follow(const QMouseEvent& event) {
    if (!m_pressedAt || !m_window) return false;
    if (!(event.buttons() & Qt::LeftButton)) {
        cancel();
        return false;
    }
    const QPoint pointer = event.globalPosition().toPoint();
    if (!m_started) {
        if ((pointer - *m_pressedAt).manhattanLength() < m_threshold) return true;
        m_started = true;
        if (compositorPlaces()) {
            // The compositor takes the pointer from here on; this drag has nothing more to do.
            QWindow* handle = m_window->windowHandle();
            if (handle) m_edges ? handle->startSystemResize(m_edges) : handle->startSystemMove();
            m_pressedAt.reset();
            return true;
        }
    }
    apply(pointer);
    return true;
}

bool WindowDrag::release(const QMouseEvent& event) {
    if (!m_pressedAt || !m_window || event.button() != Qt::LeftButton) {
        if (event.button() == Qt::LeftButton) cancel();
        return false;
    }
    // The release says where the pointer let go, also when no motion came before it.
    const QPoint pointer = event.globalPosition().toPoint();
    if (!m_started && (pointer - *m_pressedAt).manhattanLength() >= m_threshold && !compositorPlaces())
        m_started = true;
    if (m_started) apply(pointer);
    const bool changed = m_changed;
    cancel();
    return changed;
}

void WindowDrag::cancel() {
    m_pressedAt.reset();
    m_started = false;
    m_changed = false;
}

void WindowDrag::apply(QPoint pointer) {
    const QPoint by = pointer - *m_pressedAt;
    if (!m_edges) {
        const QPoint to = m_startPos + by;
        if (to == m_window->pos()) return;
        m_window->move(to);
        m_changed = true;
        return;
    }
    const QRect to =
        draggedFrame(m_startGeometry, by, m_edges, m_window->minimumSize(), m_window->maximumSize());
    if (to == m_window->geometry()) return;
    m_window->setGeometry(to);
    m_changed = true;
}

QRect WindowDrag::draggedFrame(const QRect& start, QPoint by, Qt::Edges edges, QSize least, QSize most) {
    if (!edges) return start.translated(by);
    QRect frame = start;
    const auto span = [](int wanted, int low, int high) {
        return std::clamp(wanted, low, std::max(low, high));
    };
    if (edges & Qt::LeftEdge)
        frame.setLeft(start.right() + 1 - span(start.width() - by.x(), least.width(), most.width()));
    else if (edges & Qt::RightEdge)
        frame.setWidth(span(start.width() + by.x(), least.width(), most.width()));
    if (edges & Qt::TopEdge)
        frame.setTop(start.bottom() + 1 - span(start.height() - by.y(), least.height(), most.height()));
    else if (edges & Qt::BottomEdge)
        frame.setHeight(span(start.height() + by.y(), least.height(), most.height()));
    return frame;
}

}  // namespace quillmar
