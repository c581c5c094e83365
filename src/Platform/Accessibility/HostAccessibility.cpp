#include "Platform/Accessibility/HostAccessibility.h"

#include "Platform/DesktopSession.h"
#include "Platform/WindowServer/HostWindowServer.h"

#include <QtGlobal>

namespace quillmar::Platform {

bool HostAccessibility::isProcessTrusted() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !DesktopSession::isWayland();
}

QString HostAccessibility::unavailableReason() const {
    return DesktopSession::isWayland() ? DesktopSession::accessibilityUnavailableReason() : QString();
}

UIElementRef HostAccessibility::applicationElement(int64_t pid) {
    return m_windows ? m_windows->applicationElement(pid) : nullptr;
}

}  // namespace quillmar::Platform
