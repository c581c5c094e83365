#pragma once

#include "Platform/Workspace/DesktopEntries.h"
#include "Platform/Workspace/StateHistory.h"
#include "Platform/Workspace/Workspace.h"
#include "Platform/X11/X11Connection.h"

#include <map>
#include <mutex>

class QSocketNotifier;

namespace quillmar::Shell {
struct Result;
}

namespace quillmar::Platform {

/// The running applications of an X11 desktop, as its window manager lists them.
///
/// An application is a local process that owns managed client windows
/// (_NET_CLIENT_LIST with _NET_WM_PID), named and drawn after its desktop entry.
/// A pidfd is taken when the process is first seen and every signal goes through
/// it, so a process that reuses the number after the application quit is never
/// hit. The application leaves the list when its process ends: one that closed its
/// last window stays listed, without windows, for as long as it keeps running.
/// Windows of other hosts and of clients that give no process are left out: nothing
/// could be asked of their process.
///
/// On a Wayland desktop the workspace has no X connection: links, files, installed
/// applications, the Trash and the login session are the desktop's own. Other
/// applications come from the compositor's window list where it offers one
/// (`WaylandWorkspace`); without it none is listed, none is known to be in front, and none
/// can be brought forward, hidden or asked to quit.
class HostWorkspace : public Workspace {
    Q_OBJECT
public:
    /// On the session's X display; null without one.
    static std::shared_ptr<HostWorkspace> open(std::shared_ptr<X11::Connection> connection = {});
    /// Without the window manager's list: for a Wayland session, whose X display (if any)
    /// serves older programs alone.
    static std::shared_ptr<HostWorkspace> openWithoutWindows();
    ~HostWorkspace() override;

    std::vector<AppRef> runningApplications() const override;
    AppRef frontmostApplication() const override;
    void catchUp() override;
    AppRef frontmostApplicationAt(uint32_t serverTime) const override;
    std::optional<bool> wasMinimizedAt(uint64_t window, uint32_t serverTime) const override;
    bool openURL(const QUrl& url) override;
    int64_t currentProcessIdentifier() const override;
    bool activate(const AppRef& app) override;
    /// The last window of another client that the window manager made active
    /// (_NET_ACTIVE_WINDOW), whether or not it names a process.
    InputTarget lastInputTarget() const override;
    bool namesInputWindows() const override { return canManageWindows(); }
    /// Its _NET_WM_ICON.
    QIcon windowIcon(uint64_t window) const override;
    /// Asks the window manager, as a pager would, to activate the target's window (for
    /// an application alone, its window that last had the keyboard), then waits for the
    /// server's input focus (not the manager's announcement, which comes first) to reach it.
    void activateForInput(const InputTarget& target, int timeoutMs, std::function<void(bool)> done) override;
    /// By the server's input focus: inside the target's window, or, for an application
    /// alone, inside one of its windows.
    bool holdsKeyboard(const InputTarget& target) override;
    /// By its desktop entry's TerminalEmulator category, else by a window class
    /// that well-known terminals use (all a window without a process tells).
    bool isTerminal(const InputTarget& target) const override;
    /// Whether a window class (or app id) is one that well-known terminal emulators use.
    static bool isTerminalName(const QString& name);
    /// A file manager by its desktop entry, or the program that draws the desktop.
    bool isDesktopShell(const AppRef& app) const override;
    bool hide(const AppRef& app) override;
    bool unhide(const AppRef& app) override;
    /// Closes every window of the application as its close button would; SIGTERM
    /// follows only when the program is still running without any window after
    /// kQuitGraceSeconds, or at once when it had no window to close.
    bool terminate(const AppRef& app) override;
    bool forceTerminate(const AppRef& app) override;
    QIcon icon(const AppRef& app) const override;
    using Workspace::icon;
    /// From the desktop entry with this id.
    std::optional<InstalledApp> installedApplication(const QString& bundleID) const override;
    std::optional<QString> installedApplicationEntry(const QString& bundleID) const override;
    std::vector<QString> webBrowsers() const override;
    std::optional<QString> applicationLocation(const QString& bundleID) const override;
    /// By the desktop entries' ids, names, window classes and programs; shown entries first.
    std::optional<QString> installedApplicationNamed(const QString& name) const override;

    /// The client windows of `app`, bottom to top.
    std::vector<X11::WindowId> windows(const AppRef& app) const;
    /// Whether the window manager supports what activating and hiding need; false
    /// without one.
    bool canManageWindows() const;

    /// How long a program asked to quit has to close its windows before it is ended,
    /// unless it shows a window of its own by then.
    static constexpr double kQuitGraceSeconds = 8;
    /// How long the program that opens a URL has to say it failed.
    static constexpr double kOpenerSeconds = 10;

    /// Empty on an X11 desktop; without the window manager's list, what the desktop lacks.
    QString applicationListUnavailableReason() const override;

protected:
    explicit HostWorkspace(std::shared_ptr<X11::Connection> connection);
    /// This application itself.
    const AppRef& self() const { return m_self; }
    /// The list of running applications, the one in front, the last input target and the
    /// desktop entries change on the main thread and are read from any: the dock's hit tests
    /// ask which application an icon stands for on queues of their own. Held for copying and
    /// looking up, never while a signal is sent.
    mutable std::recursive_mutex m_listLock;
    mutable DesktopEntries m_entries;  // read lazily, also by const lookups; under m_listLock

private:
    /// One sentence for a run of gio (or of xdg-open) that did not open the URL.
    static QString openerFailure(bool xdgOpen, const Shell::Result& result);

    struct Running {
        AppRef app;
        int pidfd = -1;
        std::unique_ptr<QSocketNotifier> exitNotifier;
        std::vector<X11::WindowId> windows;  ///< bottom to top
        X11::WindowId lastActive = 0;        ///< the window it was last active in
        QIcon icon;
        bool terminal = false;
        bool desktopShell = false;  ///< a file manager, or the owner of the desktop window
    };

    void rescan();
    bool hasClientWindow(int64_t pid);
    void updateActive();
    /// Whether `window` went from sight: closed, minimised, or on a desktop not shown.
    bool outOfSight(X11::WindowId window) const;
    void updateHidden(Running& running);
    /// The window to bring forward: the one last active, else the topmost.
    X11::WindowId targetWindow(const Running& running) const;
    bool requestActivation(X11::WindowId window);
    Running* find(const AppRef& app);
    const Running* find(const AppRef& app) const;
    Running* owner(X11::WindowId window);
    bool signal(const AppRef& app, int signalNumber);
    /// Takes the application out of the list and announces that it quit.
    void remove(int64_t pid);
    std::unique_ptr<Running> describe(int64_t pid, X11::WindowId window, ActivationPolicy policy);

    std::shared_ptr<X11::Connection> m_x;  ///< null on a Wayland desktop
    std::map<int64_t, std::unique_ptr<Running>> m_running;
    std::vector<int64_t> m_order;  ///< pids in the order they were first seen
    AppRef m_self;
    AppRef m_frontmost;
    /// The active window last announced, and whether it was one of ours.
    X11::WindowId m_activeSeen = 0;
    bool m_activeSeenOurs = false;
    /// The keyboard went from the last input window to no window (guarded by the list lock).
    bool m_inputLeft = false;
    /// The application in front and the windows' minimised states, with the server's times of
    /// their last changes. Main thread.
    StateHistory<AppRef> m_frontHistory;
    std::map<X11::WindowId, StateHistory<bool>> m_minimizedHistory;
    QString m_hostName;
};

}  // namespace quillmar::Platform
