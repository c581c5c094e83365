#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar::Platform {

/// One on-screen window as the window list reports it, for the screen-recording probe.
struct PrivacyWindowInfo {
    std::optional<int64_t> ownerPID;
    QString ownerName;
    std::optional<QString> name;  ///< the title; absent when the system withholds it
};

/// Privacy gates other than accessibility: screen recording, full disk access, and the
/// tool that resets this application's grants.
class Privacy {
public:
    virtual ~Privacy() = default;

    /// Whether screen capture is allowed, asked without any prompt.
    virtual bool preflightScreenCaptureAccess() = 0;
    /// Why screen capture cannot be allowed in this session at all, in one sentence for
    /// the user; empty when it can (allowed or not).
    virtual QString screenCaptureUnavailableReason() const { return {}; }
    /// Where it cannot be allowed: whether the desktop still captures the screen for Quillmar
    /// through a way of its own (its portal), which the reason then names.
    virtual bool capturesThroughDesktop() const { return false; }
    /// Asks for screen capture (may show the system's request); whether it is allowed.
    virtual bool requestScreenCaptureAccess() = 0;
    /// On-screen windows without desktop elements; nullopt when there is no list.
    virtual std::optional<std::vector<PrivacyWindowInfo>> onScreenWindows() = 0;
    /// Whether this process can read protected user data (mail, browser and message stores).
    virtual bool probeFullDiskAccess() = 0;
    /// Whether the system keeps a grant per application that the user gives in its
    /// settings and the reset tool takes back. Where it keeps none, the session
    /// itself gives a permission or withholds it: there is nothing to ask for, no
    /// settings page to open and nothing to reset.
    virtual bool keepsGrants() const = 0;
    /// Runs the privacy-reset tool with `arguments` (for example "reset", the service
    /// and the bundle identifier) and calls `done` on the main thread with its exit
    /// status, -1 when it could not run. Failures are not reported otherwise.
    virtual void runResetTool(const QStringList& arguments, double timeoutSeconds,
                              std::function<void(int status)> done) = 0;
};

/// The probe over a user's "Library" folder: the permission database file is
/// readable, or else the first existing folder of "Safari", "Mail", "Messages" and
/// "Suggestions" can be listed. False when none exists.
bool probeLibraryFolder(const QString& libraryPath);

}  // namespace quillmar::Platform
