#include "e2e/Session.h"

#include "e2e/SessionParts.h"

#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "e2e/NotificationRecorder.h"
#include "e2e/ScreenGrab.h"
#include "support/PrivateX.h"
#include "support/ProgramReaper.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>

#include <sched.h>
#include <sys/prctl.h>
#include <algorithm>
#include <csignal>
#include <utility>

namespace quillmar::e2e {
namespace {

const QString kStatusItemWindow = QStringLiteral("Quillmar menu bar");

/// xdotool matches titles as POSIX extended expressions: the title itself, exactly or as
/// the start of the window's title.
QString titlePattern(const QString& title, bool whole = true) {
    QString pattern = QStringLiteral("^");
    for (QChar c : title) {
        if (QStringLiteral(".[]{}()\\*+?^$|").contains(c)) pattern += QLatin1Char('\\');
        pattern += c;
    }
    return whole ? pattern + QLatin1Char('$') : pattern;
}

/// Numbers after "=" in xprop's output ("NAME(CARDINAL) = 1, 2, 3").
QList<int> cardinals(const QString& xprop) {
    QList<int> values;
    for (const QString& part : xprop.section(QLatin1Char('='), 1).split(QLatin1Char(','))) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (ok) values.append(v);
    }
    return values;
}

}  // namespace

namespace {

/// Where a session's folders are made: the temporary folder, or memory when a recording
/// would find too little room on the temporary folder's disk.
QString folderTemplate(const SessionOptions& options) {
    const QString name = QCoreApplication::applicationName() + QStringLiteral("-XXXXXX");
    const QString temporary = QDir::tempPath();
    constexpr qint64 kRecordingRoom = 3'000'000'000;  // the 2 GB a recording asks, and its movies
    const QString memory = QStringLiteral("/dev/shm");
    if (options.roomForRecording && QStorageInfo(temporary).bytesAvailable() < kRecordingRoom &&
        QFileInfo(memory).isWritable() && QStorageInfo(memory).bytesAvailable() >= kRecordingRoom)
        return memory + u'/' + name;
    return temporary + u'/' + name;
}

}  // namespace

Session::Session(SessionOptions options) : m_options(std::move(options)), m_dir(folderTemplate(m_options)) {}

Session::~Session() {
    // What the screen showed when the case failed, taken while the application still runs.
    const bool failed = ::testing::Test::HasFailure() && !m_display.isEmpty();
    if (failed) keep(screenshot(), caseName(QStringLiteral("session")) + QStringLiteral("-failed"));
    if (failed && m_app && m_app->state() != QProcess::Running)
        fprintf(stderr, "--- the application had ended: %s, exit code %d ---\n",
                m_app->exitStatus() == QProcess::CrashExit ? "crashed" : "exited", m_app->exitCode());
    // Every case ends with the application's own quit, on its desktop, and judges it too: a
    // crash as it quits (after the case saw what it came for) is a crash a person meets. An
    // application the case stopped or killed itself has been judged there.
    if (m_app && m_app->state() == QProcess::Running) {
        m_app->terminate();
        if (test::waitUntil([&] { return m_app->state() == QProcess::NotRunning; }, 10000) &&
            m_app->exitStatus() == QProcess::CrashExit)
            ADD_FAILURE() << "the application crashed as it quit:\n" << tail(appLog(), 40).toStdString();
    }
    if (::testing::Test::HasFailure() && m_app)
        fprintf(stderr, "--- application log (end) ---\n%s\n", qPrintable(tail(appLog(), 40)));
    m_notifications.reset();
    if (m_homeSettings) m_homeSettings->reset();
    // Newest first: the application before its desktop, the X server last; then what they
    // started and left (a terminal's shell, the programs a bus started).
    stopProcesses(m_processes);
    test::endProgramsMarkedWith(m_programMark);
}

QString Session::home() const { return m_dir.path() + QStringLiteral("/home"); }

QString Session::homePath(const QString& relative) const { return home() + QLatin1Char('/') + relative; }

QProcess& Session::own(std::unique_ptr<QProcess> process) {
    // A program of the session ends with this process, even when a case is killed for its time.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_processes.push_back(std::move(process));
    return *m_processes.back();
}

QProcess& Session::child(const QString& program, const QStringList& arguments) {
    return own(quietProcess(m_env, program, arguments));
}

