#pragma once

#include "Core/FeatureID.h"

#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>
#include <functional>
#include <memory>
#include <vector>

namespace quillmar {
class DefaultsStore;
class Preferences;
}  // namespace quillmar

namespace quillmar::e2e {

class HomeSettings;
struct Notification;

/// A window of the Wayland desktop as the compositor lists it (`swaymsg -t get_tree`).
struct WaylandWindow {
    qint64 id = 0;
    QString title;
    QString appId;
    qint64 pid = 0;
    QString shell;  ///< "xdg_shell" for a Wayland client, "xwayland" for an X11 one
    bool focused = false;
    QRect rect;  ///< on the output, without the compositor's decorations
    /// An idle inhibitor of the window's client is in effect (the compositor's "inhibit_idle").
    bool inhibitsIdle = false;
};

/// One end-to-end case's private Wayland desktop: a headless sway (no X server anywhere)
/// with a bar that hosts tray items, a private session bus, a temporary home and the real
/// application, all run as an unprivileged user (sway refuses to run as root) and all
/// stopped when the session ends. Driven and observed from outside, with the desktop's own
/// tools: `swaymsg`, `wtype`, `grim`, `wl-copy`/`wl-paste`, `gdbus`.
class WaylandSession {
public:
    /// How much a picture is enlarged for reading.
    static constexpr int kOcrScale = 2;
    /// Where the desktop's bar hosts tray items (`tray`), or where it runs no bar at all (`none`).
    enum class Bar { tray, none };
    explicit WaylandSession(Bar bar = Bar::tray);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    /// Starts the desktop; false (with the reason as a test failure) when it did not come up.
    [[nodiscard]] bool start();
    const QProcessEnvironment& environment() const { return m_env; }
    QString home() const;
    QString homePath(const QString& relative) const;

    /// Serves the desktop's notification service on this desktop's bus, recording what it is asked
    /// to show (as mako or dunst would draw it); start it before the application. False (with the
    /// reason) when the name could not be taken.
    [[nodiscard]] bool recordNotifications();
    /// The notifications the service was asked to show so far.
    std::vector<Notification> notifications();
    /// The latest notification `wanted` takes, once one has come within `timeoutMs`; an empty
    /// one when none did.
    Notification waitForNotification(const std::function<bool(const Notification&)>& wanted,
                                     int timeoutMs = 20000);

    /// From now on the desktop's screen-cast dialog is dismissed, as by a person who does not
    /// allow the recording, or with `failing` the cast's start ends in error once the screen is
    /// chosen, as from a backend that cannot cast. False (with the reason) where the compositor's own backend
    /// casts.
    [[nodiscard]] bool refuseScreenCasts(bool failing = false);

    /// "light" or "dark" fixes the application's appearance (after `start`, before `startApp`).
    void setAppearance(const QString& appearance) {
        m_env.insert(QStringLiteral("QUILLMAR_APPEARANCE"), appearance);
    }
    /// Before `start`: the desktop's portal offers global shortcuts through a stand-in backend
    /// (bus name `kShortcutsBackend`) that takes every shortcut as asked. Gives the file where it
    /// records each binding, a JSON line; org.quillmar.test.GlobalShortcuts.Activate(id) on that
    /// name presses a bound one.
    QString offerGlobalShortcuts();
    static constexpr const char* kShortcutsBackend = "org.freedesktop.impl.portal.desktop.quillmarkeys";
    /// Before `start`: the desktop's portal takes no stills of the screen (no Screenshot backend)
    /// and only casts it.
    void offerNoScreenshots() { m_stills = false; }
    /// Before `start`: the desktop's portal casts nothing (no ScreenCast backend) and only takes
    /// stills of the screen.
    void offerNoScreenCasts() { m_casts = false; }
    /// Before `start`: the desktop runs no portal at all, as a bare compositor: its bus starts
    /// none of the system's services.
    void runNoPortal() { m_portal = false; }

    // --- Settings, seeded before the application starts (as in `Session`) ---
    DefaultsStore& settings();
    Preferences& preferences();
    void setFeature(FeatureID feature, bool on);

    // --- The application ---
    /// Starts the real binary on this desktop and waits until its tray item is registered
    /// with the bar's watcher (without a bar, until it runs). False (with the reason) when it
    /// did not come up.
    [[nodiscard]] bool startApp(const QStringList& arguments = {});
    bool appRunning() const;
    qint64 appPid() const;
    /// Asks the application to end as the desktop does at logout (SIGTERM) and gives its exit
    /// code; -1 when it crashed or had to be killed.
    int stopApp();
    QString appLog() const;
    /// The bus name of the application's tray item as the bar's watcher lists it
    /// ("<connection>/<path>"), empty when it has none.
    QString trayItem();
    /// Asks the tray item for its menu as the bar does on a right click at `x`, `y`.
    void openTrayMenu(int x, int y);

    // --- Driving ---
    /// Runs a tool of this desktop (as the desktop's user) to its end; its output.
    QString run(const QString& tool, const QStringList& arguments, const QByteArray& input = {});
    /// Presses keys on the focused window, in wtype's notation: {"-M", "ctrl", "-k", "comma"}.
    void keys(const QStringList& wtypeArguments);
    /// Types text into the focused window.
    void type(const QString& text);
    /// Moves the pointer (a virtual pointer on the desktop's seat) and clicks `button` there.
    void click(QPoint at, int button = 1);
    void movePointer(QPoint at);
    /// Presses the left button at `from`, moves in steps to `to` and lets go there, as a hand drags.
    void drag(QPoint from, QPoint to);
    /// Turns the wheel by `notches` with the pointer at `at`: positive scrolls down.
    void scroll(QPoint at, int notches);
    /// Asks the compositor (`swaymsg`); its JSON reply.
    QJsonValue sway(const QStringList& arguments);
    /// Starts a program of this desktop; it is stopped with the session.
    QProcess& launch(const QString& program, const QStringList& arguments);

