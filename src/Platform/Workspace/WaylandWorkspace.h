#pragma once

#include "Platform/Wayland/WaylandToplevels.h"
#include "Platform/Workspace/HostWorkspace.h"

#include <map>
#include <memory>

namespace quillmar::Platform {

/// The running applications of a Wayland desktop whose compositor lists its windows to
/// other programs (see `WaylandToplevels`); links, files, installed applications and the
/// Trash as in `HostWorkspace`.
///
/// The list names no process, so an application here is the set of windows that share an
/// app id (a window without one is an application of its own), named and drawn after the
/// desktop entry of that id. Its `processIdentifier()` is a negative key of its own, the
/// same while any of its windows is open, never a process to signal: the application
/// leaves the list when its last window closes. Bringing it forward, minimising and closing
/// go to the compositor; forcing it to quit cannot (no process is known). The window in
/// front (the compositor's "activated" state) tells which application is frontmost; our
/// own windows are told apart by their app id.
class WaylandWorkspace : public HostWorkspace {
    Q_OBJECT
public:
    /// On WAYLAND_DISPLAY; null when the compositor lists no windows.
    static std::shared_ptr<WaylandWorkspace> open();
    /// Over `toplevels`; `ownAppIds` are the app ids of this application's windows.
    WaylandWorkspace(std::unique_ptr<WaylandToplevels> toplevels, QStringList ownAppIds);
    ~WaylandWorkspace() override;

    std::vector<AppRef> runningApplications() const override;
    AppRef frontmostApplication() const override {
        std::lock_guard lock(m_listLock);
        return m_frontmost;
    }
    /// Empty while the compositor answers; why nothing is listed once it went away.
    QString applicationListUnavailableReason() const override;
    /// The window it was last in front with (else its latest) is activated; its minimised
    /// windows come back first.
    bool activate(const AppRef& app) override;
    bool hide(const AppRef& app) override;
    bool unhide(const AppRef& app) override;
    /// Closes each of its windows as its close button would; the program may ask to save.
    bool terminate(const AppRef& app) override;
    /// Always false: the desktop names no process to end.
    bool forceTerminate(const AppRef& app) override;
    QIcon icon(const AppRef& app) const override;
    using Workspace::icon;
    bool isDesktopShell(const AppRef& app) const override;

    /// The other program's window the compositor last activated, while it is open.
    InputTarget lastInputTarget() const override;
    bool namesInputWindows() const override { return true; }
    /// Activates the target's window (for an application alone, the one it was last in
    /// front with) and waits until the compositor says it is the activated one.
    void activateForInput(const InputTarget& target, int timeoutMs, std::function<void(bool)> done) override;
    /// By the compositor's "activated" state: the target's window, or one of the application's.
    bool holdsKeyboard(const InputTarget& target) override;
    /// Through the compositor's window list, which lists ours too.
    bool activateOwnWindow(const QString& title) override;
    /// By its desktop entry's TerminalEmulator category, else by an app id that well-known
    /// terminals use.
    bool isTerminal(const InputTarget& target) const override;

    /// The compositor's windows of `app`, in the order it announced them.
    std::vector<uint64_t> toplevels(const AppRef& app) const;

    /// A window of another program and the key of the application it belongs to.
    struct Window {
        WaylandToplevels::Toplevel toplevel;
        int64_t app = 0;  ///< the application's `processIdentifier()`
    };
    /// The other programs' windows, in the order the compositor announced them.
    std::vector<Window> windows() const;
    /// Requests for one window (see `WaylandToplevels`); false when it is gone.
    bool activateWindow(uint64_t id) { return m_toplevels->activate(id); }
    bool closeWindow(uint64_t id) { return m_toplevels->close(id); }

    /// The app ids Qt gives this application's windows on a Wayland desktop.
    static QStringList ownAppIds();
    /// The first key handed out; later ones count down from it.
    static constexpr int64_t kFirstKey = -(int64_t(1) << 30);

Q_SIGNALS:
    /// A window came, went or changed; the applications are up to date with it. (A window that
    /// came, went, came forward, was minimised or went full screen is also told as a change of
    /// the stacking, after this.)
    void windowsChanged();

private:
    void update();
    struct Running {
        AppRef app;
        std::vector<uint64_t> windows;
        uint64_t lastActive = 0;
        QIcon icon;
        bool desktopShell = false;
        bool terminal = false;
    };

    void rebuild();
    Running* find(const AppRef& app);
    const Running* find(const AppRef& app) const;
    std::unique_ptr<Running> describe(const WaylandToplevels::Toplevel& first);

    std::unique_ptr<WaylandToplevels> m_toplevels;
    QStringList m_ownAppIds;
    std::map<QString, std::unique_ptr<Running>> m_running;  ///< by app id (or window, without one)
    std::vector<QString> m_order;                           ///< keys in the order first seen
    int64_t m_nextKey = kFirstKey;
    AppRef m_frontmost;
    uint64_t m_activeWindow = 0;  ///< the activated window of another program; 0 while none or ours
    /// What of each window bears on which covers which, as last announced.
    struct Layering {
        uint64_t id = 0;
        bool activated = false, minimized = false, fullscreen = false;
        bool operator==(const Layering&) const = default;
    };
    std::vector<Layering> m_layering;
};

}  // namespace quillmar::Platform
