// Measures download and upload throughput and responsiveness against one HTTP
// server, for the monitor's speed test.
//
//   quillmar-networkquality -M <seconds> -c<summary.json>
//
// The server comes from QUILLMAR_SPEEDTEST_SERVER (an http or https URL). It
// answers GET <server>/__down?bytes=N with N bytes and accepts POST <server>/__up.
// While it runs, one progress line per half second goes to standard output:
//   Downlink: 245.123 Mbps, 1234 RPM - Uplink: 38.500 Mbps, 987 RPM
// At the end the summary is written as JSON with "dl_throughput", "ul_throughput"
// (bits per second), "responsiveness" (round trips per minute under load),
// "base_rtt" (idle round trip, milliseconds), "test_endpoint" and "interface_name".
// A server that cannot be reached ends it with "Error: could not reach …" and status 1.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kStreams = 4;
constexpr qint64 kDownloadChunk = 25'000'000;
constexpr qint64 kUploadChunk = 4'000'000;
// What Qt may hold of one download ahead of the count. Unbounded, a busy event loop
// lets Qt's network thread pull tens of megabytes the count never sees before the
// phase ends; bounded, the rest waits in the connection, and the server has not
// sent it.
constexpr qint64 kReadBuffer = 4 * 1024 * 1024;
constexpr qint64 kEnoughBytes = 100'000'000;
constexpr double kMinPhaseSeconds = 3.0;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class Probe : public QObject {
public:
    Probe(QUrl server, double limitSeconds, QString summaryPath)
        : m_server(std::move(server)), m_limit(limitSeconds), m_summary(std::move(summaryPath)) {
        m_nam.setTransferTimeout(10'000);
    }

    void start() { idleLatency(0); }

private:
    enum class Phase { idle, download, upload, done };

    QUrl endpoint(const QString& path, std::optional<qint64> bytes = std::nullopt) const {
        QUrl url = m_server;
        QString base = url.path();
        while (base.endsWith(u'/')) base.chop(1);
        url.setPath(base + path);
        if (bytes) url.setQuery(QStringLiteral("bytes=%1").arg(*bytes));
        return url;
    }

    void fail(const QString& why) {
        std::printf("Error: could not reach %s: %s\n", qPrintable(m_server.toString()), qPrintable(why));
        std::fflush(stdout);
        QCoreApplication::exit(1);
    }

    // Round trips of tiny requests before any load: the idle latency.
    void idleLatency(int round) {
        if (round == 5) {
            m_baseRtt = *std::min_element(m_idle.begin(), m_idle.end());
            startPhase(Phase::download);
            return;
        }
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        QNetworkReply* reply = m_nam.get(QNetworkRequest(endpoint(QStringLiteral("/__down"), 0)));
        connect(reply, &QNetworkReply::finished, this, [this, reply, timer, round] {
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError) return fail(reply->errorString());
            m_idle.push_back(double(timer->nsecsElapsed()) / 1e6);
            idleLatency(round + 1);
        });
    }

    void startPhase(Phase phase) {
        m_phase = phase;
        m_phaseBytes = 0;
        m_phaseClock.start();
        for (int i = 0; i < kStreams; ++i) launch();
        if (!m_ticker.isActive()) {
            connect(&m_ticker, &QTimer::timeout, this, [this] { tick(); });
            m_ticker.start(500);
        }
    }

    void launch() {
        QNetworkReply* reply = nullptr;
        const Phase phase = m_phase;
        if (phase == Phase::download) {
            reply = m_nam.get(QNetworkRequest(endpoint(QStringLiteral("/__down"), kDownloadChunk)));
            reply->setReadBufferSize(kReadBuffer);
            connect(reply, &QNetworkReply::readyRead, this, [this, reply, phase] {
                const qint64 n = drain(reply);
                if (m_phase == phase) m_phaseBytes += n;
            });
        } else if (phase == Phase::upload) {
            QNetworkRequest request(endpoint(QStringLiteral("/__up")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
            reply = m_nam.post(request, m_uploadBody);
            // A finished or aborted upload reports 0 sent: only growth counts.
            auto sent = std::make_shared<qint64>(0);
            connect(reply, &QNetworkReply::uploadProgress, this, [this, sent, phase](qint64 done, qint64) {
                if (done <= *sent) return;
                if (m_phase == phase) m_phaseBytes += done - *sent;
                *sent = done;
            });
        } else {
            return;
        }
        m_running.push_back(reply);
        connect(reply, &QNetworkReply::finished, this, [this, reply, phase] {
            reply->deleteLater();
            if (phase == Phase::download && m_phase == phase) m_phaseBytes += drain(reply);
            m_running.erase(std::remove(m_running.begin(), m_running.end(), reply), m_running.end());
            // A stream of a phase that has ended (aborted at the switch) is not replaced.
            if (m_phase != phase) return;
            if (reply->error() != QNetworkReply::NoError &&
                reply->error() != QNetworkReply::OperationCanceledError && m_phaseBytes == 0)
                return fail(reply->errorString());
            launch();
        });
    }

    // The payload a download has received and not yet handed over, read in large
    // pieces into one reused buffer: only its size matters.
    qint64 drain(QNetworkReply* reply) {
        qint64 total = 0;
        for (qint64 n; (n = reply->read(m_scratch.data(), m_scratch.size())) > 0;) total += n;
        return total;
    }

    // One latency probe under load; its round trips give the responsiveness.
    void probeUnderLoad() {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        QNetworkReply* reply = m_nam.get(QNetworkRequest(endpoint(QStringLiteral("/__down"), 0)));
        connect(reply, &QNetworkReply::finished, this, [this, reply, timer] {
            reply->deleteLater();
            if (reply->error() == QNetworkReply::NoError)
                m_loaded.push_back(double(timer->nsecsElapsed()) / 1e6);
        });
    }

    double rate() const {
        const double seconds = double(m_phaseClock.nsecsElapsed()) / 1e9;
        return seconds > 0 ? double(m_phaseBytes) * 8 / seconds : 0;
    }

    double rpm() const {
        const double ms = median(m_loaded);
        return ms > 0 ? 60'000.0 / ms : 0;
    }

    void tick() {
        const double seconds = double(m_phaseClock.nsecsElapsed()) / 1e9;
        const double phaseLimit = std::max(kMinPhaseSeconds, m_limit * 0.45);
        const bool enough = seconds >= kMinPhaseSeconds && m_phaseBytes >= kEnoughBytes;
        const bool ending = enough || seconds >= phaseLimit;
        // What the downloads received before the end counts, read or not; the abort
        // below would discard it.
        if (ending && m_phase == Phase::download)
            for (QNetworkReply* reply : m_running) m_phaseBytes += drain(reply);
        if (m_phase == Phase::download) m_download = rate();
        if (m_phase == Phase::upload) m_upload = rate();
        std::printf("Downlink: %.3f Mbps, %.0f RPM - Uplink: %.3f Mbps, %.0f RPM\n", m_download / 1e6,
                    m_phase == Phase::download ? rpm() : 0.0, m_upload / 1e6,
                    m_phase == Phase::upload ? rpm() : 0.0);
        std::fflush(stdout);
        probeUnderLoad();
        if (!ending) return;
        const Phase ended = m_phase;
        m_phase = Phase::idle;  // nothing of the ended phase counts or starts again
        for (QNetworkReply* reply : std::vector<QNetworkReply*>(m_running)) reply->abort();
        if (ended == Phase::download) {
            m_uploadBody = QByteArray(kUploadChunk, 'q');
            startPhase(Phase::upload);
        } else {
            finish();
        }
    }

    void finish() {
        m_phase = Phase::done;
        m_ticker.stop();
        QJsonObject summary{{QStringLiteral("dl_throughput"), m_download},
                            {QStringLiteral("ul_throughput"), m_upload},
                            {QStringLiteral("responsiveness"), rpm()},
                            {QStringLiteral("base_rtt"), m_baseRtt},
                            {QStringLiteral("test_endpoint"), m_server.host()},
                            {QStringLiteral("interface_name"), QString()}};
        QFile file(m_summary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(QJsonDocument(summary).toJson(QJsonDocument::Compact)) < 0) {
            std::printf("Couldn't write the summary\n");
            QCoreApplication::exit(2);
            return;
        }
        file.close();
        QCoreApplication::exit(0);
    }

    QUrl m_server;
    double m_limit;
    QString m_summary;
    QNetworkAccessManager m_nam;
    QTimer m_ticker;
    Phase m_phase = Phase::idle;
    QElapsedTimer m_phaseClock;
    qint64 m_phaseBytes = 0;
    std::vector<QNetworkReply*> m_running;
    QByteArray m_scratch = QByteArray(1 << 20, Qt::Uninitialized);
    QByteArray m_uploadBody;
    std::vector<double> m_idle, m_loaded;
    double m_baseRtt = 0, m_download = 0, m_upload = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double limit = 25;
    QString summary;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-M") && i + 1 < args.size())
            limit = std::clamp(args[++i].toDouble(), 2.0, 120.0);
        else if (args[i].startsWith(QLatin1String("-c")))
            summary = args[i].mid(2);
    }
    const QUrl server(qEnvironmentVariable("QUILLMAR_SPEEDTEST_SERVER"));
    if (summary.isEmpty() || !server.isValid() ||
        (server.scheme() != QLatin1String("http") && server.scheme() != QLatin1String("https"))) {
        std::fprintf(stderr,
                     "usage: QUILLMAR_SPEEDTEST_SERVER=<http(s) URL> %s -M <seconds> -c<summary.json>\n",
                     argv[0]);
        return 64;
    }
    Probe probe(server, limit, summary);
    QTimer::singleShot(0, &probe, [&probe] { probe.start(); });
    // A hard stop well past the limit, should the server stall every transfer.
    QTimer::singleShot(int((limit + 15) * 1000), &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}