bool Session::start() {
    QStringList tools{QStringLiteral("openbox"),  QStringLiteral("dbus-daemon"), QStringLiteral("pulseaudio"),
                      QStringLiteral("pactl"),    QStringLiteral("xdotool"),     QStringLiteral("xprop"),
                      QStringLiteral("xwininfo"), QStringLiteral("xclip"),       QStringLiteral("xterm"),
                      QStringLiteral("wmctrl"),   QStringLiteral("tesseract")};
    if (m_options.server == SessionOptions::Server::xvfb)
        tools << QStringLiteral("Xvfb");
    else
        tools << QStringLiteral("xrandr");
    if (const QString missing = test::missingTool(tools); !missing.isEmpty()) {
        ADD_FAILURE() << missing.toStdString() << " is not installed (scripts/deps.txt installs it)";
        return false;
    }
    if (!m_dir.isValid()) {
        ADD_FAILURE() << "no temporary folder";
        return false;
    }

    // A home of its own with the XDG folders, and nothing of the outer desktop.
    for (const char* folder : {"home/.config", "home/.local/share", "home/.cache", "home/Desktop",
                               "home/Pictures", "home/Documents", "run", "pulse"})
        QDir().mkpath(m_dir.filePath(QString::fromLatin1(folder)));
    for (const char* folder : {"run", "pulse"})
        QFile::setPermissions(m_dir.filePath(QString::fromLatin1(folder)),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : m_env.keys())
        if (name.startsWith(QLatin1String("QUILLMAR_")) || name.startsWith(QLatin1String("PULSE_")) ||
            name.startsWith(QLatin1String("XDG_")) || name.startsWith(QLatin1String("QT_")))
            m_env.remove(name);
    // Debug output asked for by whoever runs the case reaches the application's log.
    if (qEnvironmentVariableIsSet("QUILLMAR_E2E_LOGGING_RULES"))
        m_env.insert(QStringLiteral("QT_LOGGING_RULES"), qEnvironmentVariable("QUILLMAR_E2E_LOGGING_RULES"));
    if (m_options.scale != 1)
        m_env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(m_options.scale));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                             "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "SESSION_MANAGER"})
        m_env.remove(QString::fromLatin1(name));
    m_env.insert(QStringLiteral("HOME"), home());
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), homePath(QStringLiteral(".config")));
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), homePath(QStringLiteral(".local/share")));
    m_env.insert(QStringLiteral("XDG_CACHE_HOME"), homePath(QStringLiteral(".cache")));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    m_env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    if (!m_options.appearance.isEmpty())
        m_env.insert(QStringLiteral("QUILLMAR_APPEARANCE"), m_options.appearance);
    if (m_options.reduceMotion) m_env.insert(QStringLiteral("QUILLMAR_REDUCE_MOTION"), QStringLiteral("1"));
    m_programMark = test::markPrograms(m_env);

    if (const QString why = startServer(); !why.isEmpty()) {
        ADD_FAILURE() << why.toStdString();
        return false;
    }
    m_env.insert(QStringLiteral("DISPLAY"), m_display);

    auto wm = std::make_unique<QProcess>();
    wm->setStandardOutputFile(QProcess::nullDevice());
    wm->setStandardErrorFile(QProcess::nullDevice());
    QProcess& openbox = own(std::move(wm));
    if (!test::startWindowManager(openbox, m_env, m_dir.path(), m_options.windowManagerKeys)) {
        ADD_FAILURE() << "openbox did not start on " << m_display.toStdString();
        return false;
    }

    auto daemon = std::make_unique<QProcess>();
    daemon->setProcessEnvironment(m_env);
    QProcess& bus = own(std::move(daemon));
    m_busAddress = test::startPrivateBus(bus);
    if (m_busAddress.isEmpty()) {
        ADD_FAILURE() << "the private session bus did not start";
        return false;
    }
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    if (m_options.systemBus) {
        auto systemDaemon = std::make_unique<QProcess>();
        systemDaemon->setProcessEnvironment(m_env);
        QProcess& system = own(std::move(systemDaemon));
        m_systemBusAddress = test::startPrivateBus(system);
        if (m_systemBusAddress.isEmpty()) {
            ADD_FAILURE() << "the private system bus did not start";
            return false;
        }
        m_env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBusAddress);
    }
    if (m_options.recordNotifications) {
        m_notifications = std::make_unique<NotificationRecorder>(m_busAddress);
        if (!m_notifications->serving()) {
            ADD_FAILURE() << "could not serve notifications on the private bus";
            return false;
        }
    }

    if (const QString why = startSoundServer(); !why.isEmpty()) {
        ADD_FAILURE() << why.toStdString();
        return false;
    }
    if (m_options.accessibility) {
        if (const QString why = startAccessibilityBus(); !why.isEmpty()) {
            ADD_FAILURE() << why.toStdString();
            return false;
        }
    }
    return true;
}

