#include "support/PrivateX.h"

#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>

namespace quillmar::test {
namespace {

QStringList arguments(const QString& size) {
    // -displayfd: the server chooses the number and writes it when it accepts connections.
    // -noreset: a server resets when its last client leaves and turns away whoever connects
    // meanwhile, such as a window manager started just after a tool that asked whether one runs.
    return {QStringLiteral("-displayfd"),
            QStringLiteral("1"),
            QStringLiteral("-screen"),
            QStringLiteral("0"),
            size,
            QStringLiteral("-nolisten"),
            QStringLiteral("tcp"),
            QStringLiteral("-noreset")};
}

/// Starts an X server that was told to write its display number to standard output.
QString startServer(QProcess& server, const QString& program, const QStringList& args) {
    server.start(program, args);
    QByteArray number;
    waitUntil(
        [&] {
            server.waitForReadyRead(50);
            number += server.readAllStandardOutput();
            return number.contains('\n') || server.state() == QProcess::NotRunning;
        },
        15000);
    number = number.trimmed();
    if (number.isEmpty() || server.state() != QProcess::Running) {
        server.kill();
        server.waitForFinished();
        return {};
    }
    return QLatin1Char(':') + QString::fromLatin1(number);
}

}  // namespace

QString startPrivateX(QProcess& xvfb, const QString& size) {
    return startServer(xvfb, QStringLiteral("Xvfb"), arguments(size));
}

PrivateDisplay::PrivateDisplay(const QString& size) : m_previous(qgetenv("DISPLAY")) {
    m_name = startPrivateX(m_server, size);
    if (!m_name.isEmpty()) qputenv("DISPLAY", m_name.toUtf8());
}

PrivateDisplay::~PrivateDisplay() {
    if (m_name.isEmpty()) return;
    if (m_previous.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", m_previous);
    m_server.terminate();
    if (!m_server.waitForFinished(test::scaled(3000))) m_server.kill(), m_server.waitForFinished();
}

bool PrivateDisplay::run(const QString& tool, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(displayEnvironment(m_name));
    p.start(tool, args);
    return p.waitForFinished(test::scaled(5000)) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
}

QString dummyXorgProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("Xorg"), {QStringLiteral("/usr/lib/xorg")});
}

QString startDummyXorg(QProcess& xorg, const QString& folder) {
    const QString program = dummyXorgProgram();
    if (program.isEmpty()) return {};
    // Room for both outputs side by side; the driver offers sixteen outputs, the first connected.
    const QString config = folder + QStringLiteral("/xorg-dummy.conf");
    writeText(config, QStringLiteral(R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
)"));
    // An empty folder of extra configuration, so that none of the system's is read.
    const QString extra = folder + QStringLiteral("/xorg.conf.d");
    QDir().mkpath(extra);
    return startServer(xorg, program,
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-config"), config,
                        QStringLiteral("-configdir"), extra, QStringLiteral("-logfile"),
                        folder + QStringLiteral("/xorg.log"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-novtswitch"),
                        QStringLiteral("-sharevts"), QStringLiteral("-keeptty")});
}

QString startDetachedPrivateX(const QString& folder, qint64* pid, const QString& size) {
    const QString path = folder + QStringLiteral("/xvfb-display");
    QProcess xvfb;
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments(arguments(size));
    xvfb.setStandardOutputFile(path);
    // Not this process's error output: a server left running would hold it open.
    xvfb.setStandardErrorFile(folder + QStringLiteral("/xvfb.log"));
    if (!xvfb.startDetached(pid) || *pid <= 0) return {};
    QByteArray number;
    waitUntil(
        [&] {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) number = file.readAll();
            return number.contains('\n') || processEnded(*pid);
        },
        15000);
    number = number.trimmed();
    if (number.isEmpty() || processEnded(*pid)) {
        ::kill(pid_t(*pid), SIGKILL);
        return {};
    }
    return QLatin1Char(':') + QString::fromLatin1(number);
}

