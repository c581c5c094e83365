#include "Platform/Accessibility/HostAccessibility.h"

#include "Platform/DesktopSession.h"

#include <QtGlobal>

namespace quillmar::Platform {

bool HostAccessibility::isProcessTrusted() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !DesktopSession::isWayland();
}

QString HostAccessibility::unavailableReason() const {
    return DesktopSession::isWayland() ? DesktopSession::accessibilityUnavailableReason() : QString();
}

}  // namespace quillmar::Platform