QString Session::startAccessibilityBus() {
    const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    if (!QFileInfo::exists(launcher))
        return QStringLiteral("at-spi2-core is not installed (scripts/deps.txt)");
    // The launcher owns org.a11y.Bus on the session bus and starts the accessibility bus
    // and its registry; it ends with the session bus.
    child(launcher, {QStringLiteral("--launch-immediately")}).start();
    if (m_options.accessibilityLeftOff) {
        const QStringList address{QStringLiteral("call"),          QStringLiteral("--session"),
                                  QStringLiteral("--dest"),        QStringLiteral("org.a11y.Bus"),
                                  QStringLiteral("--object-path"), QStringLiteral("/org/a11y/bus"),
                                  QStringLiteral("--method"),      QStringLiteral("org.a11y.Bus.GetAddress")};
        if (!waitUntil([&] { return run(QStringLiteral("gdbus"), address).contains(QLatin1String("unix:")); },
                       15000))
            return QStringLiteral("the accessibility bus did not start");
        return {};
    }
    // Turned on as a desktop's accessibility setting does: toolkits that wait for it (Qt)
    // then join the bus too.
    const QStringList enable{QStringLiteral("call"),
                             QStringLiteral("--session"),
                             QStringLiteral("--dest"),
                             QStringLiteral("org.a11y.Bus"),
                             QStringLiteral("--object-path"),
                             QStringLiteral("/org/a11y/bus"),
                             QStringLiteral("--method"),
                             QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                             QStringLiteral("org.a11y.Status"),
                             QStringLiteral("IsEnabled"),
                             QStringLiteral("<true>")};
    if (!waitUntil([&] { return run(QStringLiteral("gdbus"), enable).trimmed() == QLatin1String("()"); },
                   15000))
        return QStringLiteral("the accessibility bus did not start");
    // What a Debian session sets with the bridge installed, so that GTK 2 programs join the
    // bus too (GTK 3 joins by itself and skips these names).
    m_env.insert(QStringLiteral("GTK_MODULES"), QStringLiteral("gail:atk-bridge"));
    return {};
}

QString Session::startServer() {
    auto server = std::make_unique<QProcess>();
    server->setProcessEnvironment(m_env);
    server->setStandardErrorFile(m_dir.filePath(QStringLiteral("xserver.log")));
    QProcess& x = own(std::move(server));
    m_server = &x;
    if (m_options.server == SessionOptions::Server::xvfb) {
        m_display = m_options.screenSize.isEmpty()
                        ? test::startPrivateX(x)
                        : test::startPrivateX(x, m_options.screenSize + QStringLiteral("x24"));
        return m_display.isEmpty() ? QStringLiteral("Xvfb did not start") : QString();
    }
    if (test::dummyXorgProgram().isEmpty())
        return QStringLiteral("Xorg is not installed (xserver-xorg-core, xserver-xorg-video-dummy)");
    m_display = test::startDummyXorg(x, m_dir.path());
    if (m_display.isEmpty())
        return QStringLiteral("Xorg with the dummy driver did not start:\n") +
               tail(test::readText(m_dir.filePath(QStringLiteral("xorg.log"))), 30);
    m_env.insert(QStringLiteral("DISPLAY"), m_display);
    return configureTwoOutputs();
}

QString Session::configureTwoOutputs() {
    run(QStringLiteral("xrandr"),
        {QStringLiteral("--addmode"), QStringLiteral("DUMMY1"), QStringLiteral("1280x1024")});
    run(QStringLiteral("xrandr"),
        {QStringLiteral("--output"), QStringLiteral("DUMMY0"), QStringLiteral("--mode"),
         QStringLiteral("1600x900"), QStringLiteral("--pos"), QStringLiteral("0x0"),
         QStringLiteral("--primary"), QStringLiteral("--output"), QStringLiteral("DUMMY1"),
         QStringLiteral("--mode"), QStringLiteral("1280x1024"), QStringLiteral("--pos"),
         QStringLiteral("1600x0")});
    const QString monitors = run(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
    if (!monitors.startsWith(QLatin1String("Monitors: 2")))
        return QStringLiteral("the dummy server did not take two outputs:\n") + monitors;
    return {};
}

QString Session::startSoundServer() {
    // Two null outputs and a null input, reached only through a socket in the session's folder.
    const QString dir = m_dir.filePath(QStringLiteral("pulse"));
    test::writeText(
        dir + QStringLiteral("/default.pa"),
        QStringLiteral("load-module module-native-protocol-unix socket=%1/native auth-anonymous=1\n"
                       "load-module module-null-sink sink_name=speakers "
                       "sink_properties=device.description=Speakers\n"
                       "load-module module-null-sink sink_name=headphones "
                       "sink_properties=device.description=Headphones\n"
                       "load-module module-null-source source_name=microphone "
                       "description=Microphone\n"
                       "set-default-sink speakers\nset-default-source microphone\n")
            .arg(dir));
    test::writeText(dir + QStringLiteral("/client.conf"), QStringLiteral("autospawn = no\n"));
    m_env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir);
    m_env.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
    m_env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir + QStringLiteral("/native"));
    m_env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), dir + QStringLiteral("/client.conf"));
    if (!m_options.soundServer) return {};
    return runSoundServer();
}

