#include "Platform/Accessibility/HostAccessibility.h"

#include <QtGlobal>

namespace quillmar::Platform {

bool HostAccessibility::isProcessTrusted() { return !qEnvironmentVariableIsEmpty("DISPLAY"); }

}  // namespace quillmar::Platform
