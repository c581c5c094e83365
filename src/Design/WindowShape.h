#pragma once

#include <QMarginsF>
#include <QPainterPath>
#include <QRegion>
#include <functional>
#include <optional>

class QApplication;
class QColor;
class QPainter;
class QWidget;

namespace quillmar {

/// Cuts translucent top-level windows to their shape where no compositor runs.
/// There the X server shows every clear pixel of a translucent window as black,
/// so the corners of a rounded panel, the margins around a capsule or a menu's
/// clear edge would all show black boxes. Once installed, every translucent
/// top-level window is cut to what it paints each time it is shown or resized,
/// and the cut is lifted again where a compositor runs. When a compositor starts or
/// quits, every shown window is cut or uncut at once and painted again.
///
/// A window needs to do nothing to take part. One whose painted shape changes
/// while its size stays the same calls refresh(); one whose outline is known
/// (large or animated windows, where rendering for the shape would cost) declares
/// it with setOutline().
class WindowShape {
public:
    /// The window's outline in its own coordinates.
    using Outline = std::function<QPainterPath()>;
    /// When a declared outline cuts the window: only without a compositor (its
    /// clear parts would show black), or always (the outline is also where the
    /// window takes the pointer).
    enum class Cut { withoutCompositor, always };

    /// Watches every translucent top-level window of `app` from now on.
    static void install(QApplication& app);

    /// Declares `window`'s outline instead of reading it from what it paints. Where a
    /// compositor runs and `composited` is given, the window is cut to that instead (a looser
    /// shape that keeps soft edges and shadows whole): a window much larger than what it
    /// draws then neither takes the pointer nor gets a window manager's frame beside it. An
    /// empty shape from `composited` leaves the window whole.
    static void setOutline(QWidget* window, Outline outline, Cut cut = Cut::withoutCompositor,
                           Outline composited = {});
    /// The continuous rounded rectangle of `window`'s rect less `inset`.
    static Outline roundedRect(const QWidget* window, double radius, const QMarginsF& inset = {});
    /// Cuts `window` again now: its painted shape changed without a resize.
    static void refresh(QWidget* window);

    /// Whether a compositor draws translucent windows, as read from the X server when a
    /// window was last shown or a compositor last came or went: cheap enough for paint code.
    static bool composited();
    /// For tests: answers `composited` for every window, or asks the desktop again.
    static void setCompositedOverride(std::optional<bool> composited);

    /// Where no compositor runs, fills the pixels that a cut to `outline` keeps with `colour`, made
    /// opaque and unblended. An antialiased edge painted over them then blends with the surface:
    /// left partly clear, the X server would show those edge pixels mixed with black, a dark rim.
    static void underlay(QPainter& painter, const QPainterPath& outline, const QColor& colour);

    /// What `window` paints at least half opaque, in its own coordinates.
    static QRegion paintedRegion(QWidget* window);
};

}  // namespace quillmar
