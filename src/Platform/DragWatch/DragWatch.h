#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <set>

namespace quillmar::Platform {

/// One mouse event seen anywhere on the desktop, whichever program it went to.
struct PointerEvent {
    enum class Kind { leftDown, leftUp, rightDown, moved, leftDragged };
    Kind kind = Kind::moved;
    QPoint position;  ///< global, Qt's coordinates (origin top left, y down)
    bool operator==(const PointerEvent&) const = default;
};

/// Drags of any program on the desktop, watched without taking part in them, and
/// the mouse events around them: what a floating drop zone needs to notice that
/// content is being dragged before the drag reaches one of our windows.
///
/// A drag shows in two ways: it takes the drag pasteboard (every new drag moves
/// `changeCount`), and the left button stays down while it runs. Drops on our
/// own windows arrive as ordinary drop events once a window under the pointer
/// accepts them. Main thread only.
class DragWatch {
public:
    using Handler = std::function<void(const PointerEvent&)>;
    using Kinds = std::set<PointerEvent::Kind>;

    virtual ~DragWatch() = default;

    virtual bool isAvailable() const = 0;
    /// Why drags cannot be watched here, in one sentence; empty while they can.
    virtual QString unavailableReason() const { return {}; }

    /// Reports every mouse event of `kinds` from now on; returns an id for
    /// `removeMonitor`. Events nobody asks for are not watched at all.
    virtual int addMonitor(Kinds kinds, Handler handler) = 0;
    virtual void removeMonitor(int id) = 0;

    /// A number that changes each time a drag (ours or another program's) takes
    /// the drag pasteboard; it says nothing about whether a drag still runs.
    virtual int changeCount() = 0;
    /// The content types the drag pasteboard offers now, as MIME types
    /// ("text/uri-list" for files); empty when they cannot be read.
    virtual QStringList types() = 0;
    /// Whether the left mouse button is held down now.
    virtual bool isLeftButtonDown() = 0;
    /// Where the pointer is now, in Qt's global coordinates.
    virtual QPoint pointer() = 0;

    /// Whether `types` carry file locations.
    static bool hasFileURLs(const QStringList& types) {
        return types.contains(QStringLiteral("text/uri-list")) ||
               types.contains(QStringLiteral("x-special/gnome-copied-files"));
    }
};

/// Monitors with their wanted kinds, and the union that decides what is watched.
class DragWatchMonitors {
public:
    int add(DragWatch::Kinds kinds, DragWatch::Handler handler);
    void remove(int id);
    /// Every kind some monitor wants.
    DragWatch::Kinds wanted() const;
    /// Hands `event` to every monitor that wants its kind. A monitor removed by
    /// an earlier handler of the same event is not called.
    void deliver(const PointerEvent& event);

private:
    struct Entry {
        DragWatch::Kinds kinds;
        DragWatch::Handler handler;
    };
    std::map<int, Entry> m_entries;
    int m_next = 1;
};

/// The simulated desktop: tests start drags, hold the button and move the pointer.
class SimDragWatch : public DragWatch {
public:
    bool isAvailable() const override { return m_available; }
    QString unavailableReason() const override {
        return m_available ? QString() : QStringLiteral("Drags of other apps cannot be watched here.");
    }
    int addMonitor(Kinds kinds, Handler handler) override {
        return m_monitors.add(kinds, std::move(handler));
    }
    void removeMonitor(int id) override { m_monitors.remove(id); }
    int changeCount() override { return m_changeCount; }
    QStringList types() override { return m_types; }
    bool isLeftButtonDown() override { return m_leftDown; }
    QPoint pointer() override { return m_pointer; }

    // --- driving the simulation ---
    void setAvailable(bool on) { m_available = on; }
    /// A program put new content with `types` on the drag pasteboard.
    void beginDrag(QStringList types) {
        ++m_changeCount;
        m_types = std::move(types);
    }
    /// Presses, moves and releases, delivered like the real desktop's: the button
    /// state and the pointer follow each event.
    void press(QPoint at);
    void moveTo(QPoint at);
    void release(QPoint at);
    void rightPress(QPoint at);
    /// Lets the button go without anyone seeing the release (only the state changes).
    void setLeftButtonDown(bool down) { m_leftDown = down; }
    DragWatch::Kinds wanted() const { return m_monitors.wanted(); }

private:
    bool m_available = true;
    int m_changeCount = 0;
    QStringList m_types;
    bool m_leftDown = false;
    QPoint m_pointer;
    DragWatchMonitors m_monitors;
};

/// Where other programs' drags cannot be seen (no X display, a Wayland session).
class UnavailableDragWatch : public DragWatch {
public:
    explicit UnavailableDragWatch(QString reason) : m_reason(std::move(reason)) {}
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    int addMonitor(Kinds, Handler) override { return 0; }
    void removeMonitor(int) override {}
    int changeCount() override { return 0; }
    QStringList types() override { return {}; }
    bool isLeftButtonDown() override { return false; }
    QPoint pointer() override { return {}; }

private:
    QString m_reason;
};

}  // namespace quillmar::Platform
