#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <variant>

class QProcess;

namespace quillmar {

/// Runs one long child process and streams its combined output, in chunks that end at line
/// boundaries, until it ends, is cancelled or stays silent too long. The child runs in a
/// process group of its own: cancelling or timing out ends the whole group (SIGTERM, then
/// SIGKILL after two seconds), so helpers it started do not outlive it. Callbacks run on the
/// thread that owns the object (the main thread).
class StreamingProcess : public QObject {
    Q_OBJECT
public:
    struct Exited {
        int status = 0;  ///< the exit code, or the number of the signal that ended the child
    };
    struct FailedToStart {
        QString message;
    };
    struct Cancelled {};
    struct TimedOut {};
    using Ending = std::variant<Exited, FailedToStart, Cancelled, TimedOut>;

    /// `environment` is exactly what the child sees (nothing of this process is merged in).
    /// The silence is checked every `watchInterval` seconds.
    StreamingProcess(const QString& executable, const QStringList& arguments,
                     const QMap<QString, QString>& environment, double silenceTimeout,
                     double watchInterval = 30.0, QObject* parent = nullptr);
    ~StreamingProcess() override;

    /// Starts the child once. A launch failure is reported at once, before this returns.
    void start(std::function<void(const QString&)> output, std::function<void(const Ending&)> completion);
    /// Ends the child's group; the ending is then `Cancelled` (or `TimedOut` when that came first).
    void cancel();
    /// The child's process id while it runs, else 0.
    qint64 processId() const;

    static constexpr double kKillGrace = 2.0;

private:
    void receive(const QByteArray& data);
    void flush();
    void stop();
    void finish(const Ending& ending);

    QProcess* m_process;
    double m_silence;
    qint64 m_lastOutput = 0;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_finished = false;
    qint64 m_group = 0;
    QByteArray m_pending;
    QTimer m_watchdog;
    std::function<void(const QString&)> m_output;
    std::function<void(const Ending&)> m_completion;
};

/// A bounded, terminal-like record of what a run printed, and what its words mean.
struct OutputLines {
    explicit OutputLines(int maxLines = 1500) : maxLines(maxLines) {}
    /// The lines without their ends, oldest first; never empty (the last is being written).
    QStringList lines{QString()};
    int maxLines;

    /// Adds printed text: control sequences removed, a carriage return rewrites the line.
    void append(const QString& text);
    /// Everything kept, without trailing empty lines.
    QString text() const;
    /// The last `count` lines that hold more than spaces and tabs.
    QString tail(int count) const;

    static QString stripANSI(const QString& text);
    /// The step a package tool's output announces ("Downloading", "Installing" …); none when none.
    static std::optional<QString> phase(const QString& chunk);
    /// Whether the output asks for a password or a terminal.
    static bool needsTerminal(const QString& chunk);
};

}  // namespace quillmar