bool Session::startSoundServerLater() {
    if (const QString why = runSoundServer(); !why.isEmpty()) {
        ADD_FAILURE() << why.toStdString();
        return false;
    }
    return true;
}

QString Session::runSoundServer() {
    const QString dir = m_dir.filePath(QStringLiteral("pulse"));
    QProcess& pulse = child(QStringLiteral("pulseaudio"),
                            {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                             QStringLiteral("--disallow-exit"), QStringLiteral("-n"), QStringLiteral("-F"),
                             dir + QStringLiteral("/default.pa"), QStringLiteral("--log-target=stderr")});
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("HOME"), dir);
    pulse.setProcessEnvironment(env);
    pulse.setStandardErrorFile(dir + QStringLiteral("/log"));
    pulse.start();
    const bool up = waitUntil(
        [&] {
            if (pulse.state() == QProcess::NotRunning) return true;
            QProcess info;
            info.setProcessEnvironment(m_env);
            info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            return info.waitForFinished(test::scaled(5000)) && info.exitCode() == 0;
        },
        15000);
    if (!up || pulse.state() == QProcess::NotRunning)
        return QStringLiteral("the private sound server did not start:\n") +
               tail(test::readText(dir + QStringLiteral("/log")), 20);
    return {};
}

HomeSettings& Session::homeSettings() {
    if (!m_homeSettings) m_homeSettings = std::make_unique<HomeSettings>(home());
    return *m_homeSettings;
}

DefaultsStore& Session::settings() { return homeSettings().store(); }
Preferences& Session::preferences() { return homeSettings().preferences(); }
void Session::setFeature(FeatureID feature, bool on) { homeSettings().setFeature(feature, on); }

void Session::writeSettings() {
    if (!m_options.settingsFile.isEmpty()) {
        // Written as given, past the store, which would set a damaged file aside itself.
        const QString folder = homePath(QStringLiteral(".config/Quillmar"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/com.quillmar.app.plist"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(m_options.settingsFile) != m_options.settingsFile.size())
            ADD_FAILURE() << "the settings file could not be written";
        return;
    }
    homeSettings().writeForApplication();
}

bool Session::startApp(const QStringList& arguments) {
    if (!launchApp(arguments)) return false;
    // Ready when its status item is on the screen.
    if (waitForWindow(kStatusItemWindow, 30000).isEmpty()) {
        ADD_FAILURE() << "the application's status item did not appear";
        return false;
    }
    return true;
}

bool Session::startAppInTray(const QRect& tray) {
    const QImage before = screenshot();
    if (!launchApp({})) return false;
    // A tray that draws the icon itself (a status-notifier host) maps no window of ours.
    if (!waitUntil([&] { return pixels::differ(before, screenshot(), tray, 0.002); }, 30000)) {
        ADD_FAILURE() << "the application's icon did not show in the tray";
        return false;
    }
    return true;
}

bool Session::launchApp(const QStringList& arguments) {
    if (m_display.isEmpty()) {
        ADD_FAILURE() << "start the session before the application";
        return false;
    }
    writeSettings();
    QProcess& app = child(applicationBinary(), arguments);
    if (m_options.oneProcessor) {
        cpu_set_t ours;
        CPU_ZERO(&ours);
        int first = 0;
        if (sched_getaffinity(0, sizeof ours, &ours) == 0)
            while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &ours)) ++first;
        app.setChildProcessModifier([first] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(first, &one);
            sched_setaffinity(0, sizeof one, &one);
        });
    }
    m_app = &app;
    return startApplication(app, m_dir.filePath(QStringLiteral("app.log")));
}

QString Session::statusItemWindow() { return window(kStatusItemWindow); }

void Session::clickStatusItem(int button) {
    // The item sits at the strip's right end, 12 pixels in; its title grows it to the left.
    // (A desktop tool can time out on a busy machine: aim only once the strip has been read.)
    QRect strip;
    if (!waitUntil([&] { return !(strip = geometry(statusItemWindow())).isEmpty(); }, 30000)) {
        ADD_FAILURE() << "the status item's strip could not be found to click";
        return;
    }
    click(QPoint(strip.right() - 20 * m_options.scale, strip.center().y()), button);
}

bool Session::appRunning() const { return m_app && m_app->state() == QProcess::Running; }

qint64 Session::appPid() const { return m_app ? m_app->processId() : 0; }
qint64 Session::serverPid() const { return m_server ? m_server->processId() : 0; }

int Session::stopApp() { return stopApplication(m_app); }

void Session::endDisplay() {
    if (m_server && m_server->state() != QProcess::NotRunning) m_server->terminate();
}

QString Session::appLog() const { return test::readText(m_dir.filePath(QStringLiteral("app.log"))); }

QString Session::run(const QString& tool, const QStringList& arguments, const QByteArray& input) {
    return test::runTool(m_env, tool, arguments, input);
}

void Session::key(const QString& chord) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), chord}); }

