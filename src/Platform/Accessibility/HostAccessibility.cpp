#include "Platform/Accessibility/HostAccessibility.h"

#include "Platform/Accessibility/AtSpiElement.h"
#include "Platform/Accessibility/AtSpiFocus.h"

#include "Platform/DesktopSession.h"
#include "Platform/WindowServer/HostWindowServer.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {
namespace {
/// Longer than the lookup's own limit on its answer (2 s).
constexpr int kLookupWaitMs = 2500;
}  // namespace

bool HostAccessibility::isProcessTrusted() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !DesktopSession::isWayland();
}

QString HostAccessibility::unavailableReason() const {
    return DesktopSession::isWayland() ? DesktopSession::accessibilityUnavailableReason() : QString();
}

QString HostAccessibility::titleBarButtonsUnavailableReason() const {
    // The window manager draws the title bars: their buttons belong to no application
    // and no accessibility interface names them or hands over their clicks.
    return u"On this desktop the window manager draws the title bars, so Quillmar can't tell when their "
           u"maximize button is clicked."_s;
}

UIElementRef HostAccessibility::applicationElement(int64_t pid) {
    return m_windows ? m_windows->applicationElement(pid) : nullptr;
}

UIElementRef HostAccessibility::windowElement(uint32_t windowNumber) {
    return m_windows ? m_windows->windowElement(windowNumber) : nullptr;
}

HostAccessibility::~HostAccessibility() = default;

void HostAccessibility::watchFocus() {
    if (!m_focus) m_focus = std::make_unique<AtSpiFocus>();
}

bool HostAccessibility::focusedFieldIsSecure() {
    watchFocus();
    return m_focus->focusIsPasswordField();
}

std::optional<bool> HostAccessibility::focusedFieldIsText() {
    watchFocus();
    return m_focus->focusIsText();
}

void HostAccessibility::focusedCaretRect(std::function<void(std::optional<QRectF>)> done) {
    if (!isProcessTrusted()) {
        done(std::nullopt);
        return;
    }
    watchFocus();
    m_focus->caretRect(std::move(done));
}

void HostAccessibility::focusedSelection(int64_t pid, std::function<void(std::optional<SelectedText>)> done) {
    if (!isProcessTrusted()) {
        done(std::nullopt);
        return;
    }
    watchFocus();
    m_focus->selection(pid, std::move(done));
}

UIElementRef HostAccessibility::menuBar(int64_t pid) {
    // The bus connection is made on the main thread (watchFocus); this runs on others, and
    // waits for a lookup still under way rather than finding no bus.
    if (!isProcessTrusted() || !m_focus) return nullptr;
    m_focus->waitForLookup(kLookupWaitMs);
    if (!m_focus->bus()) return nullptr;
    return AtSpiElement::menuBar(*m_focus->bus(), pid, 0.35);
}

UIElementRef HostAccessibility::interfaceElement(int64_t pid) {
    if (!isProcessTrusted() || !m_focus || pid <= 0) return nullptr;
    m_focus->waitForLookup(kLookupWaitMs);
    if (!m_focus->bus()) return nullptr;
    {
        std::lock_guard lock(m_interfacesLock);
        if (auto it = m_interfaces.find(pid); it != m_interfaces.end()) {
            const UIElementRef known = it->second;
            known->setMessagingTimeout(0.35);
            if (known->processIdentifier() == pid) return known;
            m_interfaces.erase(it);
        }
    }
    UIElementRef found = AtSpiElement::application(*m_focus->bus(), pid, 0.35);
    if (found) {
        std::lock_guard lock(m_interfacesLock);
        if (m_interfaces.size() > 16) m_interfaces.clear();
        m_interfaces[pid] = found;
    }
    return found;
}

QString HostAccessibility::secureFieldUnavailableReason() {
    watchFocus();
    return m_focus->unavailableReason();
}

}  // namespace quillmar::Platform
