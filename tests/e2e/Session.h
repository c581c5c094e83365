#pragma once

#include "Core/FeatureID.h"

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quillmar {
class DefaultsStore;
class Preferences;
}  // namespace quillmar

namespace quillmar::e2e {

class HomeSettings;

class NotificationRecorder;

/// Titles of the application's own windows that several cases look for.
inline const QString kCommandBarWindow = QStringLiteral("Command bar");
inline const QString kQuickPanelWindow = QStringLiteral("Quick panel");

/// How a session's desktop is set up.
struct SessionOptions {
    enum class Server {
        /// Xvfb, one 1440x900 output.
        xvfb,
        /// Xorg's dummy driver with two outputs that have gamma ramps: "DUMMY0", 1600x900 at the
        /// origin (primary), and "DUMMY1", 1280x1024 to its right.
        twoOutputs,
    };
    Server server = Server::xvfb;
    /// Xvfb's one output, "WIDTHxHEIGHT"; empty keeps 1440x900.
    QString screenSize;
    /// "light" or "dark" to fix the application's appearance; empty follows the desktop.
    QString appearance;
    /// The user's choice to reduce motion, made before the start.
    bool reduceMotion = false;
    /// Serve desktop notifications on the session bus and record them (see `notifications()`).
    bool recordNotifications = false;
    /// Start the desktop's accessibility bus with accessibility turned on, so the programs
    /// of the desktop show their fields and menus on it, as with a screen reader enabled.
    bool accessibility = false;
    /// With `accessibility`: the bus started as a person starts it by hand, the launcher alone,
    /// with accessibility left off and no toolkit modules named for the programs.
    bool accessibilityLeftOff = false;
    /// Start a second private bus and give it to every program as its system bus
    /// (DBUS_SYSTEM_BUS_ADDRESS), for system services that a case stands in for.
    bool systemBus = false;
    /// The settings file exactly as the application finds it at start, for cases about a
    /// damaged file; nothing is seeded then (not even the finished welcome).
    QByteArray settingsFile;
    /// Room on its disk for what a screen recording asks before it starts (2 GB): where the
    /// temporary folder's disk has less, the session's folders are made in memory instead.
    bool roomForRecording = false;
    /// The window manager keeps the key bindings it comes with (Alt+Tab switches windows).
    bool windowManagerKeys = false;
    /// The application runs on one processor only (the first this test may use), as on the
    /// smallest machines: its thread pools then start with one thread each.
    bool oneProcessor = false;
    /// Every Qt program of the desktop (the application among them) draws at this scale, as on
    /// a high-density screen: the X server then counts twice the pixels Qt places by.
    int scale = 1;
    /// A sound server runs for the desktop; without one, programs are pointed at a socket that
    /// is not there, as on a desktop whose sound server is gone.
    bool soundServer = true;
};

/// A 2880x1800 screen that every Qt program draws on at twice the scale: 1440x900 of Qt's own
/// pixels, as on a high-density laptop screen.
inline SessionOptions twiceTheScale() {
    SessionOptions options;
    options.screenSize = QStringLiteral("2880x1800");
    options.scale = 2;
    return options;
}

/// A terminal window whose input goes to a file: what a program typed or pasted into it
/// is there after Return.
struct Terminal {
    QString window;  ///< X window id
    QString file;    ///< what `cat` received
};

/// A Qt text field in a window of its own that writes its whole text to a file on every
/// change; Ctrl+Q quits it, as it quits most programs.
struct TextField {
    QString window;
    QString file;
    QProcess* process = nullptr;  ///< owned by the session
};

/// One end-to-end case's private desktop: an X server, openbox, a session bus and a
/// sound server, a temporary home with XDG folders, the application's settings file and
/// the real application, all started here and all stopped when the session ends (also
/// when the case fails). Everything is driven and observed from outside, as a person
/// and the desktop's own tools would.
class Session {
public:
    explicit Session(SessionOptions options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// Starts the desktop; false (with the reason as a test failure) when it did not come up:
    /// `ASSERT_TRUE(session.start());`.
    [[nodiscard]] bool start();

    /// The environment every program of this desktop runs with (DISPLAY, HOME, XDG folders,
    /// the bus and the sound server).
    const QProcessEnvironment& environment() const { return m_env; }
    QString display() const { return m_display; }
    /// The temporary home folder; `homePath("Desktop/a.txt")` is a path in it.
    QString home() const;
    QString homePath(const QString& relative) const;

    // --- Settings, seeded before the application starts ---
    /// The application's own settings file, through the application's own store. Written
    /// when the application starts. The first start's welcome is marked as done unless a
    /// case sets "onboarding.done" itself.
    DefaultsStore& settings();
    Preferences& preferences();
    void setFeature(FeatureID feature, bool on);

    // --- The application ---
    /// Starts the real binary and waits until its status item's window exists.
    /// False (with the reason in a test failure) when it did not come up.
    [[nodiscard]] bool startApp(const QStringList& arguments = {});
    /// Starts the real binary where a tray runs, and waits until its icon shows in `tray`
    /// (screen coordinates) as a person sees it: the pixels there change. False (with a test
    /// failure) when nothing came.
    [[nodiscard]] bool startAppInTray(const QRect& tray);
    /// The status item's window: the strip at the top of the primary screen (no tray runs here).
    QString statusItemWindow();
    /// Clicks the status item as a person does (button 1 opens the panel, 3 its menu).
    void clickStatusItem(int button = 1);
    bool appRunning() const;
    qint64 appPid() const;
    /// The X server's process (to stop it, as a display server that hangs).
    qint64 serverPid() const;
    /// Ends the application with SIGTERM as a session would; its exit code, or -1 when it
    /// crashed or had to be killed.
    int stopApp();
    /// What the application wrote to its standard error so far.
    QString appLog() const;
    /// Ends the X server under everything, as when the session ends or the server dies;
    /// returns without waiting for the programs on it.
    void endDisplay();

    // --- Driving, as a person would ---
    /// Runs a desktop tool to its end (while this process keeps serving the bus); its output.
    QString run(const QString& tool, const QStringList& arguments, const QByteArray& input = {});
    /// Presses a key chord in xdotool's notation ("ctrl+alt+Left").
    void key(const QString& chord);
    /// Presses `chord` until `condition` holds (a global shortcut is taken shortly after
    /// start); checks the condition before each press, so a toggle is pressed only while it
    /// is not yet in effect, and again only after `againAfterMs` without it. False when it never
    /// held within `timeoutMs`.
    bool keyUntil(const QString& chord, const std::function<bool()>& condition, int timeoutMs = 15000,
                  int againAfterMs = 1500);
    /// Opens the command bar with its shortcut and waits until it has the keyboard, as a person
    /// waits for its field before typing: the bar shows a moment before the window manager gives
    /// it the keyboard, and keys pressed meanwhile reach the window under it. False when either
    /// did not come.
    bool openCommandBar();
    /// Opens the clipboard picker with its shortcut (Ctrl+Alt+V); the picker is the window of
    /// ours that the shortcut brings (the strip and the island are there before). Its id, empty
    /// when none came.
    QString openClipboardPicker();
    /// Presses the recording key (Ctrl+Alt+R) until the area selector shows: a new window of ours
    /// over at least half the screen. Not any new window: the island, which a busy machine shows
    /// a while after the start, is one too, and a press lost before the key was taken then went
    /// unrepeated, with the drag and Return going to the bare desktop.
    bool openRecordingSelector();
    /// The same with the capture key (Ctrl+Alt+S).
    bool openCaptureSelector();
    /// Opens the command bar with its shortcut, types `query`, waits until the bar reads
    /// `shown` (in any case) and presses Return; true once `done` holds. The bar's lists are
    /// read in the background at start, so a slow machine gets more tries.
    bool chooseInCommandBar(const QString& query, const QString& shown, const std::function<bool()>& done);
    /// Holds a key chord down for `ms` milliseconds, as a person holding the keys.
    void holdKey(const QString& chord, int ms);
    /// Types text into the focused window.
    void type(const QString& text, int delayMs = 30);
    /// Clicks at a point of the screen (button 1 left, 3 right).
    void click(QPoint at, int button = 1);
    /// Moves the pointer.
    void movePointer(QPoint at);
    /// Moves the pointer to `at` and rests it there as a hand does, moving on a few pixels
    /// every half second (a pointer watch may miss the first moves), until `done` holds.
    bool restPointerUntil(QPoint at, const std::function<bool()>& done, int timeoutMs = 20000);
    /// Drags with `button` held from one point to another, through the middle.
    void drag(QPoint from, QPoint to, int button = 1);
    /// The same drag as a fast hand makes it on a busy machine: the application is stopped
    /// meanwhile, so that the press, the moves and the release reach it all at once.
    void dragInOneBurst(QPoint from, QPoint to);
    /// Makes `window` the active window, as a click on it would, and waits until it is.
    bool activate(const QString& window);
    /// Puts text on the clipboard as another program does; the copy stays owned by an
    /// `xclip` of this session until something else is copied.
    void copy(const QString& text);
    /// The clipboard's text, as another program reads it.
    QString clipboard();

    // --- Windows ---
    /// The application's visible windows (by their _NET_WM_PID), for those without a title.
    QStringList appWindows();
    /// Waits for a visible window of the application that `accept` takes; its id, empty after
    /// `timeoutMs`.
    QString waitForAppWindow(const std::function<bool(const QString& window)>& accept, int timeoutMs = 10000);
    /// How a title is matched: the whole title, or its start (windows that name their
    /// content after their own name, "Scratchpad — note").
    enum class Title { exactly, startingWith };
    /// The first visible window whose title is `title`; empty when none.
    QString window(const QString& title, Title match = Title::exactly);
    /// Waits for a visible window titled `title`; its id, empty after `timeoutMs`.
    QString waitForWindow(const QString& title, int timeoutMs = 10000, Title match = Title::exactly);
    /// Waits until no visible window is titled `title`.
    bool waitForNoWindow(const QString& title, int timeoutMs = 10000);
    /// The window's client area on the screen (xwininfo).
    QRect geometry(const QString& window);
    /// The window manager's frame around it (_NET_FRAME_EXTENTS).
    QMargins frameExtents(const QString& window);
    /// Whether the window manager stacks `upper` above `lower` (_NET_CLIENT_LIST_STACKING);
    /// false when either is not in the list.
    bool isAbove(const QString& upper, const QString& lower);
    /// The client area with the frame.
    QRect frameGeometry(const QString& window) { return geometry(window).marginsAdded(frameExtents(window)); }
    /// A property of a window (or of the root window for an empty id), as xprop prints it.
    QString property(const QString& window, const QString& name);
    /// The desktop's work area (_NET_WORKAREA of the first desktop).
    QRect workArea();
    /// The active window's id (`xdotool getactivewindow`), empty when none.
    QString activeWindow();
    /// Starts an xterm titled `title` that writes what it receives to a file.
    Terminal openTerminal(const QString& title);
    /// Starts an xterm as large as the screen, titled "white" and white on white, to lie under the
    /// windows a case looks at: a pixel one of them leaves clear shows black on it. Its window,
    /// empty when it did not open.
    QString openWhiteBackdrop();
    /// Starts a Qt window titled `title` with a focused text field.
    TextField openTextField(const QString& title);
    /// Starts a Tk window (`wish`) titled `title` with a focused entry, and activates it. Tk
    /// Starts xfce4-panel with one full-width panel at `position` (its own "p=N;x=0;y=0"
    /// code: 6 the top edge, 10 the bottom), `size` pixels thick, holding the one plugin
    /// whose XML is `plugin` (a `<property name="plugin-1" …>` element); configured in the
    /// home first, so it asks nothing at its first start. `background`, when valid, is the
    /// panel's solid colour instead of the theme's. The panel process; null when the
    /// configuration could not be written.
    QProcess* startXfcePanel(int position, int size, const QString& plugin, const QColor& background = {});
    /// Changes a setting of that panel while it runs, as its preferences dialog does: `name`
    /// under /panels/panel-1/ in xfconf, of xfconf's `type` ("bool", "uint", "string").
    void setXfcePanel(const QString& name, const QString& type, const QString& value);
    /// Where the panel's windows that show stand: its bar, and the line along the edge that a
    /// bar that hides itself keeps to be called back.
    std::vector<QRect> xfcePanelWindows();
    /// names no process on its windows (no _NET_WM_PID). Its id; empty when it did not open.
    QString openTkWindow(const QString& title);
    /// Starts a Qt window titled `title` that a person can drag `file` out of, as from a file
    /// manager (an XDND drag of its URL); returns the window, empty when it did not open.
    QString openFileSource(const QString& title, const QString& file);
    /// Starts a Qt window titled `title` that takes drops, as a folder does, and writes the
    /// dropped URIs (one a line) to `file`; returns the window, empty when it did not open.
    QString openDropTarget(const QString& title, const QString& file);
    /// Starts one of this binary's client programs (tests/e2e/Programs.cpp) on the X11
    /// platform, with `variables` in its environment; it ends with the session.
    QProcess& startProgram(const QString& name,
                           const std::vector<std::pair<QString, QString>>& variables = {});
    /// Starts any program on this desktop; it is stopped with the session.
    QProcess& launch(const QString& program, const QStringList& arguments);
    /// The private system bus (with `SessionOptions::systemBus`), else empty.
    const QString& systemBusAddress() const { return m_systemBusAddress; }

    // --- Seeing ---
    /// The whole screen as the X server has it.
    QImage screenshot();
    /// The text a person reads in `area` of the screen (tesseract on an enlarged screenshot).
    QString readScreen(const QRect& area);
    /// The same in a screenshot taken earlier (of something shown only for a moment).
    QString read(const QImage& screen, const QRect& area);
    /// Whether `text` is read in `area` of a screenshot (quicker than `read` when it is).
    bool shows(const QImage& screen, const QRect& area, const QString& text);
    /// Where a person reads the word `word` in `area` (its middle), as OCR finds it; a null
    /// point when it is not there.
    QPoint findWord(const QRect& area, const QString& word);
    /// Waits until `word` is read in `area` (OCR is slow on a busy machine: the default is long);
    /// where it is, a null point after `timeoutMs`.
    QPoint waitForWord(const QRect& area, const QString& word, int timeoutMs = 20000);
    /// Waits until `area` shows the same picture twice in a row (a panel that has finished
    /// opening or scrolling), so that what is read there is where a click finds it.
    bool waitUntilStill(const QRect& area, int timeoutMs = 10000);
    /// Waits until the text read in `area` contains `text`; false after `timeoutMs`.
    bool waitForText(const QRect& area, const QString& text, int timeoutMs = 20000);
    /// Pictures of a window of the application that shows only for a moment (a message):
    /// waits up to `timeoutMs` for a visible window that `accept` takes, then keeps each new
    /// picture of it until it has gone (or `timeoutMs` more have passed), to be read
    /// afterwards; reading takes longer than the window stays. Empty when none came.
    std::vector<QImage> glimpses(const std::function<bool(const QString& window)>& accept,
                                 int timeoutMs = 5000);
    /// What such a window of light words on dark glass said while it showed: each glimpse read
    /// with its colours turned round, the readings joined by " | ". `last`, if given, gets the
    /// last glimpse (null when none came).
    QString readGlimpses(const std::function<bool(const QString& window)>& accept, int timeoutMs = 5000,
                         QImage* last = nullptr);
    /// Saves `image` under the test output folder as "<name>.png" for a person to look at.
    void keep(const QImage& image, const QString& name);

    /// The desktop notifications posted so far (with `recordNotifications`).
    NotificationRecorder& notifications();

    /// Starts the sound server of a session begun without one (`SessionOptions::soundServer`), as
    /// a person starts it after the application; false (with the reason as a test failure) when it
    /// did not come up.
    [[nodiscard]] bool startSoundServerLater();

    /// Waits for `condition` with a time limit, serving the bus and clipboard meanwhile.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
    /// Whether `condition` keeps holding for `ms` (scaled): for what must not change, such as a
    /// window that must not jump while something else moves.
    static bool staysTrue(const std::function<bool()>& condition, int ms = 2500);

private:
    /// Presses `chord` until a selector of ours covers at least half the screen.
    bool openSelector(const QString& chord);
    /// Starts the binary with the settings written; false (with a test failure) when it did not start.
    bool launchApp(const QStringList& arguments);
    QProcess& own(std::unique_ptr<QProcess> process);
    QProcess& child(const QString& program, const QStringList& arguments);
    QString startServer();
    QString startSoundServer();
    QString runSoundServer();
    QString startAccessibilityBus();
    /// Tesseract's output for `area` of the screen, enlarged `kOcrScale` times.
    /// Stops after the first reading that `enough` accepts.
    QString ocr(const QImage& screen, const QRect& area, const QStringList& options,
                const std::function<bool(const QString&)>& enough);
    static constexpr int kOcrScale = 3;
    QString configureTwoOutputs();
    void writeSettings();

    SessionOptions m_options;
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QString m_display;
    QString m_busAddress;
    QString m_systemBusAddress;
    /// Started programs, oldest first; stopped newest first.
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QProcess* m_app = nullptr;
    QProcess* m_server = nullptr;
    HomeSettings& homeSettings();
    std::unique_ptr<HomeSettings> m_homeSettings;
    std::unique_ptr<NotificationRecorder> m_notifications;
    int m_programs = 0;
    /// Carried by every program of this desktop and by what they start in turn.
    QString m_programMark;
};

/// Pixel checks on screenshots.
namespace pixels {
/// How many pixels of `area` satisfy `match`.
int count(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& match);
/// Pure black pixels (what a translucent window leaves without a compositor) in `area`
/// but outside `shape`.
int blackOutside(const QImage& image, const QRect& area, const QRect& shape);
/// Whether `a` and `b` differ in more than `fraction` of `area`'s pixels.
bool differ(const QImage& a, const QImage& b, const QRect& area, double fraction = 0.01);
}  // namespace pixels

}  // namespace quillmar::e2e