void Session::holdKey(const QString& chord, int ms) {
    run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), chord});
    // The hold is the person's own action, not a wait for the application.
    waitUntil([] { return false; }, ms);
    run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), chord});
}

bool Session::keyUntil(const QString& chord, const std::function<bool()>& condition, int timeoutMs,
                       int againAfterMs) {
    return waitUntil(
        [&] {
            if (condition()) return true;
            key(chord);
            return waitUntil(condition, againAfterMs);
        },
        timeoutMs);
}

void Session::type(const QString& text, int delayMs) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text});
}

void Session::movePointer(QPoint at) {
    // `--sync` waits for the pointer to move, which it never does when it is there already:
    // a second click at one place would wait out the tool's whole time limit.
    const QString where =
        run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    if (where.contains(QStringLiteral("X=%1\n").arg(at.x())) &&
        where.contains(QStringLiteral("Y=%1\n").arg(at.y())))
        return;
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                    QString::number(at.x()), QString::number(at.y())});
}

bool Session::restPointerUntil(QPoint at, const std::function<bool()>& done, int timeoutMs) {
    movePointer(at);
    QElapsedTimer sinceMove;
    int step = 0;
    return waitUntil(
        [&] {
            if (!sinceMove.isValid() || sinceMove.elapsed() >= 500) {
                run(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove_relative"), QStringLiteral("--sync"), QStringLiteral("--"),
                     QStringLiteral("0"), step++ % 2 ? QStringLiteral("5") : QStringLiteral("-5")});
                sinceMove.start();
            }
            return done();
        },
        timeoutMs);
}

void Session::click(QPoint at, int button) {
    movePointer(at);
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(button)});
}

void Session::drag(QPoint from, QPoint to, int button) {
    movePointer(from);
    run(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QString::number(button)});
    movePointer((from + to) / 2);
    movePointer(to);
    run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QString::number(button)});
}

void Session::dragInOneBurst(QPoint from, QPoint to) {
    movePointer(from);
    const pid_t app = pid_t(appPid());
    const auto stopped = [app] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(app));
        if (!stat.open(QIODevice::ReadOnly)) return false;
        const QByteArray line = stat.readAll();
        const qsizetype name = line.lastIndexOf(')');
        return name > 0 && line.mid(name + 2, 1) == "T";
    };
    if (app <= 0 || ::kill(app, SIGSTOP) != 0 || !waitUntil(stopped))
        ADD_FAILURE() << "the application could not be stopped";
    drag(from, to);
    if (app > 0) ::kill(app, SIGCONT);
}

bool Session::activate(const QString& window) {
    return waitUntil(
        [&] {
            if (activeWindow() == window) return true;
            run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window});
            return waitUntil([&] { return activeWindow() == window; }, 1000);
        },
        10000);
}

void Session::copy(const QString& text) {
    QProcess& xclip = child(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                      QStringLiteral("clipboard")});
    xclip.start();
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    if (!waitUntil([&] { return clipboard() == text; })) ADD_FAILURE() << "xclip did not take the clipboard";
}

