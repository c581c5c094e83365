#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

namespace quillmar::Shell {
struct Result;
}

/// Running one command with administrator rights: the desktop's prompt (pkexec, which
/// asks for the password through the session's authentication agent) runs it, and the
/// way the run ended is read back as the user needs to hear it.
namespace quillmar::Platform::Administrator {

/// How a command run as administrator ended.
enum class Outcome {
    done,           ///< it ran and exited with 0
    dismissed,      ///< the password prompt was dismissed
    notAuthorised,  ///< the password was wrong or this account may not do it
    unavailable,    ///< nothing here can ask for the password: no prompt tool, or no agent
    failed,         ///< the command could not run, failed, or did not finish in time
};

struct Result {
    Outcome outcome = Outcome::failed;
    /// The exit code (the command's own once it ran); -1 when nothing ran or it timed out.
    int exitCode = -1;
    /// A short sentence saying what happened: the last line of error output when the
    /// command failed, else one of our own. Empty when done.
    QString message;
};

/// The program that asks for the password and runs the command (pkexec on the search
/// path); empty when this computer has none.
QString promptTool();

/// Runs `program` (an absolute path) with `arguments` as administrator, on the calling
/// thread: meant for a worker, since the prompt may stay up for minutes. Arguments are
/// passed as a list, never through a shell.
Result run(const QString& program, const QStringList& arguments, double timeoutSeconds = 300);
/// The same run on Shell's runner; continue on the main thread with `.then(context, ...)`.
QFuture<Result> start(const QString& program, const QStringList& arguments, double timeoutSeconds = 300);

/// How a run of the prompt tool that gave `ran` came out.
Result interpret(const Shell::Result& ran);

}  // namespace quillmar::Platform::Administrator
