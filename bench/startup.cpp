// Starts the built application on the simulated machine and reports how soon
// its menu-bar item is ready, how much memory it holds after two idle seconds,
// and how much processor time and how many wake-ups ten idle seconds cost.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>
#include <cstdio>

namespace {

QString procField(qint64 pid, const char* file, const QString& key) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + ':')) return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    return {};
}

/// User plus system time of the process, in clock ticks.
long long cpuTicks(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();  // utime, stime
}

long long wakeups(qint64 pid) {
    return procField(pid, "status", QStringLiteral("voluntary_ctxt_switches")).toLongLong() +
           procField(pid, "status", QStringLiteral("nonvoluntary_ctxt_switches")).toLongLong();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString binary = qEnvironmentVariable("QUILLMAR_BINARY");
    if (binary.isEmpty()) binary = QCoreApplication::applicationDirPath() + QStringLiteral("/../quillmar");
    if (!QFile::exists(binary)) {
        std::fprintf(stderr, "startup: no application at %s\n", qPrintable(binary));
        return 1;
    }

    // A private home and temporary folder: no stored preferences, no running instance to hand over to.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUILLMAR_REPORT_READY"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("TMPDIR"), home.path());

    QProcess child;
    child.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    child.start(binary, {QStringLiteral("--simulated")});
    if (!child.waitForStarted(5000)) {
        std::fprintf(stderr, "startup: could not start %s\n", qPrintable(binary));
        return 1;
    }
    QByteArray err;
    double readyMs = -1;
    while (clock.elapsed() < 10000) {
        child.waitForReadyRead(50);
        err += child.readAllStandardError();
        if (err.contains("quillmar: ready")) {
            readyMs = clock.nsecsElapsed() / 1e6;
            break;
        }
        if (child.state() == QProcess::NotRunning) break;
    }
    if (readyMs < 0) {
        std::fprintf(stderr, "startup: the application never reported ready\n%s\n", err.constData());
        child.kill();
        child.waitForFinished();
        return 1;
    }
    const qint64 pid = child.processId();
    QThread::msleep(2000);
    const QString rss = procField(pid, "status", QStringLiteral("VmRSS"));
    const long long ticks0 = cpuTicks(pid);
    const long long wake0 = wakeups(pid);
    QThread::msleep(10000);
    const long long ticks1 = cpuTicks(pid);
    const long long wake1 = wakeups(pid);
    const double tick = double(sysconf(_SC_CLK_TCK));

    std::printf("ready after           %8.1f ms   (goal: under 300 ms)\n", readyMs);
    std::printf("resident after 2 s    %11s   (goal: under 80 MB)\n", qPrintable(rss));
    std::printf("cpu over 10 idle s    %8.3f s\n", (ticks1 - ticks0) / tick);
    std::printf(
        "wake-ups over 10 s    %8lld     (context switches; goal: no timer firing while nothing is "
        "claimed)\n",
        wake1 - wake0);

    child.terminate();
    if (!child.waitForFinished(3000)) child.kill();
    return 0;
}
