#pragma once

#include "Platform/Workspace/Workspace.h"

#include <QList>

namespace quillmar::Platform {

/// The simulated workspace: tests launch, activate and quit applications and read
/// which URLs the application opened.
class SimWorkspace : public Workspace {
    Q_OBJECT
public:
    SimWorkspace();

    std::vector<AppRef> runningApplications() const override { return m_apps; }
    AppRef frontmostApplication() const override { return m_frontmost; }
    bool openURL(const QUrl& url) override;
    int64_t currentProcessIdentifier() const override;

    // --- the world, for tests ---

    /// This application itself, running with the accessory policy.
    AppRef self() const { return m_self; }
    /// Starts an application (not activated). Process identifiers count up from 1000.
    AppRef launch(const QString& bundleIdentifier, const QString& name,
                  ActivationPolicy policy = ActivationPolicy::regular);
    /// Makes `app` frontmost and announces the activation.
    void activate(const AppRef& app);
    /// An activation notice without an application in it, as the system sometimes sends.
    void announceEmptyActivation();
    /// Quits `app`: it is marked terminated and leaves the list (it stays frontmost
    /// until another application activates, as in the real workspace's notices).
    void quit(const AppRef& app);
    /// Every URL the application asked to open, in order.
    QList<QUrl> openedURLs() const { return m_opened; }
    /// While false, opening URLs fails.
    void setCanOpenURLs(bool can) { m_canOpen = can; }

private:
    std::vector<AppRef> m_apps;
    AppRef m_self;
    AppRef m_frontmost;
    QList<QUrl> m_opened;
    int64_t m_nextPid = 1000;
    bool m_canOpen = true;
};

}  // namespace quillmar::Platform
