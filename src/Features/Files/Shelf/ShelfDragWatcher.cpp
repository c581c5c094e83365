#include "Features/Files/Shelf/ShelfDragWatcher.h"

#include "Base/MonotonicClock.h"
#include "Platform/DragWatch/DragWatch.h"
#include "Platform/Workspace/Workspace.h"

#include <QPointer>
#include <QTimer>

namespace quillmar {

ShelfDragWatcher::ShelfDragWatcher(std::shared_ptr<Platform::DragWatch> drags,
                                   std::shared_ptr<Platform::Workspace> workspace, QObject* parent)
    : QObject(parent),
      m_drags(std::move(drags)),
      m_workspace(std::move(workspace)),
      m_watchdog(new QTimer(this)) {
    m_watchdog->setInterval(150);
    m_watchdog->setTimerType(Qt::CoarseTimer);
    connect(m_watchdog, &QTimer::timeout, this, [this] {
        if (!m_drags) return;
        // Also closes a gesture whose release nobody saw.
        if (!m_drags->isLeftButtonDown()) {
            endGesture(true);
            return;
        }
        // Time passes for the controller while the pointer rests (the edge dwell).
        if (m_isContentDrag) {
            if (onMove) onMove(QPointF(m_drags->pointer()));
            return;
        }
        // A source may take the pasteboard after the last move, or the last move may have
        // come within the throttle (a quick drag, or a busy machine handing over its moves
        // late in one batch): with the pointer at rest no move would look again.
        examine(QPointF(m_drags->pointer()), true);
    });
    if (m_drags) m_lastEndCount = m_drags->changeCount();
}

ShelfDragWatcher::~ShelfDragWatcher() { stop(); }

bool ShelfDragWatcher::isReadable(const QStringList& types) {
    if (types.isEmpty()) return true;
    static const QStringList readable{
        QStringLiteral("text/uri-list"),
        QStringLiteral("x-special/gnome-copied-files"),
        QStringLiteral("text/x-moz-url"),
        QStringLiteral("_NETSCAPE_URL"),
        QStringLiteral("text/plain"),
        QStringLiteral("text/plain;charset=utf-8"),
        QStringLiteral("UTF8_STRING"),
        QStringLiteral("STRING"),
        QStringLiteral("TEXT"),
        QStringLiteral("image/png"),
        QStringLiteral("image/jpeg"),
        QStringLiteral("image/gif"),
        QStringLiteral("image/tiff"),
        QStringLiteral("image/bmp"),
        QStringLiteral("XdndDirectSave0"),
    };
    for (const QString& t : types)
        if (readable.contains(t, Qt::CaseInsensitive)) return true;
    return false;
}

void ShelfDragWatcher::start() {
    if (m_monitor != 0 || !m_drags || !m_drags->isAvailable()) return;
    m_lastEndCount = m_drags->changeCount();
    QPointer<ShelfDragWatcher> self(this);
    using Kind = Platform::PointerEvent::Kind;
    m_monitor = m_drags->addMonitor({Kind::leftDown, Kind::leftUp, Kind::leftDragged},
                                    [self](const Platform::PointerEvent& event) {
                                        if (!self) return;
                                        switch (event.kind) {
                                            case Kind::leftDragged:
                                                if (!self->m_gestureOpen) self->beginGesture();
                                                self->dragged(QPointF(event.position));
                                                break;
                                            case Kind::leftUp: self->endGesture(true); break;
                                            case Kind::leftDown: self->beginGesture(); break;
                                            default: break;
                                        }
                                    });
}

void ShelfDragWatcher::stop() {
    if (m_monitor != 0 && m_drags) m_drags->removeMonitor(m_monitor);
    m_monitor = 0;
    endGesture(false);
}

void ShelfDragWatcher::markPasteboardSeen() {
    if (m_drags) m_lastEndCount = m_drags->changeCount();
    m_baseline = m_lastEndCount;
    m_changedAt.reset();
}

void ShelfDragWatcher::beginGesture() {
    m_gestureOpen = true;
    m_isContentDrag = false;
    m_baseline = m_lastEndCount;
    m_changedAt.reset();
    m_lastCheck = 0;
    m_pressedAt = QPointF(m_drags->pointer());
    // The press went to the window the drag comes from, which is then in front.
    m_sourceAtStart = sourceApplication();
    m_watchdog->start();
}

std::optional<QString> ShelfDragWatcher::sourceApplication() const {
    if (!m_workspace) return std::nullopt;
    const Platform::AppRef app = m_workspace->frontmostApplication();
    if (!app || app->bundleIdentifier().isEmpty()) return std::nullopt;
    return app->bundleIdentifier();
}

void ShelfDragWatcher::dragged(QPointF location) {
    if (m_isContentDrag) {
        if (onMove) onMove(location);
        return;
    }
    examine(location);
}

void ShelfDragWatcher::examine(QPointF location, bool atRest) {
    if (!m_gestureOpen || m_isContentDrag) return;
    // The drag is measured from where its content went onto the pasteboard, not from where
    // the throttled look happened to notice it. A source that takes the pasteboard only once
    // the pointer rests (a busy machine hands it the moves late) began its drag on the way
    // there, so that drag is measured from the press.
    if (!m_changedAt && m_drags->changeCount() != m_baseline) m_changedAt = atRest ? m_pressedAt : location;
    const double now = systemUptime();
    if (now - m_lastCheck <= 0.1) return;
    m_lastCheck = now;
    const int count = m_drags->changeCount();
    if (count == m_baseline) return;
    if (!isReadable(m_drags->types())) {
        m_baseline = count;
        m_changedAt.reset();
        return;
    }
    m_isContentDrag = true;
    m_isDragging = true;
    if (onContentDrag) onContentDrag(m_changedAt.value_or(location), m_sourceAtStart);
    if (onMove) onMove(location);
}

void ShelfDragWatcher::endGesture(bool notify) {
    if (!m_gestureOpen) return;
    m_gestureOpen = false;
    m_watchdog->stop();
    if (m_drags) m_lastEndCount = m_drags->changeCount();
    const bool wasContent = m_isContentDrag;
    m_isContentDrag = false;
    m_isDragging = false;
    if (notify && wasContent && onEnd) onEnd();
}

}  // namespace quillmar
