#pragma once

#include <QRect>
#include <QRegion>

class QWidget;

/// What every always-on-top window of ours that stands on all desktops (the strip, the
/// island, the HUD, the OSD, overlays and floating panels) asks of the window system
/// beyond Qt: to be stacked as a dock above ordinary windows on every desktop,
/// out of task lists and pagers (said again before every showing, since a window manager forgets
/// a hidden window's states), and to take pointer input only in part of its window. Each call does nothing
/// where the window system lacks it (the offscreen platform of tests).
namespace quillmar::Platform::OverlayWindow {

/// Marks `window` (best before it is first shown) as a dock on every desktop, above
/// ordinary windows and left out of task lists.
void makeDock(QWidget* window);

/// Keeps `window` (best before it is first shown; a shown one is asked for through the
/// window manager) above ordinary windows on every
/// desktop and out of task lists, still managed (moved and resized) as usual.
void makeFloating(QWidget* window);

/// Like `makeFloating`, and above full-screen windows too, for a window that never takes the
/// keyboard and is never moved by the window manager (call before it is first shown). A window
/// manager stacks a full-screen window with the focus over every window it manages, so this one
/// is left unmanaged (override-redirect) and raised before each showing. On a Wayland desktop with
/// a layer shell it is a layer surface above the windows, unless it `takesKeys` typed into it
/// there: a compositor gives the keyboard only to windows it manages, so such a one stays a window.
void makeOverlay(QWidget* window, bool takesKeys = false);

/// For a small window that places itself, never takes the keyboard and stays above the others
/// by its own flags (a capture's thumbnail in its corner, a recording's controls and frame): on
/// a Wayland desktop with a layer
/// shell a layer surface above the windows, where the compositor would otherwise tile it and give
/// it the focus; on X11 out of task lists and pagers, on every desktop, as `makeFloating`; elsewhere
/// a window as its flags make it (call before it is first shown).
void keepOutOfTiles(QWidget* window);

/// Whether `window` shows as a layer surface of ours (`keepOutOfTiles`, `makeOverlay`,
/// `makeDock` on a Wayland desktop): no drag of data out to other programs starts from it (the
/// desktop hands its presses to no drag of the toolkit).
bool isLayerSurface(QWidget* window);

/// Keeps `window` above the tooltips other programs show over it while it shows, such as a
/// task bar's tooltip for the button the window stands beside; a tooltip maps after it and
/// would otherwise cover it. For an unmanaged window (`makeOverlay`).
void staysAboveTooltips(QWidget* window);

/// Sets the geometry of a window made floating or an overlay, also while it shows: the width a
/// Wayland desktop is told cannot change follows, where a plain `setGeometry` would be held
/// to the width it showed with (and cut the new content).
void place(QWidget* window, const QRect& frame);

/// Lets the pointer reach `window` only inside `region` (its own coordinates);
/// elsewhere clicks go to what lies below. An empty region passes every click.
void setInputRegion(QWidget* window, const QRegion& region);

/// When `window` is moved and resized at once, what it showed stays where it was on the
/// screen until it paints again (instead of moving with the window's top left corner).
void keepContentsOnScreen(QWidget* window);

}  // namespace quillmar::Platform::OverlayWindow
