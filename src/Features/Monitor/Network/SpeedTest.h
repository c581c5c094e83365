#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace quillmar {

class DefaultsStore;

/// One finished speed test.
struct SpeedTestResult {
    QUuid id;
    QDateTime date;
    double download = 0;                   ///< bits per second
    double upload = 0;                     ///< bits per second
    std::optional<double> responsiveness;  ///< round trips per minute
    std::optional<double> idleLatency;     ///< milliseconds
    std::optional<QString> server;
    std::optional<QString> interface;
    bool operator==(const SpeedTestResult&) const = default;
};

/// Parsing and formatting around the network-quality tool.
namespace NetworkQualityParser {

/// One live reading of a running test.
struct Progress {
    double download = 0;  ///< bits per second
    double upload = 0;
    std::optional<double> responsiveness;  ///< RPM, only when above 0
    bool operator==(const Progress&) const = default;
};

/// A bit rate for display: "1.23 Gbps", "245 Mbps", "38.5 Mbps", "900 Kbps".
QString format(double bitsPerSecond);
/// Terminal output without control sequences, split into its non-empty lines.
QStringList lines(const QString& text);
/// The live reading in one progress line, if it is one.
std::optional<Progress> progress(const QString& line);
/// The result in the program's JSON summary, dated `date`.
std::optional<SpeedTestResult> result(const QByteArray& json, const QDateTime& date);

}  // namespace NetworkQualityParser

/// The speed-test controller: its phase, the live reading of a running test and
/// the stored history of results (newest first). Main thread only.
class SpeedTest : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { idle, running, failed };
        Kind kind = Kind::idle;
        QString message;  ///< the failure text
        bool operator==(const Phase&) const = default;
        static Phase idle() { return {}; }
        static Phase running() { return {Kind::running, {}}; }
        static Phase failed(const QString& message) { return {Kind::failed, message}; }
    };

    /// Why a run gave no result.
    struct Failure {
        enum class Kind { failed, unavailable, noConnection };
        Kind kind = Kind::failed;
        QString message;  ///< for `failed`
        bool operator==(const Failure&) const = default;
    };
    using Outcome = std::variant<SpeedTestResult, Failure>;

    /// One run: it reports progress and then its outcome, both on the main thread.
    /// It returns a function that cancels the run and returns once the run will
    /// report nothing more.
    using Runner = std::function<std::function<void()>(std::function<void(NetworkQualityParser::Progress)>,
                                                       std::function<void(Outcome)>)>;

    static inline const QString historyKey = QStringLiteral("monitor.speedTest.history");
    static constexpr int kHistoryLimit = 20;

    /// Loads the history from `defaults` (none: the standard store, looked up at
    /// each use); `runner` empty means the measuring program of the monitor's
    /// preferences.
    explicit SpeedTest(DefaultsStore* defaults, Runner runner = {}, QObject* parent = nullptr);
    ~SpeedTest() override;

    const Phase& phase() const { return m_phase; }
    const std::optional<NetworkQualityParser::Progress>& live() const { return m_live; }
    const std::optional<QDateTime>& startedAt() const { return m_startedAt; }
    const std::vector<SpeedTestResult>& history() const { return m_history; }
    /// Replaces the history without storing it.
    void setHistory(std::vector<SpeedTestResult> history);

    /// Why no test can run now (the measuring program is missing), or empty.
    QString unavailable() const { return m_availability ? m_availability() : QString(); }
    /// The server that tests talk to, for texts; empty when unknown.
    QString serverName() const { return m_serverName ? m_serverName() : QString(); }
    /// Replaces the two questions above (tests, other configurations).
    void setDescription(std::function<QString()> availability, std::function<QString()> serverName) {
        m_availability = std::move(availability);
        m_serverName = std::move(serverName);
    }

    void start();
    void cancel();
    void clearHistory();

    /// The failure texts shown to the user.
    static QString failureText(const Failure& failure);
    /// Runs of the measuring program and server that `tool` and `server` give
    /// at each start.
    static Runner systemRunner(std::function<QString()> tool, std::function<QString()> server);
    /// Why a test cannot run at all (the measuring program is missing), or empty.
    static QString unavailableReason(const QString& tool);

    /// The stored form of a history, and back (absent when it does not decode).
    static QByteArray encode(const std::vector<SpeedTestResult>& history);
    static std::optional<std::vector<SpeedTestResult>> decode(const QByteArray& data);

Q_SIGNALS:
    /// Phase, live reading, start time or history changed.
    void changed();

private:
    void finish(const Outcome& outcome, int generation);
    DefaultsStore& defaults() const;

    DefaultsStore* m_defaults;
    Runner m_runner;
    Phase m_phase;
    std::optional<NetworkQualityParser::Progress> m_live;
    std::optional<QDateTime> m_startedAt;
    std::vector<SpeedTestResult> m_history;
    std::function<void()> m_cancelRun;
    std::function<QString()> m_availability;
    std::function<QString()> m_serverName;
    int m_generation = 0;
};

}  // namespace quillmar
