#include "Platform/Accessibility/HostAccessibility.h"

#include "Platform/WindowServer/HostWindowServer.h"

#include <QtGlobal>

namespace quillmar::Platform {

bool HostAccessibility::isProcessTrusted() { return !qEnvironmentVariableIsEmpty("DISPLAY"); }

UIElementRef HostAccessibility::applicationElement(int64_t pid) {
    return m_windows ? m_windows->applicationElement(pid) : nullptr;
}

}  // namespace quillmar::Platform
