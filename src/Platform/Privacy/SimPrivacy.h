#pragma once

#include "Platform/Privacy/Privacy.h"

#include <atomic>
#include <mutex>

namespace quillmar::Platform {

class SimAccessibility;

/// Simulated privacy gates. Screen capture is granted or refused by tests (and a
/// request may grant it); the window list is arranged by tests; full disk access
/// runs the real probe over a "Library" folder that tests arrange (none by default);
/// the reset tool may be absent, and when present it revokes the grants it names.
class SimPrivacy : public Privacy {
public:
    explicit SimPrivacy(SimAccessibility& accessibility) : m_accessibility(accessibility) {}

    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    std::optional<std::vector<PrivacyWindowInfo>> onScreenWindows() override;
    bool probeFullDiskAccess() override;
    void runResetTool(const QStringList& arguments, double timeoutSeconds,
                      std::function<void(int status)> done) override;

    // --- the world, for tests ---
    void setScreenCaptureAllowed(bool allowed) { m_screenCapture = allowed; }
    /// A session that cannot allow capture at all says why (empty: it can).
    void setScreenCaptureUnavailableReason(QString reason) { m_captureUnavailableReason = std::move(reason); }
    QString screenCaptureUnavailableReason() const override { return m_captureUnavailableReason; }
    bool capturesThroughDesktop() const override { return m_capturesThroughDesktop; }
    void setCapturesThroughDesktop(bool captures) { m_capturesThroughDesktop = captures; }
    bool screenCaptureAllowed() const { return m_screenCapture; }
    void setRequestGrantsScreenCapture(bool grants) { m_requestGrants = grants; }
    int screenCaptureRequests() const { return m_requests; }
    void setWindows(std::optional<std::vector<PrivacyWindowInfo>> windows);
    /// How often the window list was read (the screen-recording probe's fallback).
    int windowListReads() const { return m_windowReads; }
    /// How often the screen-capture preflight ran.
    int preflightCount() const { return m_preflights; }
    void setLibraryFolder(const QString& path);
    void setResetToolPresent(bool present) { m_resetToolPresent = present; }
    /// Whether grants are kept per application, as on the system modelled (true), or
    /// the session decides, as on Linux (false).
    bool keepsGrants() const override { return m_keepsGrants; }
    void setKeepsGrants(bool keeps) { m_keepsGrants = keeps; }
    /// Every run of the reset tool, its arguments joined by spaces.
    QStringList resetRuns() const { return m_resetRuns; }

private:
    QString m_captureUnavailableReason;
    bool m_capturesThroughDesktop = false;
    SimAccessibility& m_accessibility;
    std::atomic<bool> m_screenCapture{true};
    bool m_requestGrants = false;
    int m_requests = 0;
    mutable std::mutex m_mutex;  // the probes may run on any thread
    std::optional<std::vector<PrivacyWindowInfo>> m_windows;
    QString m_library;
    std::atomic<int> m_windowReads{0};
    std::atomic<int> m_preflights{0};
    bool m_resetToolPresent = true;
    std::atomic<bool> m_keepsGrants{true};
    QStringList m_resetRuns;
};

}  // namespace quillmar::Platform
