#include "Design/WindowDrag.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>

namespace quillmar {

namespace {
std::function<void()>& refusedHandler() {
    static std::function<void()> handler;
    return handler;
}
}  // namespace

WindowDrag::WindowDrag(QWidget* widget, int threshold) : m_widget(widget), m_threshold(threshold) {}

void WindowDrag::setRefusedHandler(std::function<void()> handler) { refusedHandler() = std::move(handler); }

bool WindowDrag::compositorPlaces() { return QGuiApplication::platformName() == QLatin1String("wayland"); }

void WindowDrag::press(const QMouseEvent& event, Qt::Edges edges) {
    cancel();
    m_window = m_widget ? m_widget->window() : nullptr;
    if (event.button() != Qt::LeftButton || !m_window) return;
    m_pressedAt = event.globalPosition().toPoint();
    m_pressTime = event.timestamp();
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
        // Motion stamped the press's own moment is not a hand's: the pointer was sent on while
        // the window manager held the click's release back, and the release is still to come.
        // (Events without a time say nothing either way.)
        if (tooSoon(event)) {
            m_sentOn = true;
            return true;
        }
        m_started = true;
        if (compositorPlaces()) {
            // The compositor takes the pointer from here on; this drag has nothing more to do.
            QWindow* handle = m_window->windowHandle();
            const bool taken =
                handle && (m_edges ? handle->startSystemResize(m_edges) : handle->startSystemMove());
            m_pressedAt.reset();
            if (!taken) {
                qWarning("The compositor refused to %s a window", m_edges ? "resize" : "move");
                if (refusedHandler()) refusedHandler()();
            }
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
    // A drag under way ends where the pointer let go; so does one whose motion came too soon
    // to start it, once the release shows it was no click. A release with no motion held since
    // the press is a click's, wherever it says the pointer is: a real drag always brings motion
    // with the button down.
    if (!m_started && m_sentOn && !tooSoon(event) && !compositorPlaces()) m_started = true;
    if (m_started) apply(event.globalPosition().toPoint());
    const bool changed = m_changed;
    cancel();
    return changed;
}

bool WindowDrag::tooSoon(const QMouseEvent& event) const {
    const qint64 since = qint64(event.timestamp()) - qint64(m_pressTime);
    return m_pressTime != 0 && since >= 0 && since < kShortestDragMs;
}

void WindowDrag::cancel() {
    m_pressedAt.reset();
    m_started = false;
    m_sentOn = false;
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
