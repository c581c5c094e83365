#pragma once

#include <QProcess>
#include <QString>

namespace quillmar::test {

/// Starts a private X server that picks a free display number itself, so
/// tests running side by side can never start two servers on one number.
/// Returns the display (":N"), or an empty string when none started.
QString startPrivateX(QProcess& xvfb, const QString& size = QStringLiteral("1440x900x24"));

/// A private X server that is this process's display for as long as it lives: DISPLAY is
/// given back and the server stopped even when a test ends early on a failed assertion.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const QString& size = QStringLiteral("1440x900x24"));
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    /// ":N", or empty when no server started.
    const QString& name() const { return m_name; }
    /// Runs an X tool (xdotool ...) on it to its end; true when it ended well.
    bool run(const QString& tool, const QStringList& args) const;

private:
    QProcess m_server;
    QString m_name;
    QByteArray m_previous;
};

/// The X server that runs the dummy video driver, empty when it is not installed.
QString dummyXorgProgram();

/// Starts that server (its configuration and log in `folder`): a real RandR server with
/// sixteen outputs ("DUMMY0" connected, the others to be given a mode with xrandr) and
/// gamma ramps, where Xvfb has one output. Returns the display, or an empty string.
QString startDummyXorg(QProcess& xorg, const QString& folder);

/// The same for a server that must stay until this process has ended (threads that keep X
/// connections until the end would be ended by Xlib when their server goes away): it is not a
/// child of this process, and the reaper ends it with the process (ProgramReaper.h). Its pid
/// goes to `pid`; `folder` holds the file the server writes its number to, and its log.
QString startDetachedPrivateX(const QString& folder, qint64* pid,
                              const QString& size = QStringLiteral("1440x900x24"));

/// Writes openbox's stock configuration without its key bindings into `folder`
/// (an empty key section: with none at all openbox falls back to built-in ones,
/// Alt+Tab among them) and returns the file; empty when the stock one is missing.
QString openboxConfigWithoutKeys(const QString& folder);

/// This process's environment for programs on `display`, Qt ones on X11.
QProcessEnvironment displayEnvironment(const QString& display);

/// The first of `tools` that is not installed; empty when all are.
QString missingTool(const QStringList& tools);

/// Runs an X tool (xdotool, xprop ...) with `env` to its end, `input` on its
/// standard input when given, while this process keeps handling its events;
/// its standard output (and its standard error in `errors` when given).
QString runTool(const QProcessEnvironment& env, const QString& tool, const QStringList& args,
                const QByteArray& input = {}, QByteArray* errors = nullptr);

/// `xdotool search` with `criteria`: the windows found, one id a line. xdotool walks the whole
/// window tree and ends on an X error (BadWindow), listing nothing, when any window goes away
/// while it walks, though the windows sought are there; the walk is then made again.
QString searchWindows(const QProcessEnvironment& env, const QStringList& criteria);

/// The first window whose title matches `title` (xdotool's search); empty when none.
QString windowNamed(const QProcessEnvironment& env, const QString& title);

/// Starts openbox (configured as above, its file in `folder`) on the display of
/// `env` and waits until it manages the screen; false when it did not.
/// With `stockKeys` openbox keeps the key bindings it comes with (Alt+Tab among them).
bool startWindowManager(QProcess& wm, const QProcessEnvironment& env, const QString& folder,
                        bool stockKeys = false);

/// Starts a private session bus; returns its address, or an empty string when
/// dbus-daemon is not there. With `bareConfigFolder` (where its configuration is written) the
/// bus starts none of the machine's services on demand, so that only what the test puts on it
/// is there, whatever else is installed.
QString startPrivateBus(QProcess& daemon, const QString& bareConfigFolder = {});

/// Runs this test binary again, only the test `filter`, as a child on Qt's X11 platform with
/// the environment variable `childVariable` set (so that the test knows it is the child).
/// True when it passed; its output goes to `output`.
bool passesAsX11Child(const char* childVariable, const QString& filter, QByteArray& output);

}  // namespace quillmar::test
