#pragma once

#include "Features/WindowLayout/SnapZones.h"
#include "Features/WindowLayout/WindowManager.h"
#include "Features/WindowLayout/WindowMover.h"
#include "Platform/Events/Events.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace quillmar {

class SerialQueue;

/// Watches the mouse for two window behaviours: snapping a window dragged by its
/// title bar to screen edges and corners, and moving or resizing a window dragged
/// anywhere with a modifier chord held. Events arrive through the shared event tap,
/// or, where that cannot see other programs' input, through the platform's drag
/// input. Main thread.
class WindowDragging : public QObject {
    Q_OBJECT
public:
    static WindowDragging& shared();
    WindowDragging();
    ~WindowDragging() override;

    /// Switches both behaviours; registers or removes the event handler.
    void configure(bool snap, bool chord);
    bool snapEnabled() const { return m_snapEnabled; }
    bool chordEnabled() const { return m_chordEnabled; }
    bool isRegistered() const { return m_registered; }

    /// The window manager that snaps windows; a private one until the container sets its own.
    void setWindowManager(WindowManager* manager) { m_manager = manager; }

    /// Answers one event: the event to pass on (possibly changed), or null to keep it.
    /// Locations are as events carry them (bottom-left origin).
    Platform::EventRef handle(uint32_t type, const Platform::EventRef& event);

    struct Snapped {
        QSizeF original;  ///< the size before the first snap
        /// The bounds shortly after the snap (top-left origin); none until they are read,
        /// so a drag that starts sooner still counts as a drag of the snapped window.
        std::optional<QRectF> frame;
        /// Whether a window of `size` still has its snapped size.
        bool keeps(QSizeF size) const {
            return !frame || (std::abs(size.width() - frame->width()) < 6 &&
                              std::abs(size.height() - frame->height()) < 6);
        }
    };
    const std::map<uint32_t, Snapped>& snapped() const { return m_snapped; }
    bool hasTitleDrag() const { return m_titleDrag.has_value(); }
    bool hasGesture() const { return m_gesture.has_value(); }
    bool gestureStarted() const { return m_gesture && m_gesture->started; }
    /// Whether a chord press still waits for its window's answer.
    bool gestureResolving() const { return m_gesture && m_gesture->resolving; }
    std::optional<WindowManager::Layout> currentZone() const;
    WindowMover& mover() { return m_mover; }
    /// Pointer speed over the last samples, points per second.
    double speed() const;
    /// Whether dragging a window to the top of a screen does something of the
    /// system's own that a snapping drag must not set off.
    bool missionControlByTopDrag() const { return m_missionControlByTopDrag; }

    static constexpr int kSnapRecordDelayMs = 400;
    static constexpr size_t kSnappedLimit = 64;

private:
    struct TitleDrag {
        uint32_t windowID = 0;
        int32_t pid = 0;
        QRectF startFrame;
        QPointF startPointer;
        DragClassifier::Kind kind = DragClassifier::Kind::undecided;
        double lastSample = 0;
        /// When the pointer last moved.
        double lastEvent = 0;
        std::optional<WindowManager::Layout> zone;
        std::optional<WindowManager::Screen> zoneScreen;
        std::optional<QSizeF> originalSize;
        /// Pressed on the window manager's decoration: the manager moves the window.
        bool onDecoration = false;
        /// The size to restore once the manager's move has ended, with where the
        /// pointer held the window across its width (0 left, 1 right).
        std::optional<std::pair<QSizeF, double>> restoreAtEnd;
    };
    struct Gesture {
        Platform::EventRef press;
        bool right = false;
        uint32_t windowID = 0;
        int32_t pid = 0;
        Platform::UIElementRef element;
        QRectF startFrame;
        QPointF startPointer;
        bool resize = false;
        int edgeX = 0, edgeY = 0;
        bool started = false;
        /// Set on the mover's queue when the application's enhanced interface was
        /// switched off for the drag.
        std::shared_ptr<std::atomic<bool>> enhancedUI;
        std::optional<WindowManager::Layout> zone;
        std::optional<WindowManager::Screen> zoneScreen;
        std::optional<QSizeF> originalSize;
        // The window's element is looked up off the event path; until then the
        // gesture is resolving, and what the pointer does meanwhile is kept.
        bool resolving = true;
        uint64_t generation = 0;
        Platform::EventRef lastDrag;
        Platform::EventRef earlyRelease;
        bool fromDragInput = false;
    };

    void registerHandler();
    void unregisterHandler();
    std::vector<uint64_t> chordFlags() const;
    QPointF toEventSpace(QPointF location) const;
    QPointF toScreenSpace(QPointF eventPoint) const;
    double mainHeight() const;
    WindowManager& manager();

    // Title drags.
    Platform::EventRef trackTitleDrag(const Platform::EventRef& event);
    void endTitleDrag(QPointF pointer);
    static constexpr int kManagerMoveStepMs = 40;
    static constexpr int kManagerMoveTries = 12;
    /// Runs `then` with the window's frame once the window manager's move has ended
    /// (two reads in a row agree), or with none when the window has gone.
    void afterManagerMove(uint32_t windowID, std::function<void(std::optional<QRectF>)> then, int tries = 0,
                          std::optional<QRectF> last = std::nullopt);
    std::optional<std::pair<WindowManager::Layout, WindowManager::Screen>> zoneAt(QPointF eventPoint) const;
    void showZone(const std::optional<WindowManager::Layout>& zone,
                  const std::optional<WindowManager::Screen>& screen, QRectF current);
    void unsnapIfNeeded(TitleDrag& drag, QRectF current, QPointF pointer);
    /// Gives the window `size` again, placed so the pointer holds it where it did.
    void restoreSize(const TitleDrag& drag, QRectF current, QSizeF size, double pointerX, double ratio);
    void snap(uint32_t windowID, int32_t pid, WindowManager::Layout layout, WindowManager::Screen screen,
              QSizeF original);
    void recordSnap(uint32_t windowID, QSizeF original);
    void record(const Platform::EventRef& event);

    // Chord gestures.
    bool beginGesture(const Platform::EventRef& press, bool right, bool fromDragInput);
    void resolved(uint64_t generation, Platform::UIElementRef element, bool accepted);
    void dragGesture(const Platform::EventRef& event);
    void endGesture(const Platform::EventRef& release);
    void giveBack();
    void repost(const Gesture& gesture, const Platform::EventRef& release);

    bool m_snapEnabled = false;
    bool m_chordEnabled = false;
    bool m_registered = false;
    bool m_usesDragInput = false;
    bool m_currentFromDragInput = false;
    WindowMover m_mover;
    std::optional<TitleDrag> m_titleDrag;
    /// The newest drag event that came too soon after a sample: it is sampled once the 1/30 s
    /// have passed, so that a pointer that stops there (held at an edge) shows its zone.
    Platform::EventRef m_pendingSample;
    QTimer m_sampleTimer;
    std::deque<std::pair<double, QPointF>> m_trail;  // (uptime, event-space point)
    std::map<uint32_t, Snapped> m_snapped;
    bool m_missionControlByTopDrag = true;
    std::optional<Gesture> m_gesture;
    uint64_t m_generation = 0;
    WindowManager* m_manager = nullptr;
    std::unique_ptr<WindowManager> m_ownManager;
    std::unique_ptr<SerialQueue> m_actions;
};

}  // namespace quillmar
