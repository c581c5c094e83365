#pragma once

#include <QObject>
#include <QPointF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace quillmar {

namespace Platform {
class DragWatch;
class Workspace;
}  // namespace Platform

/// Tells a drag of content (files, links, images, text) anywhere on the desktop
/// from any other mouse drag, and reports where the pointer goes while it
/// lasts. A gesture opens when the left button goes down; it becomes a content
/// drag once the drag pasteboard holds something new of a readable type.
/// Main thread.
class ShelfDragWatcher : public QObject {
    Q_OBJECT
public:
    ShelfDragWatcher(std::shared_ptr<Platform::DragWatch> drags,
                     std::shared_ptr<Platform::Workspace> workspace, QObject* parent = nullptr);
    ~ShelfDragWatcher() override;

    /// A content drag was recognised; it began where the pointer first was after its content
    /// went onto the drag pasteboard, and comes from this application.
    std::function<void(QPointF, std::optional<QString>)> onContentDrag;
    std::function<void(QPointF)> onMove;
    std::function<void()> onEnd;

    void start();
    /// Stops watching and closes the current gesture without reporting it.
    void stop();
    bool isRunning() const { return m_monitor != 0; }
    /// A recognised content drag is under way.
    bool isDragging() const { return m_isDragging; }
    /// The drag pasteboard's count when the last gesture ended; the shelf's own
    /// drag out sets it, so it is not taken for a new drag of content.
    void markPasteboardSeen();

    /// Whether a drag offering `types` carries something the shelf can take.
    /// Sources that name their types only to the window under the drag show
    /// none to onlookers: such a drag may carry anything, so it counts.
    static bool isReadable(const QStringList& types);

private:
    void beginGesture();
    void dragged(QPointF location);
    /// Reads the drag pasteboard (at most every 0.1 s) and recognises a content drag.
    /// `atRest`: the pointer has not moved since the last look.
    void examine(QPointF location, bool atRest = false);
    void endGesture(bool notify);
    std::optional<QString> sourceApplication() const;

    std::shared_ptr<Platform::DragWatch> m_drags;
    std::shared_ptr<Platform::Workspace> m_workspace;
    int m_monitor = 0;
    QTimer* m_watchdog;
    bool m_gestureOpen = false;
    int m_baseline = 0;
    int m_lastEndCount = 0;
    bool m_isContentDrag = false;
    /// Where the pointer first was after the pasteboard changed in this gesture.
    std::optional<QPointF> m_changedAt;
    QPointF m_pressedAt;
    double m_lastCheck = 0;
    bool m_isDragging = false;
    std::optional<QString> m_sourceAtStart;
};

}  // namespace quillmar
