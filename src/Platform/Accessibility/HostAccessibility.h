#pragma once

#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Accessibility/AtSpiFocus.h"

#include <map>
#include <memory>
#include <mutex>

namespace quillmar::Platform {
class AtSpiFocus;
class HostWindowServer;
}  // namespace quillmar::Platform

namespace quillmar::Platform {

/// Linux has no accessibility trust list. On an X11 display any client may read
/// other clients' windows, grab keys and synthesise input, so the process counts as
/// trusted exactly while it can reach an X11 display. Without one (a Wayland-only
/// session or no session at all) nothing of the kind is possible and there is
/// nobody to ask, so it is untrusted and the prompt shows nothing. A Wayland session
/// counts as without one even when it offers an X11 display for older programs.
class HostAccessibility : public Accessibility {
public:
    bool isProcessTrusted() override;
    QString unavailableReason() const override;
    QString titleBarButtonsUnavailableReason() const override;
    bool isProcessTrustedWithPrompt(bool) override { return isProcessTrusted(); }

    /// Other applications' elements: their windows, as the window server shows them.
    UIElementRef applicationElement(int64_t pid) override;
    UIElementRef windowElement(uint32_t windowNumber) override;
    void setWindowServer(std::shared_ptr<HostWindowServer> windows) { m_windows = std::move(windows); }

    /// Password fields, from the focus the desktop's accessibility bus announces.
    void watchFocus() override;
    bool focusedFieldIsSecure() override;
    std::optional<bool> focusedFieldIsText() override;
    QString secureFieldUnavailableReason() override;
    /// The caret of the focused object, asked on the accessibility bus.
    void focusedCaretRect(std::function<void(std::optional<QRectF>)> done) override;
    /// The selection of the application's last focused object, asked on the accessibility bus.
    void focusedSelection(int64_t pid, std::function<void(std::optional<SelectedText>)> done) override;
    /// Menu bars as the accessibility bus shows them.
    UIElementRef menuBar(int64_t pid) override;
    /// The application's object on the accessibility bus.
    UIElementRef interfaceElement(int64_t pid) override;
    ~HostAccessibility() override;

private:
    std::shared_ptr<HostWindowServer> m_windows;
    std::unique_ptr<AtSpiFocus> m_focus;
    /// The bus object last found for each process, so that not every question walks the
    /// bus's list of programs; checked against the process before it is used.
    std::mutex m_interfacesLock;
    std::map<int64_t, UIElementRef> m_interfaces;
};

}  // namespace quillmar::Platform
