#include "Platform/Accessibility/HostAccessibility.h"

#include "Platform/Accessibility/AtSpiFocus.h"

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

HostAccessibility::~HostAccessibility() = default;

void HostAccessibility::watchFocus() {
    if (!m_focus) m_focus = std::make_unique<AtSpiFocus>();
}

bool HostAccessibility::focusedFieldIsSecure() {
    watchFocus();
    return m_focus->focusIsPasswordField();
}

void HostAccessibility::focusedCaretRect(std::function<void(std::optional<QRectF>)> done) {
    if (!isProcessTrusted()) {
        done(std::nullopt);
        return;
    }
    watchFocus();
    m_focus->caretRect(std::move(done));
}

QString HostAccessibility::secureFieldUnavailableReason() {
    watchFocus();
    return m_focus->unavailableReason();
}

}  // namespace quillmar::Platform
