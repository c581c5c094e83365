#pragma once

#include <QFuture>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/// Runs command-line tools to completion and collects their status and output.
///
/// The executable is started directly with an argument list: no shell sits in
/// between, so arguments are never re-parsed. The child gets its own process
/// group. When the time-out passes, the whole group is asked to terminate
/// (SIGTERM) and, after `kTerminationGrace`, killed (SIGKILL); the child is
/// always reaped. When the child exits first, whatever it left running in its
/// group is ended the same way (unless the run keeps leftovers), so a
/// straggler holding the output never keeps the caller waiting.
/// Long-running tools with streamed or unbounded output belong elsewhere:
/// output is held in memory until the end (and capped, see `kOutputCap`).
namespace quillmar::Shell {

/// Overrides for the child's environment (merged over this process's own).
using Environment = QMap<QString, QString>;

/// How long a timed-out group has between SIGTERM and SIGKILL.
inline constexpr double kTerminationGrace = 1.0;
/// The most that is kept of each of standard output and standard error. The
/// rest is still read (so the child never blocks on a full pipe) but dropped.
inline constexpr qsizetype kOutputCap = qsizetype(16) * 1024 * 1024;

/// What becomes of processes the child leaves running in its group when it
/// exits. `Keep` is for launchers, whose whole point is a program that
/// outlives them: their output is still read for up to `kTerminationGrace`,
/// and nobody is signalled.
enum class Leftovers { End, Keep };

struct Result {
    /// The exit code of a child that exited; the signal number of a child that
    /// was ended by a signal (15 for SIGTERM, 9 for SIGKILL); -1 when the
    /// executable could not be started.
    int status = -1;
    /// Standard output, decoded as UTF-8 with invalid sequences replaced. Not trimmed.
    QString output;
    /// Standard error, decoded the same way; the reason when the start failed.
    QString error;
    /// The time-out passed before the child ended and the group was signalled.
    bool timedOut = false;
    /// Output beyond `kOutputCap` was dropped from at least one stream.
    bool truncated = false;

    /// Exit status 0 within the time-out.
    bool succeeded() const { return status == 0 && !timedOut; }
};

/// Runs `path` (an absolute path to an executable) with `arguments` on the
/// runner's own thread pool and finishes the future with the result; it never
/// fails otherwise. Continue on the main thread with `.then(context, ...)`.
///
/// `environment`: when given, the child sees this process's environment with
/// every given entry added (given values win); when absent, it inherits this
/// process's environment unchanged. `timeoutSeconds` of zero or less (or NaN)
/// times out at once; infinity never times out.
QFuture<Result> run(const QString& path, const QStringList& arguments = {},
                    std::optional<Environment> environment = std::nullopt, double timeoutSeconds = 30.0,
                    Leftovers leftovers = Leftovers::End);

/// The same run on the calling thread, for code that already works on a
/// worker thread. Blocks for the life of the child.
Result runBlocking(const QString& path, const QStringList& arguments = {},
                   std::optional<Environment> environment = std::nullopt, double timeoutSeconds = 30.0,
                   Leftovers leftovers = Leftovers::End);

/// How long the application's quit waits for child groups after SIGTERM before
/// SIGKILL; also the time-out of any run started once the quit has begun.
inline constexpr double kQuitGrace = 0.5;

/// Child process groups that end with the application: runs here track their own;
/// other owners of long-running children (their group leader's id) add theirs.
void trackGroup(qint64 group);
void untrackGroup(qint64 group);
/// The application is quitting: every tracked group gets SIGTERM and, after
/// `kQuitGrace`, SIGKILL, so no run keeps a thread (or the quit) waiting; runs
/// started from now on time out after `kQuitGrace`. Returns once the groups were
/// signalled, without waiting for the runs to collect their results.
void endAll();
/// Sends SIGKILL to every tracked group at once. Async-signal-safe: the quit's last
/// resort calls it from a signal handler, when the quit never got as far as `endAll`.
void killAllNow();

/// Writes one line (a line feed is added) to the child's standard input.
/// Writing to a child that has gone fails quietly.
using LineSend = std::function<void(const QString& line)>;
/// Takes one complete line of standard output (without its line feed) and
/// the send function; returns true when it has seen what it needs.
using LineHandler = std::function<bool(const QString& line, const LineSend& send)>;

/// Limits of `runLines`: a longer line is skipped; an unfinished stretch
/// longer than this is thrown away and reading goes on.
inline constexpr qsizetype kLineCap = 255999;
inline constexpr qsizetype kPendingLineCap = qsizetype(4) * 1024 * 1024;

/// A short conversation with a line-oriented tool, on the calling thread.
///
/// Starts `path` with `arguments` and exactly `environment` (nothing is
/// inherited) in `workingDirectory` (the per-user temporary folder when
/// empty), in its own process group, with standard error discarded. Writes
/// `input` as lines, then hands every complete line of standard output to
/// `handle`. The run ends at end of output, when a handler returns true
/// (after the rest of that chunk was handled), when the child has exited and
/// its leftovers had `kTerminationGrace` to let go of the output, or after
/// `timeoutSeconds`. The group always gets SIGTERM, and SIGKILL once the
/// child is gone (after `kTerminationGrace` at most); the child is always
/// reaped. Returns the lines read, in
/// order (an unterminated last line is not among them); absent only when the
/// executable could not be started.
std::optional<QStringList> runLines(const QString& path, const QStringList& arguments,
                                    const Environment& environment, const QStringList& input,
                                    double timeoutSeconds, const LineHandler& handle,
                                    const QString& workingDirectory = {});

/// `words` as one line a POSIX shell reads back as exactly those words: a word of only
/// characters that mean nothing to the shell stays bare, any other goes in single quotes (a
/// quote inside as '\''), the empty word as ''. A line break inside a word stays inside its
/// quotes, so a shell given the line never runs a part of it on its own.
QString quotedLine(const QStringList& words);

}  // namespace quillmar::Shell
