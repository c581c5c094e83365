#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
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
    /// Hidden applications keep running with their windows out of sight.
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    /// The file its process runs (its executable); empty when it cannot be read. Set
    /// once, before the application is handed out.
    const QString& bundlePath() const { return m_bundlePath; }
    void setBundlePath(QString path) { m_bundlePath = std::move(path); }

private:
    int64_t m_pid;
    QString m_bundleIdentifier;
    QString m_name;
    ActivationPolicy m_policy;
    QString m_bundlePath;
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_hidden{false};
};
using AppRef = std::shared_ptr<RunningApplication>;

/// Where typed and pasted text goes: the window that had the keyboard, and the application
/// it belongs to when the window names its process (a window without a process id has
/// none). Where windows are not known (the simulated desktop) only the application is set.
struct InputTarget {
    InputTarget() = default;
    InputTarget(AppRef application, uint64_t windowId = 0) : app(std::move(application)), window(windowId) {}
    AppRef app;
    uint64_t window = 0;
    bool isEmpty() const { return !app && !window; }
    bool operator==(const InputTarget&) const = default;
};

/// The workspace: running applications, which one is frontmost, activation notices,
/// opening URLs, and asking applications to come forward, hide or quit.
class Workspace : public QObject {
    Q_OBJECT
public:
    ~Workspace() override = default;

    virtual std::vector<AppRef> runningApplications() const = 0;
    /// Why other applications cannot be listed on this desktop (one sentence naming what
    /// it lacks); empty where they are listed.
    virtual QString applicationListUnavailableReason() const { return {}; }
    /// The application that receives key events now; null when unknown.
    virtual AppRef frontmostApplication() const = 0;
    /// Takes in the desktop's changes it has been sent and not yet read, an activation
    /// among them: a key that came by another way was typed into the window that is in
    /// front by then, and a decision about it looks at that one.
    virtual void catchUp() {}
    /// The application that was in front at `serverTime` (an input event's `serverTime`),
    /// from the changes taken in so far (see `catchUp`): a program that answered the same
    /// event itself (a task bar) may have brought another one forward since. The one in front
    /// now where no such record is kept, or for a time of 0.
    virtual AppRef frontmostApplicationAt(uint32_t serverTime) const {
        Q_UNUSED(serverTime);
        return frontmostApplication();
    }
    /// Whether the window numbered `window` was minimised at `serverTime`, in the same way;
    /// none where no record is kept, or where the window is unknown.
    virtual std::optional<bool> wasMinimizedAt(uint64_t window, uint32_t serverTime) const {
        Q_UNUSED(window);
        Q_UNUSED(serverTime);
        return std::nullopt;
    }
    /// Opens a URL with its handler without waiting for it: false at once when
    /// nothing could even try; a handler that fails later is announced by
    /// `openFailed`.
    virtual bool openURL(const QUrl& url) = 0;
    /// Opens a URL that came from outside (a feed, a note, the clipboard): only web
    /// and mail links, never a file or a scheme that could start a program.
    bool openOutsideURL(const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        const bool allowed = scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto");
        return allowed && url.isValid() && openURL(url);
    }
    /// The application's icon; null when none is known.
    virtual QIcon icon(const AppRef& app) const { return {}; }
    /// An application installed on this computer, running or not.
    struct InstalledApp {
        QString name;
        QIcon icon;
        QString path;  ///< where it is described (its desktop entry)
    };
    /// The installed application with this identifier; none when nothing is installed under it.
    virtual std::optional<InstalledApp> installedApplication(const QString& bundleID) const {
        Q_UNUSED(bundleID);
        return std::nullopt;
    }
    /// The desktop entry of the installed application with this identifier, without its icon:
    /// unlike icons, which belong to the main thread, callable from any thread.
    virtual std::optional<QString> installedApplicationEntry(const QString& bundleID) const {
        Q_UNUSED(bundleID);
        return std::nullopt;
    }
    /// The identifier of the installed application that a person would call `name`: the one
    /// with that identifier, name, window class or program, ignoring case; none when no
    /// installed application goes by it.
    virtual std::optional<QString> installedApplicationNamed(const QString& name) const {
        Q_UNUSED(name);
        return std::nullopt;
    }
    /// The icon of the application with this identifier: a running one's, else the
    /// icon its installed desktop entry names; null when neither is known.
    QIcon icon(const QString& bundleIdentifier) const {
        for (const AppRef& app : runningApplications())
            if (app && app->bundleIdentifier() == bundleIdentifier)
                if (QIcon found = icon(app); !found.isNull()) return found;
        if (const auto installed = installedApplication(bundleIdentifier)) return installed->icon;
        return {};
    }
    /// Where the application with this identifier is installed: the folder of its own
    /// that holds its program. None when it is not installed, or when its program lies
    /// in a folder that many programs share (`/usr/bin`), which says nothing about which
    /// processes are its own.
    virtual std::optional<QString> applicationLocation(const QString& bundleID) const {
        Q_UNUSED(bundleID);
        return std::nullopt;
    }
    /// The identifiers of the installed applications that open both web addresses
    /// and HTML files (the web browsers).
    virtual std::vector<QString> webBrowsers() const { return {}; }
    /// This process's identifier, to tell our own application apart.
    virtual int64_t currentProcessIdentifier() const = 0;
    /// Moves a file to the user's Trash; false (and `error` says why) when it stays.
    /// `restoresTo`, when given, is where putting it back restores it (an item that
    /// was moved aside a moment ago), instead of where it lies now.
    virtual bool recycle(const QString& path, QString* error = nullptr, const QString& restoresTo = {});
    /// Shows a file selected in the file manager (else its folder), without
    /// waiting; false when the file is not there.
    virtual bool revealFile(const QString& path);

