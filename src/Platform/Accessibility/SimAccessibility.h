#pragma once

#include "Platform/Accessibility/Accessibility.h"
#include "Platform/WindowServer/SimWindowServer.h"

#include <atomic>
#include <map>

namespace quillmar::Platform {

/// Simulated trust: tests grant or revoke it; prompts are counted, and a prompt may
/// grant at once, as a user who clicks through would.
class SimAccessibility : public Accessibility {
public:
    bool isProcessTrusted() override { return m_trusted; }
    bool isProcessTrustedWithPrompt(bool prompt) override;

    void setTrusted(bool trusted) { m_trusted = trusted; }
    /// A session that cannot grant trust at all says why (empty: it can).
    void setUnavailableReason(QString reason) { m_unavailableReason = std::move(reason); }
    QString unavailableReason() const override { return m_unavailableReason; }
    /// A desktop whose title-bar buttons cannot be read says why (empty: they can).
    void setTitleBarButtonsUnavailableReason(QString reason) { m_titleBarReason = std::move(reason); }
    QString titleBarButtonsUnavailableReason() const override { return m_titleBarReason; }
    bool trusted() const { return m_trusted; }
    /// Whether the next prompt grants trust.
    void setPromptGrants(bool grants) { m_promptGrants = grants; }
    int promptCount() const { return m_prompts; }

    UIElementRef applicationElement(int64_t pid) override {
        auto it = applications.find(pid);
        if (it != applications.end()) return it->second;
        if (auto world = windows.lock()) return world->application(int32_t(pid));
        return nullptr;
    }
    UIElementRef windowElement(uint32_t windowNumber) override {
        if (auto world = windows.lock()) return world->window(windowNumber);
        return nullptr;
    }
    std::optional<bool> focusedFieldIsText() override {
        return m_trusted ? std::optional(textFocused) : std::nullopt;
    }
    /// Whether a text field has the focus in the frontmost application.
    bool textFocused = false;
    void focusedCaretRect(std::function<void(std::optional<QRectF>)> done) override {
        done(m_trusted ? caret : std::nullopt);
    }
    void focusedSelection(int64_t pid, std::function<void(std::optional<SelectedText>)> done) override {
        const auto it = selections.find(pid);
        done(m_trusted && it != selections.end() ? std::optional<SelectedText>(it->second) : std::nullopt);
    }
    /// What each application's focused field has selected, by process identifier.
    std::map<int64_t, SelectedText> selections;
    /// The focused field's text caret (global coordinates), or none.
    std::optional<QRectF> caret;
    /// The applications whose interface can be read, by process identifier.
    std::map<int64_t, std::shared_ptr<SimUIElement>> applications;
    /// The simulated windows, whose applications answer when not listed above.
    std::weak_ptr<SimWindowWorld> windows;

private:
    QString m_unavailableReason;
    QString m_titleBarReason;
    std::atomic<bool> m_trusted{true};
    bool m_promptGrants = false;
    int m_prompts = 0;
};

}  // namespace quillmar::Platform
