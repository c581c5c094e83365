#include "support/PrivateX.h"

#include "support/QuillmarTest.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>

namespace quillmar::test {
namespace {

QStringList arguments(const QString& size) {
    // -displayfd: the server chooses the number and writes it when it accepts connections.
    return {QStringLiteral("-displayfd"),
            QStringLiteral("1"),
            QStringLiteral("-screen"),
            QStringLiteral("0"),
            size,
            QStringLiteral("-nolisten"),
            QStringLiteral("tcp")};
}

}  // namespace

QString startPrivateX(QProcess& xvfb, const QString& size) {
    xvfb.start(QStringLiteral("Xvfb"), arguments(size));
    QByteArray number;
    waitUntil(
        [&] {
            xvfb.waitForReadyRead(50);
            number += xvfb.readAllStandardOutput();
            return number.contains('\n') || xvfb.state() == QProcess::NotRunning;
        },
        15000);
    number = number.trimmed();
    if (number.isEmpty() || xvfb.state() != QProcess::Running) {
        xvfb.kill();
        xvfb.waitForFinished();
        return {};
    }
    return QLatin1Char(':') + QString::fromLatin1(number);
}

QString startDetachedPrivateX(const QString& folder, qint64* pid, const QString& size) {
    const QString path = folder + QStringLiteral("/xvfb-display");
    QProcess xvfb;
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments(arguments(size));
    xvfb.setStandardOutputFile(path);
    if (!xvfb.startDetached(pid) || *pid <= 0) return {};
    QByteArray number;
    waitUntil(
        [&] {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) number = file.readAll();
            return number.contains('\n') || ::kill(pid_t(*pid), 0) != 0;
        },
        15000);
    number = number.trimmed();
    if (number.isEmpty() || ::kill(pid_t(*pid), 0) != 0) {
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
                const QByteArray& input) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tool, args);
    if (!p.waitForStarted(10000)) return {};
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    // This process keeps serving its windows and clipboard meanwhile: the tool
    // may be reading from them.
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString windowNamed(const QProcessEnvironment& env, const QString& title) {
    return runTool(env, QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--name"), title})
        .section(QLatin1Char('\n'), 0, 0)
        .trimmed();
}

bool startWindowManager(QProcess& wm, const QProcessEnvironment& env, const QString& folder) {
    const QString config = openboxConfigWithoutKeys(folder);
    if (config.isEmpty()) return false;
    wm.setProcessEnvironment(env);
    wm.start(QStringLiteral("openbox"),
             {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config});
    if (!wm.waitForStarted(5000)) return false;
    return waitUntil(
        [&] {
            QProcess xprop;
            xprop.setProcessEnvironment(env);
            xprop.start(QStringLiteral("xprop"),
                        {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            xprop.waitForFinished(5000);
            return wm.state() == QProcess::Running && xprop.readAllStandardOutput().contains("window id");
        },
        15000);
}

QString startPrivateBus(QProcess& daemon) {
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(5000)) return {};
    if (!waitUntil([&] { return daemon.canReadLine(); }, 5000)) return {};
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

}  // namespace quillmar::test
