#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QMouseEvent;

namespace quillmar {

/// Moves a window without a title bar by a press on its background, or resizes it by the edges
/// the press was on. Where a program may place its own windows (X11) the window follows the
/// pointer itself: the press's implicit grab brings every motion and the release to this
/// window, in order, so a press, move and release that reach a busy process in one burst still
/// end where the pointer let go. A click moves nothing: neither a release with no motion since
/// the press (wherever it says the pointer is) nor a press, motion and release all stamped within
/// a few milliseconds (the window manager may hold a click's release back while the pointer is
/// sent on, and the server then reports the pointer's jump with the button still down). On X11 the window
/// manager is not asked to carry the drag: its grab would come after such a burst's release. Where only
/// the compositor places windows (Wayland) it is asked to move or resize the window and carries the drag
/// itself (`release` then reports no change of ours); where it refuses, the window stays and the refusal
/// is told (`setRefusedHandler`), never passed over as a drag that happened.
class WindowDrag {
public:
    /// `widget`: a widget of the window that moves (its top level, found at each press). A drag starts once
    /// the pointer has gone `threshold` pixels from the press (so a click or a double click moves nothing),
    /// and the window then keeps the offset of the press: no distance is lost to the threshold.
    explicit WindowDrag(QWidget* widget, int threshold = 0);

    /// A left press starts a drag that moves the window, or resizes it by `edges`.
    void press(const QMouseEvent& event, Qt::Edges edges = {});
    /// Follows the pointer while the left button is held; true while this drag has the pointer.
    bool follow(const QMouseEvent& event);
    /// Ends the drag where the release was; true when the window moved or changed size.
    bool release(const QMouseEvent& event);
    /// Forgets a drag under way, leaving the window where it is.
    void cancel();

    /// Between a press and its release.
    bool held() const { return m_pressedAt.has_value(); }

    /// Motion sooner than this after the press starts nothing: no hand drags a window so quickly,
    /// while the window manager may hold a click's release back as the pointer is sent on.
    static constexpr qint64 kShortestDragMs = 8;

    /// The frame `start` becomes when the pointer has gone `by` with `edges` held (a move when
    /// none), kept within the window's least and greatest size; the opposite edges stay.
    static QRect draggedFrame(const QRect& start, QPoint by, Qt::Edges edges, QSize least, QSize most);

    /// Runs, on the main thread, when the compositor refuses to move or resize a window that a
    /// drag asked it to: the application says so where the user can see it.
    static void setRefusedHandler(std::function<void()> handler);

private:
    /// Whether the compositor, not this program, places windows.
    static bool compositorPlaces();
    void apply(QPoint pointer);
    /// Whether `event` came sooner after the press than a hand drags.
    bool tooSoon(const QMouseEvent& event) const;

    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_window;
    int m_threshold;
    std::optional<QPoint> m_pressedAt;  // global
    quint64 m_pressTime = 0;            // the press's event time, milliseconds
    QPoint m_startPos;                  // the window's position at the press, its frame included
    QRect m_startGeometry;              // and what it shows
    Qt::Edges m_edges;
    bool m_started = false;
    bool m_sentOn = false;  // held motion past the threshold came too soon to start the drag
    bool m_changed = false;
};

}  // namespace quillmar
