#include "Features/Snippets/Snippets.h"

namespace quillmar {

void Snippets::setEnabled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    if (on) {
        if (installListener) installListener();
    } else {
        if (removeListener) removeListener();
        m_typed.clear();
    }
}

}  // namespace quillmar
