#pragma once

#include "Platform/Accessibility/Accessibility.h"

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
    bool trusted() const { return m_trusted; }
    /// Whether the next prompt grants trust.
    void setPromptGrants(bool grants) { m_promptGrants = grants; }
    int promptCount() const { return m_prompts; }

    UIElementRef applicationElement(int64_t pid) override {
        auto it = applications.find(pid);
        return it == applications.end() ? nullptr : it->second;
    }
    /// The applications whose interface can be read, by process identifier.
    std::map<int64_t, std::shared_ptr<SimUIElement>> applications;

private:
    QString m_unavailableReason;
    std::atomic<bool> m_trusted{true};
    bool m_promptGrants = false;
    int m_prompts = 0;
};

}  // namespace quillmar::Platform
