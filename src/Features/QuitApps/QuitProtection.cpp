#include "Features/QuitApps/QuitProtection.h"

namespace quillmar {

void QuitProtection::updateRegistration() {
    ++m_registrationChanges;
    if (quitEnabled || closeEnabled) {
        m_registered = true;
        if (registerFilter) registerFilter();
    } else {
        m_registered = false;
        if (unregisterFilter) unregisterFilter();
    }
}

}  // namespace quillmar
