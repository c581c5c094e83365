// The speed test's measuring program of this optimised build, run as the application
// runs it, against a local server that counts the payload crossing each way, beside
// curl moving the same payload through the same server, in one run. The rates are the
// ones the application shows (its summary's throughputs). Loopback rates depend on the
// machine's load, printed before and after.
#include "support/SpeedTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstdio>
#include <optional>
#include <tuple>

namespace {

constexpr int kRounds = 3;
constexpr qint64 kCurlBytes = 400'000'000;

using quillmar::test::SpeedTestServer;
using quillmar::test::SpeedTestServerThread;

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : QString();
}

/// One run of the measuring program with the application's arguments: download and
/// upload in bits per second, nothing when it failed.
std::optional<std::pair<double, double>> runApp(const QString& tool, const QString& server,
                                                const QString& summary) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMAR_SPEEDTEST_SERVER"), server);
    p.setProcessEnvironment(env);
    p.start(tool, {QStringLiteral("-M"), QStringLiteral("25"), QStringLiteral("-c") + summary});
    if (!p.waitForFinished(120'000) || p.exitCode() != 0) {
        p.kill();
        std::fprintf(stderr, "speed test failed: %s\n", p.readAll().constData());
        return std::nullopt;
    }
    QFile f(summary);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(f.readAll()).object();
    f.remove();
    return std::pair{json.value(QStringLiteral("dl_throughput")).toDouble(),
                     json.value(QStringLiteral("ul_throughput")).toDouble()};
}

/// curl's own average rate of one transfer, in bits per second.
double curl(const QStringList& arguments) {
    QProcess p;
    p.start(
        QStringLiteral("curl"),
        QStringList{QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null")} + arguments);
    if (!p.waitForFinished(120'000) || p.exitCode() != 0) {
        p.kill();
        std::fprintf(stderr, "curl failed: %s\n", p.readAllStandardError().constData());
        return 0;
    }
    return p.readAllStandardOutput().trimmed().toDouble() * 8;
}

double mbps(double bitsPerSecond) { return bitsPerSecond / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // scripts/bench hands every benchmark its filter: run only when it takes this one.
    for (const QString& argument : QCoreApplication::arguments())
        if (argument.startsWith(QStringLiteral("--benchmark_filter=")) &&
            !QRegularExpression(argument.section(u'=', 1)).match(QStringLiteral("speed_test")).hasMatch())
            return 0;
    const QString tool =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../quillmar-networkquality"));
    if (!QFile::exists(tool)) {
        std::fprintf(stderr, "no measuring program at %s\n", qPrintable(tool));
        return 1;
    }
    QTemporaryFile body;
    if (!body.open()) return 1;
    const QByteArray block(1 << 20, '\0');
    for (qint64 written = 0; written < kCurlBytes; written += block.size()) body.write(block);
    body.flush();

    std::printf("load average before: %s\n", qPrintable(loadAverage()));
    std::printf("%-6s %-28s %12s %12s\n", "round", "measured by", "down Mbps", "up Mbps");
    for (int round = 1; round <= kRounds; ++round) {
        double shownDown = 0, shownUp = 0, serverDown = 0, serverUp = 0;
        {
            SpeedTestServerThread server;
            const QString url = server.read<QString>([](const SpeedTestServer& x) { return x.url(); });
            if (const auto r = runApp(tool, url, body.fileName() + QStringLiteral(".json")))
                std::tie(shownDown, shownUp) = *r;
            serverDown = server.read<double>([](const SpeedTestServer& x) { return x.sent().rate(); });
            serverUp = server.read<double>([](const SpeedTestServer& x) { return x.received().rate(); });
        }
        double curlDown = 0, curlUp = 0;
        {
            SpeedTestServerThread server;
            const QString url = server.read<QString>([](const SpeedTestServer& x) { return x.url(); });
            curlDown = curl({QStringLiteral("-w"), QStringLiteral("%{speed_download}"),
                             url + QStringLiteral("/__down?bytes=%1").arg(kCurlBytes)});
            curlUp = curl({QStringLiteral("-w"), QStringLiteral("%{speed_upload}"), QStringLiteral("-H"),
                           QStringLiteral("Expect:"), QStringLiteral("--data-binary"), u'@' + body.fileName(),
                           url + QStringLiteral("/__up")});
        }
        std::printf("%-6d %-28s %12.0f %12.0f\n", round, "speed test (as shown)", mbps(shownDown),
                    mbps(shownUp));
        std::printf("%-6d %-28s %12.0f %12.0f\n", round, "server's counts, same run", mbps(serverDown),
                    mbps(serverUp));
        std::printf("%-6d %-28s %12.0f %12.0f\n", round, "curl, one stream", mbps(curlDown), mbps(curlUp));
        std::fflush(stdout);
    }
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
