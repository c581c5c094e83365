#include "Platform/DesktopSession.h"

#include <QtGlobal>

namespace quillmar::Platform::DesktopSession {

bool isWayland() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) ==
               0;
}

QString hotKeysUnavailableReason() {
    return QStringLiteral(
        "Not available in a Wayland session: it does not let an app receive keys pressed in "
        "other apps.");
}

QString accessibilityUnavailableReason() {
    return QStringLiteral(
        "Not available in a Wayland session: it does not let an app read or control the windows "
        "of other apps.");
}

QString screenRecordingUnavailableReason() {
    return QStringLiteral("Not available in a Wayland session: it does not let an app read the screen.");
}

}  // namespace quillmar::Platform::DesktopSession
