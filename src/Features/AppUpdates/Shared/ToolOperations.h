#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace quillmar {

/// A queue of package-tool runs (Flatpak updates now, the package manager's
/// upgrades later) that run one at a time, with what a person watching them
/// needs: a title, the current step, progress when the tool prints it, the
/// output, how each ended, and whether the tool wanted a terminal to ask for a
/// password. The updates window shows the one running or just ended.
class ToolOperations : public QObject {
    Q_OBJECT
public:
    struct Operation {
        enum class State { queued, running, succeeded, failed, cancelled };
        quint64 id = 0;
        QString title;
        State state = State::queued;
        QString phase;
        std::optional<double> progress;
        bool needsTerminal = false;
        std::optional<QString> summary;
        std::optional<QDateTime> finishedAt;
        QString log;
        /// The tool's name as people know it ("Flatpak").
        QString tool;
        /// The tool and its arguments (an argument list, never a shell line).
        QString program;
        QStringList arguments;
        /// What runs in a terminal for "Continue in a terminal" (defaults to `arguments`).
        QStringList terminalArguments;

        bool hasEnded() const {
            return state == State::succeeded || state == State::failed || state == State::cancelled;
        }
    };
    /// Called once when the operation has ended: whether it succeeded, and the summary.
    using Completion = std::function<void(bool, const QString&)>;

    explicit ToolOperations(QObject* parent = nullptr);
    ~ToolOperations() override;
    static ToolOperations& shared();

    /// Queued, running and ended operations, oldest first.
    const std::vector<Operation>& operations() const { return m_operations; }
    const Operation* find(quint64 id) const;
    /// The number of queued operations.
    int waiting() const;

    /// Queues a run of the request's `program` with its `arguments` under its `title` and
    /// `tool`; its id. It starts when the ones before it have ended.
    quint64 enqueue(Operation request, Completion done = {});
    /// A queued operation is cancelled at once; a running one is asked to stop.
    void cancel(quint64 id);
    /// Runs the operation's command in the desktop's terminal under a line naming it.
    /// False (and a message) when no terminal can be opened.
    bool continueInTerminal(quint64 id);
    /// Removes every ended operation.
    void clearFinished();

    /// Whether a tool's output shows that it wanted to ask for a password it had no terminal for.
    static bool wantsTerminal(const QString& output);
    /// The last percentage ("42%") in the output, as a fraction.
    static std::optional<double> progressIn(const QString& output);
    /// The terminal and the arguments that run `program arguments` in it under a banner; empty
    /// when no terminal emulator is installed.
    static QStringList terminalCommand(const QString& banner, const QString& program,
                                       const QStringList& arguments);

Q_SIGNALS:
    void changed();
    /// An operation was handed to a terminal; whoever shows its results checks again later.
    void handedToTerminal(quint64 id);

private:
    Operation* get(quint64 id);
    void pump();
    void finish(quint64 id, Operation::State state, const QString& summary);

    std::vector<Operation> m_operations;
    std::vector<std::pair<quint64, Completion>> m_completions;
    QProcess* m_process = nullptr;
    quint64 m_running = 0;
    bool m_cancelRequested = false;
    quint64 m_nextId = 1;
};

}  // namespace quillmar