    // --- Seeing ---
    /// Every window the compositor manages (tiled and floating), in tree order.
    std::vector<WaylandWindow> windows();
    /// The application's windows.
    std::vector<WaylandWindow> appWindows();
    /// Waits for a window titled `title`; its entry (id 0 after `timeoutMs`).
    WaylandWindow waitForWindow(const QString& title, int timeoutMs = 10000);
    /// The panel as the compositor lists it; an empty window while it does not show.
    WaylandWindow panelWindow();
    /// Clicks the tray item as a person does until the panel shows, where the compositor puts it;
    /// an empty window, with a test failure, when it did not open.
    WaylandWindow showPanel();
    /// Opens the panel from the tray item (`showPanel`) and floats it where it shows whole (at
    /// the top right), as one would place it on a tiling desktop; once it rests there with its tabs
    /// painted, its window. An empty window, with a test failure, when it did not.
    WaylandWindow openPanel();
    /// Opens the settings as a person does: a right click on the tray item in the bar, then its
    /// menu's Settings… entry. The settings window, an empty one with a test failure when it did
    /// not open.
    WaylandWindow openSettingsFromTrayMenu();
    /// Waits until the panel rests, as `placed` (when given) accepts its area on the output, with its
    /// tabs painted; its window then, an empty one with a test failure after a while.
    WaylandWindow waitForPanelAtRest(const std::function<bool(const QRect&)>& placed = {});
    /// Where a click on `panel` (from `openPanel`) shows its tab named `tab`: the tab in the rail, or
    /// the header where that tab is open already; null after a while.
    QPoint waitForTab(const WaylandWindow& panel, const QString& tab);
    /// Opens the settings from the tray item's menu, as a person does, and floats them over the
    /// whole output at 1280x690 from its top left corner, so a page shows without scrolling; their
    /// window once it rests there, an empty one with a test failure where they did not open.
    WaylandWindow openSettings();
    /// Where the settings window (from `openSettings`) shows its pages, apart from its lists.
    QRect settingsPageColumn();
    /// Finds the settings page named `name` through the settings' search, clicks its entry where
    /// `word` reads, and gives what the page reads, scrolled down bit by bit until `ready` shows
    /// (everything read on the way, when it never does); empty where the search found no entry.
    QString readSettingsPage(const QString& name, const QString& word, const QString& ready);
    /// How wide the panel's rail of tabs is, at its left edge, and how high the header beside it
    /// that names the open tab.
    static constexpr int kPanelRailWidth = 64;
    static constexpr int kPanelHeaderHeight = 40;
    /// Copies each of `texts` in turn with wl-copy, each once clipboard history holds it, opens the
    /// panel's Clipboard tab and gives where `word` of a row reads; null, with a test failure, when
    /// a copy or the row does not come.
    QPoint clipboardRowAfterCopying(const QStringList& texts, const QString& word);
    /// The whole output as `grim` reads it from the compositor.
    QImage screenshot();
    /// The text a person reads in the screenshot (tesseract on an enlarged grey copy).
    QString read(const QImage& screen);
    /// Where a person reads `word` in `area` of the screen (its middle); null when it is not there.
    /// Small print is read enlarged `scale` times.
    QPoint findWord(const QRect& area, const QString& word, int scale = kOcrScale);
    /// Waits until `word` is read in `area` at one place in two pictures in a row; where it is,
    /// null after `timeoutMs`.
    QPoint waitForWord(const QRect& area, const QString& word, int timeoutMs = 20000, int scale = kOcrScale);
    void keep(const QImage& image, const QString& name);

    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
    /// Whether the compositor lends programs a virtual keyboard (sway does), so that the application
    /// pastes and types into other programs instead of leaving text on the clipboard.
    bool lendsVirtualKeyboard() const;

private:
    QProcess& own(std::unique_ptr<QProcess> process);
    QProcess& child(const QString& program, const QStringList& arguments);
    /// Gives `folder` and what it holds to the desktop's user.
    void handOver(const QString& folder);
    void writeSettings();
    bool pointerCommand(const QString& command);
    /// The desktop portal's backends for this desktop: PipeWire and its session manager, a consent
    /// stand-in, a screen-cast stand-in where the compositor cannot cast (no render node), and the
    /// bus's activation environment naming the compositor.
    void startPortalServices(const QString& display, const QString& ipc);

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    /// Carried by every program of this desktop and by what they start in turn.
    QString m_programMark;
    QProcess* m_app = nullptr;
    QProcess* m_pointer = nullptr;
    HomeSettings& homeSettings();
    std::unique_ptr<HomeSettings> m_homeSettings;
    QProcess* m_notifications = nullptr;
    std::vector<Notification> m_received;
    bool m_started = false;
    Bar m_bar = Bar::tray;
    bool m_globalShortcuts = false;
    bool m_stills = true;
    bool m_casts = true;
    bool m_portal = true;
    QPoint m_settingsSearch;  ///< the settings' search field, once found
};

}  // namespace quillmar::e2e
