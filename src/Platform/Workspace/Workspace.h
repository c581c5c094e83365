#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <vector>

namespace quillmar::Platform {

/// How an application presents itself: with a Dock presence (regular), as a
/// menu-bar-only accessory, or not at all (background).
enum class ActivationPolicy { regular, accessory, prohibited };

/// One running application. Shared: its terminated flag changes when it quits.
class RunningApplication {
public:
    RunningApplication(int64_t pid, QString bundleIdentifier, QString name, ActivationPolicy policy)
        : m_pid(pid),
          m_bundleIdentifier(std::move(bundleIdentifier)),
          m_name(std::move(name)),
          m_policy(policy) {}

    int64_t processIdentifier() const { return m_pid; }
    const QString& bundleIdentifier() const { return m_bundleIdentifier; }
    const QString& localizedName() const { return m_name; }
    ActivationPolicy activationPolicy() const { return m_policy; }
    bool isTerminated() const { return m_terminated; }
    void markTerminated() { m_terminated = true; }

private:
    int64_t m_pid;
    QString m_bundleIdentifier;
    QString m_name;
    ActivationPolicy m_policy;
    std::atomic<bool> m_terminated{false};
};
using AppRef = std::shared_ptr<RunningApplication>;

/// The workspace: running applications, which one is frontmost, activation notices,
/// and opening URLs.
class Workspace : public QObject {
    Q_OBJECT
public:
    ~Workspace() override = default;

    virtual std::vector<AppRef> runningApplications() const = 0;
    /// The application that receives key events now; null when unknown.
    virtual AppRef frontmostApplication() const = 0;
    /// Opens a URL with its handler; false when nothing could open it.
    virtual bool openURL(const QUrl& url) = 0;
    /// This process's identifier, to tell our own application apart.
    virtual int64_t currentProcessIdentifier() const = 0;

Q_SIGNALS:
    /// An application became active (delivered on the main thread).
    void didActivateApplication(const quillmar::Platform::AppRef& app);
    void didLaunchApplication(const quillmar::Platform::AppRef& app);
    void didTerminateApplication(const quillmar::Platform::AppRef& app);
};

}  // namespace quillmar::Platform
