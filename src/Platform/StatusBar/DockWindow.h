#pragma once

class QWidget;

namespace quillmar::Platform {

/// Makes `strip`, a frameless window along the top edge of a screen, the desktop's dock
/// there: a dock window (_NET_WM_WINDOW_TYPE_DOCK) on every desktop that reserves its height along its own
/// width (_NET_WM_STRUT_PARTIAL, and _NET_WM_STRUT for older window managers), so that the
/// work area, maximised windows and window layouts start below it. Call again after the
/// strip moved. Does nothing off X11.
void makeTopDock(QWidget& strip);

/// Sends what the toolkit queued for the X server (a window just shown) now, rather than
/// when the event loop next waits. Does nothing off X11.
void sendQueuedRequests();

}  // namespace quillmar::Platform
