#pragma once

#include <QString>

namespace quillmar::Platform::DesktopSession {

/// Whether the user's desktop is a Wayland session (WAYLAND_DISPLAY is set or
/// XDG_SESSION_TYPE says "wayland"). Such a session keeps each application to
/// itself: an X11 display it may offer serves only older programs, so keys,
/// windows and pixels of the others stay out of reach.
bool isWayland();

/// Whether a compositor draws our translucent windows over the others. Only
/// an X11 server without a compositing manager answers false: there the clear
/// parts of a translucent window show black, so windows cut themselves to
/// what they draw.
bool isComposited();

/// Why global shortcuts, controlling other applications and recording the
/// screen are not available in a Wayland session; one sentence each.
QString hotKeysUnavailableReason();
QString accessibilityUnavailableReason();
QString screenRecordingUnavailableReason();

}  // namespace quillmar::Platform::DesktopSession
