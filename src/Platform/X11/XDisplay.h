#pragma once

#include <QByteArray>

struct _XDisplay;

namespace quillmar::Platform::X11 {

/// Opens an Xlib connection to `name` (the session's display when empty) whose
/// loss never ends the process. Xlib's default ends it from whichever thread
/// first notices that the server has gone, while the toolkit ends it from the
/// main thread: two exits at once crash. A connection opened here is marked
/// lost instead, every later request on it fails at once, and its owner stops
/// reading it; ending the process is left to the main thread. Null when there
/// is no display to talk to.
_XDisplay* openDisplay(const QByteArray& name = {});

/// Whether the server behind `display` has gone. A reader seeing this stops
/// waiting on the connection (its socket stays readable for ever).
bool isLost(_XDisplay* display);

/// Closes a display opened with openDisplay; one whose server has gone is dropped
/// instead (Xlib cannot close it). The owner stops its readers of it first.
void closeDisplay(_XDisplay* display);

}  // namespace quillmar::Platform::X11
