#pragma once

#include "Platform/Privacy/Privacy.h"

namespace quillmar::Platform {

/// What Linux can really tell about the privacy gates:
/// - screen recording: an X11 display lets any client read other clients' windows and
///   pixels, so capture is allowed exactly while an X11 display is reachable; without
///   one (Wayland-only, no session) it is not, and no request can change that here;
/// - the window list is not read: the preflight already answers for X11;
/// - full disk access: Linux has no such gate (files are governed by ordinary
///   permissions only), so it is always granted;
/// - no grants are kept per application, so there is nothing to ask for or reset:
///   the reset tool does not exist, and a run reports status -1.
class HostPrivacy : public Privacy {
public:
    /// False in a Wayland session, whose X11 display (if any) shows only older programs.
    bool preflightScreenCaptureAccess() override;
    QString screenCaptureUnavailableReason() const override;
    bool capturesThroughDesktop() const override;
    bool requestScreenCaptureAccess() override { return preflightScreenCaptureAccess(); }
    std::optional<std::vector<PrivacyWindowInfo>> onScreenWindows() override { return std::nullopt; }
    bool probeFullDiskAccess() override { return true; }
    bool keepsGrants() const override { return false; }
    void runResetTool(const QStringList& arguments, double timeoutSeconds,
                      std::function<void(int status)> done) override;
};

}  // namespace quillmar::Platform
