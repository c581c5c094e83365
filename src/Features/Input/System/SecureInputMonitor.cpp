#include "Features/Input/System/SecureInputMonitor.h"

#include "Features/Input/Logic/InputBasics.h"
#include "Platform/Input/KeyboardState.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

namespace quillmar {

SecureInputMonitor::SecureInputMonitor() = default;

SecureInputMonitor::~SecureInputMonitor() {
    disconnect(m_watch);
    if (m_enabled) Platform::services().keyboardState->watchSecureInput(false);
}

void SecureInputMonitor::setEnabled(bool on) {
    if (on == m_enabled) return;
    auto& keyboard = *Platform::services().keyboardState;
    m_enabled = on;
    if (on) {
        m_watch = connect(&keyboard, &Platform::KeyboardState::secureInputChanged, this, [this] { check(); });
        keyboard.watchSecureInput(true);
        check();
        return;
    }
    disconnect(m_watch);
    keyboard.watchSecureInput(false);
    if (m_isOn) {
        m_isOn = false;
        m_likelyApp.reset();
        Q_EMIT changed();
    }
}

void SecureInputMonitor::check() {
    const bool on = Platform::services().keyboardState->isSecureInputOn();
    if (on == m_isOn) return;
    m_isOn = on;
    m_likelyApp = on ? culprit() : std::nullopt;
    Q_EMIT changed();
    if (onChange) onChange();
}

std::optional<QString> SecureInputMonitor::culprit() const {
    auto& keyboard = *Platform::services().keyboardState;
    const int64_t pid = keyboard.secureInputHolder();
    if (pid > 0 && pid != InputMarker::ownPID()) {
        const Platform::AppRef app = Platform::services().workspace->application(pid);
        if (app && app->activationPolicy() == Platform::ActivationPolicy::regular)
            return app->localizedName();
    }
    // A holder that is no application of the workspace is named after its window.
    const QString name = keyboard.secureInputHolderName();
    if (!name.isEmpty() && pid != InputMarker::ownPID()) return name;
    return std::nullopt;
}

}  // namespace quillmar