QString openboxConfigWithoutKeys(const QString& folder) {
    QFile rc(QStringLiteral("/etc/xdg/openbox/rc.xml"));
    if (!rc.open(QIODevice::ReadOnly)) return {};
    QString xml = QString::fromUtf8(rc.readAll());
    xml.replace(QRegularExpression(QStringLiteral("<keyboard>.*</keyboard>"),
                                   QRegularExpression::DotMatchesEverythingOption),
                QStringLiteral("<keyboard><chainQuitKey>C-g</chainQuitKey></keyboard>"));
    QFile config(folder + QStringLiteral("/openbox-rc.xml"));
    if (!config.open(QIODevice::WriteOnly)) return {};
    config.write(xml.toUtf8());
    return config.fileName();
}

QProcessEnvironment displayEnvironment(const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

QString missingTool(const QStringList& tools) {
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty()) return tool;
    return {};
}

QString runTool(const QProcessEnvironment& env, const QString& tool, const QStringList& args,
                const QByteArray& input, QByteArray* errors) {
    // Asked about no window, xwininfo waits for a click on one.
    const qsizetype id = args.indexOf(QStringLiteral("-id"));
    if (id >= 0 && (id + 1 >= args.size() || args[id + 1].isEmpty())) return {};
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tool, args);
    if (!p.waitForStarted(test::scaled(10000))) return {};
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    // This process keeps serving its windows and clipboard meanwhile: the tool
    // may be reading from them.
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000);
    if (errors) *errors = p.readAllStandardError();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString searchWindows(const QProcessEnvironment& env, const QStringList& criteria) {
    QString found;
    for (int walk = 0; walk < 5; ++walk) {
        QByteArray errors;
        found = runTool(env, QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + criteria, {},
                        &errors);
        if (!errors.contains("X Error")) break;
    }
    return found;
}

QString windowNamed(const QProcessEnvironment& env, const QString& title) {
    return searchWindows(env, {QStringLiteral("--name"), title}).section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool startWindowManager(QProcess& wm, const QProcessEnvironment& env, const QString& folder, bool stockKeys) {
    const QString config =
        stockKeys ? QStringLiteral("/etc/xdg/openbox/rc.xml") : openboxConfigWithoutKeys(folder);
    if (stockKeys && !QFile::exists(config)) return false;
    if (config.isEmpty()) return false;
    wm.setProcessEnvironment(env);
    // On a heavily loaded machine the first start can take long or end early (it lost
    // the race for a fresh server): it gets one more try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        wm.start(QStringLiteral("openbox"),
                 {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config});
        if (!wm.waitForStarted(test::scaled(5000))) return false;
        const bool managing = waitUntil(
            [&] {
                QProcess xprop;
                xprop.setProcessEnvironment(env);
                xprop.start(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                xprop.waitForFinished(test::scaled(5000));
                return wm.state() != QProcess::Running || xprop.readAllStandardOutput().contains("window id");
            },
            30000);
        if (managing && wm.state() == QProcess::Running) return true;
        wm.kill();
        wm.waitForFinished(test::scaled(3000));
    }
    return false;
}

QString startPrivateBus(QProcess& daemon, const QString& bareConfigFolder) {
    QStringList args{QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")};
    if (!bareConfigFolder.isEmpty()) {
        // The session bus's own rules without its service folders.
        const QString config = bareConfigFolder + QStringLiteral("/session-bus.conf");
        writeText(
            config,
            QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)"));
        args = {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")};
    }
    daemon.start(QStringLiteral("dbus-daemon"), args);
    if (!daemon.waitForStarted(test::scaled(5000))) return {};
    if (!waitUntil([&] { return daemon.canReadLine(); }, 5000)) return {};
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

bool passesAsX11Child(const char* childVariable, const QString& filter, QByteArray& output) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    const bool ended = child.waitForFinished(scaled(60000));
    output = child.readAll();
    return ended && child.exitCode() == 0 && output.contains("[  PASSED  ] 1 test");
}

}  // namespace quillmar::test
