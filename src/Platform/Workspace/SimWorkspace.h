#pragma once

#include <optional>

#include "Platform/Workspace/Workspace.h"

#include <map>

#include <QList>

namespace quillmar::Platform {

/// The simulated workspace: tests launch, activate and quit applications and read
/// which URLs the application opened and which applications it asked to quit.
class SimWorkspace : public Workspace {
    Q_OBJECT
public:
    SimWorkspace();

    std::vector<AppRef> runningApplications() const override { return m_apps; }
    QString applicationListUnavailableReason() const override { return listUnavailable; }
    /// Why the simulated desktop lists no other applications; empty when it does.
    QString listUnavailable;
    AppRef frontmostApplication() const override { return m_frontmost; }
    bool openURL(const QUrl& url) override;
    bool isDesktopShell(const AppRef& app) const override;
    /// Moves the file into `trashFolder` (when set), else only records it.
    bool recycle(const QString& path, QString* error = nullptr, const QString& restoresTo = {}) override;
    bool revealFile(const QString& path) override;
    int64_t currentProcessIdentifier() const override;
    std::optional<InstalledApp> installedApplication(const QString& bundleID) const override {
        auto it = installed.find(bundleID);
        return it == installed.end() ? std::nullopt : std::optional<InstalledApp>(it->second);
    }
    std::optional<QString> installedApplicationEntry(const QString& bundleID) const override {
        auto it = installed.find(bundleID);
        if (it == installed.end() || it->second.path.isEmpty()) return std::nullopt;
        return it->second.path;
    }
    std::optional<QString> installedApplicationNamed(const QString& name) const override {
        for (const auto& [id, app] : installed)
            if (id.compare(name, Qt::CaseInsensitive) == 0 ||
                app.name.compare(name, Qt::CaseInsensitive) == 0)
                return id;
        return std::nullopt;
    }
    /// The applications installed on the simulated computer, by identifier.
    std::map<QString, InstalledApp> installed;
    std::optional<QString> applicationLocation(const QString& bundleID) const override {
        auto it = locations.find(bundleID);
        return it == locations.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    /// Where installed applications live, by identifier.
    std::map<QString, QString> locations;
    std::vector<QString> webBrowsers() const override { return browsers; }
    /// The installed web browsers.
    std::vector<QString> browsers;
    /// Makes `app` frontmost (showing it again when hidden) and announces the activation.
    bool activate(const AppRef& app) override;
    /// Takes in the activations made by `activateUnannounced`, in order, and announces them.
    void catchUp() override;
    bool hide(const AppRef& app) override;
    bool unhide(const AppRef& app) override;
    /// Recorded; the application then quits unless it refuses (see setRefusesToQuit).
    bool terminate(const AppRef& app) override;
    /// Recorded; the application quits.
    bool forceTerminate(const AppRef& app) override;

    // --- the world, for tests ---

    /// This application itself, running with the accessory policy.
    AppRef self() const { return m_self; }
    /// Starts an application (not activated). Process identifiers count up from 1000 (or from
    /// `setNextProcessIdentifier`), passing over this process's own.
    AppRef launch(const QString& bundleIdentifier, const QString& name,
                  ActivationPolicy policy = ActivationPolicy::regular, const QString& bundlePath = {});
    void setNextProcessIdentifier(int64_t pid) { m_nextPid = pid; }
    /// The keyboard goes to `window`, of `app` or, without one, of no known process (as a
    /// window without _NET_WM_PID): the input target names the window from now on, as
    /// on a desktop whose windows are known, and without an application nobody is in front
    /// (announced as such a window's activation).
    void focusWindow(uint64_t window, const AppRef& app = nullptr);
    bool namesInputWindows() const override { return m_namesWindows; }
    /// Brings `app` forward with the notice not yet read, as on a desktop whose notices
    /// come on a connection of their own: until `catchUp` (or the test's call of it,
    /// standing for a later turn of the event loop) the one in front before stays frontmost.
    bool activateUnannounced(const AppRef& app);
    /// An activation notice without an application in it, as the system sometimes sends.
    void announceEmptyActivation();
    /// An activation notice alone, as one that arrives late for an application
    /// that has quit meanwhile; the frontmost application does not change.
    void announceActivation(const AppRef& app) { Q_EMIT didActivateApplication(app); }
    /// Quits `app`: it is marked terminated and leaves the list (it stays frontmost
    /// until another application activates, as in the real workspace's notices).
    void quit(const AppRef& app);
    /// Every URL the application asked to open, in order.
    QList<QUrl> openedURLs() const { return m_opened; }
    /// The files moved to the Trash and shown in the file manager, in order.
    const QStringList& recycledFiles() const { return m_recycled; }
    const QStringList& revealedFiles() const { return m_revealed; }
    /// Where each recycled file would be put back, in the same order: its own path,
    /// or the place its caller named.
    const QStringList& recycledRestoresTo() const { return m_restoresTo; }
    /// The Trash refuses every file (with `reason`) while set.
    void setTrashRefusal(std::optional<QString> reason) { m_trashRefusal = std::move(reason); }
    /// While false, opening URLs fails.
    void setCanOpenURLs(bool can) { m_canOpen = can; }

    /// One request to quit that reached an application.
    struct Termination {
        int64_t pid = 0;
        bool forced = false;
        bool operator==(const Termination&) const = default;
    };
    /// Every quit request delivered, in order.
    const std::vector<Termination>& terminations() const { return m_terminations; }
    /// An application that refuses keeps running after an ordinary quit request,
    /// as one does that asks to save first.
    void setRefusesToQuit(const AppRef& app, bool refuses);

private:
    std::vector<AppRef> m_apps;
    AppRef m_self;
    AppRef m_frontmost;
    std::vector<AppRef> m_unannounced;
    QList<QUrl> m_opened;
    QStringList m_recycled;
    QStringList m_restoresTo;
    QStringList m_revealed;
    std::optional<QString> m_trashRefusal;
    std::vector<Termination> m_terminations;
    std::vector<int64_t> m_refusing;
    int64_t m_nextPid = 1000;
    bool m_canOpen = true;
    bool m_namesWindows = false;
};

}  // namespace quillmar::Platform