QString Session::clipboard() {
    return run(QStringLiteral("xclip"),
               {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

QString Session::openClipboardPicker() {
    const QStringList before = appWindows();
    QString picker;
    keyUntil(QStringLiteral("ctrl+alt+v"), [&] {
        for (const QString& w : appWindows())
            if (!before.contains(w)) picker = w;
        return !picker.isEmpty();
    });
    return picker;
}

bool Session::openRecordingSelector() { return openSelector(QStringLiteral("ctrl+alt+r")); }

bool Session::openCaptureSelector() { return openSelector(QStringLiteral("ctrl+alt+s")); }

bool Session::openSelector(const QString& chord) {
    const QStringList before = appWindows();
    const QSize screen = screenshot().size();
    const auto open = [&] {
        const QString island = window(QStringLiteral("Quillmar island"));
        for (const QString& w : appWindows()) {
            if (before.contains(w) || w == island) continue;
            const QRect g = geometry(w);
            if (g.width() >= screen.width() / 2 && g.height() >= screen.height() / 2) return true;
        }
        return false;
    };
    // Pressed again only after a long wait: a second press while a busy machine still opens the
    // selector is a second request of its own.
    return keyUntil(chord, open, 30000, 10000);
}

bool Session::openCommandBar() {
    const auto bars = [&] {
        return test::searchWindows(m_env, {QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                           titlePattern(kCommandBarWindow)})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // A bar that closes again before it has the keyboard (it closes when it loses it) is opened again.
    for (int tries = 0; tries < 3; ++tries) {
        if (!keyUntil(QStringLiteral("alt+space"), [&] { return !bars().isEmpty(); })) return false;
        bool focused = false;
        waitUntil(
            [&] {
                const QStringList shown = bars();
                focused = !shown.isEmpty() && shown.contains(activeWindow());
                return focused || shown.isEmpty();
            },
            5000);
        if (focused) return true;
    }
    return false;
}

bool Session::chooseInCommandBar(const QString& query, const QString& shown,
                                 const std::function<bool()>& done) {
    for (int tries = 0; tries < 3; ++tries) {
        if (!openCommandBar()) return false;
        type(query, 40);
        const QRect bar = geometry(window(kCommandBarWindow));
        waitUntil([&] { return readScreen(bar).contains(shown, Qt::CaseInsensitive); }, 8000);
        key(QStringLiteral("Return"));
        if (waitUntil(done, 8000)) return true;
        if (!window(kCommandBarWindow).isEmpty()) key(QStringLiteral("Escape"));
        waitForNoWindow(kCommandBarWindow, 3000);
    }
    return false;
}

QString Session::window(const QString& title, Title match) {
    return test::searchWindows(m_env, {QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                       titlePattern(title, match == Title::exactly)})
        .section(QLatin1Char('\n'), 0, 0)
        .trimmed();
}

QStringList Session::appWindows() {
    if (!appRunning()) return {};
    return test::searchWindows(
               m_env, {QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(appPid())})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString Session::waitForAppWindow(const std::function<bool(const QString& window)>& accept, int timeoutMs) {
    QString found;
    waitUntil(
        [&] {
            for (const QString& w : appWindows())
                if (accept(w)) {
                    found = w;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

QString Session::waitForWindow(const QString& title, int timeoutMs, Title match) {
    QString id;
    waitUntil(
        [&] {
            id = window(title, match);
            return !id.isEmpty();
        },
        timeoutMs);
    return id;
}

bool Session::waitForNoWindow(const QString& title, int timeoutMs) {
    return waitUntil([&] { return window(title).isEmpty(); }, timeoutMs);
}

QRect Session::geometry(const QString& window) {
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    auto field = [&](const char* name) {
        const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(info).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

QMargins Session::frameExtents(const QString& window) {
    const QList<int> v = cardinals(property(window, QStringLiteral("_NET_FRAME_EXTENTS")));
    if (v.size() != 4) return {};
    return QMargins(v[0], v[2], v[1], v[3]);  // left, right, top, bottom on the wire
}

bool Session::isAbove(const QString& upper, const QString& lower) {
    // Bottom to top, in hexadecimal after the '#'.
    std::vector<qulonglong> ids;
    for (const QString& id : property(QString(), QStringLiteral("_NET_CLIENT_LIST_STACKING"))
                                 .section(u'#', 1)
                                 .split(u',', Qt::SkipEmptyParts))
        ids.push_back(id.trimmed().toULongLong(nullptr, 16));
    const auto below = std::find(ids.begin(), ids.end(), lower.toULongLong(nullptr, 0));
    const auto above = std::find(ids.begin(), ids.end(), upper.toULongLong(nullptr, 0));
    return below != ids.end() && above != ids.end() && above > below;
}

QString Session::property(const QString& window, const QString& name) {
    const QStringList target =
        window.isEmpty() ? QStringList{QStringLiteral("-root")} : QStringList{QStringLiteral("-id"), window};
    return run(QStringLiteral("xprop"), target + QStringList{name}).trimmed();
}

QRect Session::workArea() {
    const QList<int> v = cardinals(property({}, QStringLiteral("_NET_WORKAREA")));
    if (v.size() < 4) return {};
    return QRect(v[0], v[1], v[2], v[3]);
}

QString Session::activeWindow() {
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed();
}

QProcess& Session::launch(const QString& program, const QStringList& arguments) {
    QProcess& p = child(program, arguments);
    p.start();
    if (!p.waitForStarted(test::scaled(10000))) ADD_FAILURE() << program.toStdString() << " did not start";
    return p;
}

Terminal Session::openTerminal(const QString& title) {
    Terminal terminal;
    terminal.file = m_dir.filePath(QStringLiteral("terminal-%1.txt").arg(++m_programs));
    launch(QStringLiteral("xterm"),
           {QStringLiteral("-T"), title, QStringLiteral("-fa"), QStringLiteral("DejaVu Sans Mono"),
            QStringLiteral("-fs"), QStringLiteral("11"), QStringLiteral("-geometry"),
            QStringLiteral("80x20+120+140"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("exec cat > \"$1\""), QStringLiteral("sh"), terminal.file});
    terminal.window = waitForWindow(title);
    if (terminal.window.isEmpty())
        ADD_FAILURE() << "the terminal " << title.toStdString() << " did not open";
    else if (!activate(terminal.window))
        ADD_FAILURE() << "the terminal " << title.toStdString() << " took no focus";
    return terminal;
}

QProcess* Session::startXfcePanel(int position, int size, const QString& plugin, const QColor& background) {
    const QString folder = homePath(QStringLiteral(".config/xfce4/xfconf/xfce-perchannel-xml"));
    QDir().mkpath(folder);
    QFile config(folder + QStringLiteral("/xfce4-panel.xml"));
    if (!config.open(QIODevice::WriteOnly)) return nullptr;
    // No slide when the bar hides itself: this panel's slide runs on a timer that now and then
    // never moves it, leaving the whole bar on screen beside the thin line of a hidden one.
    config.write(
        QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=%1;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="%2"/>
      <property name="popdown-speed" type="uint" value="0"/>
      %4
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    %3
  </property>
</channel>
)")
            .arg(position)
            .arg(size)
            .arg(plugin, background.isValid()
                             ? QStringLiteral(R"(<property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">
        <value type="double" value="%1"/><value type="double" value="%2"/>
        <value type="double" value="%3"/><value type="double" value="1"/>
      </property>)")
                                   .arg(background.redF())
                                   .arg(background.greenF())
                                   .arg(background.blueF())
                             : QString())
            .toUtf8());
    config.close();
    return &launch(QStringLiteral("xfce4-panel"), {QStringLiteral("--disable-wm-check")});
}

void Session::setXfcePanel(const QString& name, const QString& type, const QString& value) {
    run(QStringLiteral("xfconf-query"),
        {QStringLiteral("-c"), QStringLiteral("xfce4-panel"), QStringLiteral("-p"),
         QStringLiteral("/panels/panel-1/") + name, QStringLiteral("-n"), QStringLiteral("-t"), type,
         QStringLiteral("-s"), value});
}

std::vector<QRect> Session::xfcePanelWindows() {
    std::vector<QRect> out;
    const QString ids =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--class"), QStringLiteral("xfce4-panel")});
    for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts))
        if (const QRect g = geometry(id.trimmed()); !g.isEmpty()) out.push_back(g);
    return out;
}

QString Session::openTkWindow(const QString& title) {
    // In the case's own folder, where no search of the home finds the script.
    const QString script = m_dir.filePath(QStringLiteral("tk-%1.tcl").arg(++m_programs));
    test::writeText(script, QStringLiteral("wm title . [lindex $argv 0]\n"
                                           "wm geometry . 420x260+560+300\n"
                                           "entry .e -width 30\n"
                                           "pack .e\n"
                                           "focus .e\n"));
    launch(QStringLiteral("wish"), {script, title});
    const QString window = waitForWindow(title, 20000);
    if (window.isEmpty())
        ADD_FAILURE() << "the Tk window " << title.toStdString() << " did not open";
    else if (!activate(window))
        ADD_FAILURE() << "the Tk window " << title.toStdString() << " took no focus";
    return window;
}

QProcess& Session::startProgram(const QString& name,
                                const std::vector<std::pair<QString, QString>>& variables) {
    QProcess& p = child(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_also_run_disabled_tests"),
                         QStringLiteral("--gtest_filter=DISABLED_E2EPrograms.") + name});
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const auto& [key, value] : variables) env.insert(key, value);
    p.setProcessEnvironment(env);
    p.start();
    return p;
}

QString Session::openWhiteBackdrop() {
    launch(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("white"), QStringLiteral("-bg"),
                                     QStringLiteral("white"), QStringLiteral("-fg"), QStringLiteral("white"),
                                     QStringLiteral("-geometry"), QStringLiteral("400x120+0+0")});
    return waitForWindow(QStringLiteral("white"));
}

TextField Session::openTextField(const QString& title) {
    TextField field;
    field.file = m_dir.filePath(QStringLiteral("field-%1.txt").arg(++m_programs));
    field.process = &startProgram(
        QStringLiteral("TextField"),
        {{QStringLiteral("E2E_FIELD_TITLE"), title}, {QStringLiteral("E2E_FIELD_FILE"), field.file}});
    field.window = waitForWindow(title, 20000);
    if (field.window.isEmpty() || !waitUntil([&] { return QFile::exists(field.file); }))
        ADD_FAILURE() << "the text field window " << title.toStdString() << " did not open";
    else if (!activate(field.window))
        ADD_FAILURE() << "the text field window " << title.toStdString() << " took no focus";
    return field;
}

QString Session::openFileSource(const QString& title, const QString& file) {
    startProgram(QStringLiteral("FileSource"),
                 {{QStringLiteral("E2E_SOURCE_TITLE"), title}, {QStringLiteral("E2E_SOURCE_FILE"), file}});
    const QString window = waitForWindow(title, 20000);
    if (window.isEmpty())
        ADD_FAILURE() << "the file source window " << title.toStdString() << " did not open";
    return window;
}

QString Session::openDropTarget(const QString& title, const QString& file) {
    startProgram(QStringLiteral("DropTarget"),
                 {{QStringLiteral("E2E_TARGET_TITLE"), title}, {QStringLiteral("E2E_TARGET_FILE"), file}});
    const QString window = waitForWindow(title, 20000);
    if (window.isEmpty())
        ADD_FAILURE() << "the drop target window " << title.toStdString() << " did not open";
    return window;
}

QImage Session::screenshot() {
    QImage screen = grabScreen(m_display);
    if (screen.isNull()) ADD_FAILURE() << "could not read the screen of " << m_display.toStdString();
    return screen;
}

std::vector<QImage> Session::glimpses(const std::function<bool(const QString& window)>& accept,
                                      int timeoutMs) {
    std::vector<QImage> shots;
    const QString window = waitForAppWindow(accept, timeoutMs);
    if (window.isEmpty()) return shots;
    const QRect area = geometry(window);
    waitUntil(
        [&] {
            const QImage shot = screenshot().copy(area);
            if (shots.empty() || pixels::differ(shot, shots.back(), shot.rect(), 0)) shots.push_back(shot);
            return !appWindows().contains(window);
        },
        timeoutMs);
    return shots;
}

QString Session::readGlimpses(const std::function<bool(const QString& window)>& accept, int timeoutMs,
                              QImage* last) {
    const std::vector<QImage> shots = glimpses(accept, timeoutMs);
    if (last) *last = shots.empty() ? QImage() : shots.back();
    QString said;
    for (QImage shot : shots) {
        shot.invertPixels();
        said += read(shot, shot.rect()) + QStringLiteral(" | ");
    }
    return said;
}

QString Session::ocr(const QImage& screen, const QRect& area, const QStringList& options,
                     const std::function<bool(const QString&)>& enough) {
    return Ocr::read(screen, area, kOcrScale, options, enough);
}

QString Session::readScreen(const QRect& area) { return read(screenshot(), area); }

QString Session::read(const QImage& screen, const QRect& area) {
    return ocr(screen, area, {}, {}).simplified();
}

bool Session::shows(const QImage& screen, const QRect& area, const QString& text) {
    auto found = [&](const QString& out) { return out.simplified().contains(text); };
    return found(ocr(screen, area, {}, found));
}

QPoint Session::findWord(const QRect& area, const QString& word) {
    QPoint at;
    auto found = [&](const QString& tsv) { return !(at = Ocr::find(tsv, area, kOcrScale, word)).isNull(); };
    QImage shot = screenshot();
    ocr(shot, area, {QStringLiteral("tsv")}, found);
    if (at.isNull()) {
        // Light words on a dark control (a prominent button) read once the picture is inverted.
        shot.invertPixels();
        ocr(shot, area, {QStringLiteral("tsv")}, found);
    }
    return at;
}

QPoint Session::waitForWord(const QRect& area, const QString& word, int timeoutMs) {
    QPoint at;
    waitUntil([&] { return !(at = findWord(area, word)).isNull(); }, timeoutMs);
    return at;
}

bool Session::waitUntilStill(const QRect& area, int timeoutMs) {
    QImage last = screenshot().copy(area);
    return waitUntil(
        [&] {
            const QImage now = screenshot().copy(area);
            return std::exchange(last, now) == now;
        },
        timeoutMs);
}

bool Session::waitForText(const QRect& area, const QString& text, int timeoutMs) {
    QImage shot;
    const bool found = waitUntil(
        [&] {
            shot = screenshot();
            return shows(shot, area, text);
        },
        timeoutMs);
    if (!found)
        ADD_FAILURE() << "never read \"" << text.toStdString()
                      << "\"; last read: " << read(shot, area).toStdString();
    return found;
}

void Session::keep(const QImage& image, const QString& name) { keepPicture(image, name); }

NotificationRecorder& Session::notifications() {
    if (!m_notifications) {
        ADD_FAILURE() << "the session was started without recordNotifications";
        m_notifications = std::make_unique<NotificationRecorder>(QString());
    }
    return *m_notifications;
}

bool Session::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return test::waitUntil(condition, timeoutMs);
}

bool Session::staysTrue(const std::function<bool()>& condition, int ms) {
    return !test::waitUntil([&] { return !condition(); }, ms);
}

namespace pixels {

int count(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& match) {
    const QRect r = area.intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (match(line[x])) ++n;
    }
    return n;
}

int blackOutside(const QImage& image, const QRect& area, const QRect& shape) {
    return count(image, area, [](QRgb c) { return (c & 0xffffff) == 0; }) -
           count(image, area.intersected(shape), [](QRgb c) { return (c & 0xffffff) == 0; });
}

bool differ(const QImage& a, const QImage& b, const QRect& area, double fraction) {
    if (a.size() != b.size()) return true;
    const QRect r = area.intersected(a.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if ((la[x] & 0xffffff) != (lb[x] & 0xffffff)) ++n;
    }
    return n > fraction * r.width() * r.height();
}

}  // namespace pixels

}  // namespace quillmar::e2e
