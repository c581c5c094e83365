#include "Platform/Accessibility/SimAccessibility.h"

namespace quillmar::Platform {

bool SimAccessibility::isProcessTrustedWithPrompt(bool prompt) {
    if (prompt && !m_trusted) {
        ++m_prompts;
        if (m_promptGrants) m_trusted = true;
    }
    return m_trusted;
}

}  // namespace quillmar::Platform