    // Requests to one application. Each answers whether the request could be
    // delivered; an application that has quit meanwhile gets nothing.

    /// Brings the application forward, as when the user switches to it.
    virtual bool activate(const AppRef& app) = 0;
    /// The window other than ours that last had the keyboard (empty when none is known):
    /// where text goes that the user chose in one of our windows.
    virtual InputTarget lastInputTarget() const { return m_lastInput; }
    /// Whether `lastInputTarget` names the window itself (the desktop's windows are known):
    /// there an empty target means that no other window has the keyboard, whatever
    /// application was in front before.
    virtual bool namesInputWindows() const { return false; }
    /// The icon a window shows for itself, for a window whose application is unknown
    /// (it names no process); null when it has none.
    virtual QIcon windowIcon(uint64_t window) const {
        Q_UNUSED(window);
        return {};
    }
    /// Brings the target forward to type into it: `done` runs once, on the main thread
    /// and never before this returns, with true as soon as the keyboard is in the target's
    /// window (or, for an application alone, in one of its windows), or with false when
    /// it has not arrived within `timeoutMs`.
    virtual void activateForInput(const InputTarget& target, int timeoutMs, std::function<void(bool)> done);
    /// Gives the keyboard back to this application's window titled `title`, where the desktop
    /// lets a program bring windows forward only through its list of windows (a Wayland
    /// desktop); false where it can't, or no such window of ours is listed.
    virtual bool activateOwnWindow(const QString& title) {
        Q_UNUSED(title);
        return false;
    }
    /// Whether the keyboard is in the target now.
    virtual bool holdsKeyboard(const InputTarget& target) {
        return target.app && target.app == frontmostApplication();
    }
    /// Whether the target is a terminal emulator, where Ctrl+V means "insert the next
    /// character literally", Shift+Insert pastes the primary selection, not the clipboard.
    virtual bool isTerminal(const InputTarget& target) const {
        Q_UNUSED(target);
        return false;
    }
    /// Whether the application keeps the desktop itself going (its file manager, which
    /// draws the desktop, or the session's own shell): never quit from a list or a key.
    virtual bool isDesktopShell(const AppRef& app) const {
        Q_UNUSED(app);
        return false;
    }
    /// Hides the application's windows; it keeps running.
    virtual bool hide(const AppRef& app) = 0;
    /// Shows a hidden application's windows again, without activating it.
    virtual bool unhide(const AppRef& app) = 0;
    /// Asks the application to quit the ordinary way: it may ask to save first,
    /// or refuse.
    virtual bool terminate(const AppRef& app) = 0;
    /// Ends the application at once; unsaved work is lost.
    virtual bool forceTerminate(const AppRef& app) = 0;

    /// The running application with this process identifier; null when none runs.
    AppRef application(int64_t pid) const {
        for (const AppRef& app : runningApplications())
            if (app && app->processIdentifier() == pid && !app->isTerminated()) return app;
        return nullptr;
    }

Q_SIGNALS:
    /// Opening `url` failed after `openURL` had handed it on; `reason` is one sentence.
    void openFailed(const QUrl& url, const QString& reason);
    /// An application became active (delivered on the main thread).
    void didActivateApplication(const quillmar::Platform::AppRef& app);
    /// A window that names no process took the keyboard (delivered on the main thread).
    void didActivateWindowWithoutProcess(quint64 window);
    void didLaunchApplication(const quillmar::Platform::AppRef& app);
    void didTerminateApplication(const quillmar::Platform::AppRef& app);
    void didHideApplication(const quillmar::Platform::AppRef& app);
    void didUnhideApplication(const quillmar::Platform::AppRef& app);

    /// Another desktop (Space) is shown now (delivered on the main thread).
    void activeSpaceDidChange();
    /// Windows were raised, lowered, or moved into another layer (a window went full screen):
    /// what covers what may have changed (delivered on the main thread).
    void windowStackingDidChange();
    /// Another program's dock or panel came, went, moved or changed its size (delivered on the
    /// main thread).
    void dockFramesDidChange();

    // The machine and the user's session (delivered on the main thread).
    /// The machine is about to sleep.
    void willSleep();
    /// The machine woke from sleep.
    void didWake();
    /// The displays went dark (screen saver or power saving).
    void screensDidSleep();
    /// The displays came back.
    void screensDidWake();
    /// The screen was locked.
    void screenDidLock();
    /// The screen was unlocked.
    void screenDidUnlock();
    /// Another user's session took the seat (fast user switching).
    void sessionDidResignActive();
    /// This user's session is the active one again.
    void sessionDidBecomeActive();
    /// The wall clock was set (by hand or by time synchronisation), not merely ticking on.
    void clockDidChange();
    /// The system's time zone changed.
    void timeZoneDidChange();

protected:
    /// Kept by the workspaces that see the keyboard move.
    InputTarget m_lastInput;
};

}  // namespace quillmar::Platform
