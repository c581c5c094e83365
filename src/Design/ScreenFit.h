#pragma once

#include <functional>

class QScreen;
class QWidget;

namespace quillmar {

/// Where a decorated window of ours opens: whole inside the screen's available
/// area, title bar and frame included, centred there. A default size larger than
/// a small screen (1280×720 with a strip and a task bar) is shrunk to fit, down
/// through its minimum size when the minimum does not fit either.
namespace ScreenFit {

/// Sizes and centres `window` (not yet shown, or shown) on `screen`, the primary
/// screen when none. Until the window manager has framed the window, its frame
/// is taken from another framed window of ours, else a title bar's worth; once
/// the real frame is known the window is fitted again if it still sticks out.
void centre(QWidget* window, QScreen* screen = nullptr);

/// Moves `window` back whole onto its screen (shrunk where it no longer fits) each time that
/// screen's size changes while it is shown; a work area that merely changes leaves it be.
/// Lasts as long as the window.
void keepOnScreen(QWidget* window);

/// Calls `place` each time a screen's available area changes while `window` is shown, so a
/// window placed against the top bar follows a bar that moves, grows or goes while it is open
/// instead of standing under it. Lasts as long as the window.
void followWorkArea(QWidget* window, std::function<void()> place);

/// Before `window` is first shown: on a Wayland desktop it opens whole at its size, floating
/// where a tiling compositor would squeeze it into a column, and stays resizable down to its
/// minimum once it shows. Nothing elsewhere.
void openWhole(QWidget* window);

}  // namespace ScreenFit

}  // namespace quillmar
