#pragma once

#include <QStringList>
#include <memory>
#include <vector>

class QProcess;

namespace quillmar {

/// A small guard process that holds commands which undo a change to a system-wide
/// setting, and runs them should this process end without disarming it first (a
/// crash, a kill, an exit that skips the owner's shutdown). The guard waits on a pipe
/// from this process: the line "done" ends it quietly; end of file (this process is
/// gone), or any other line, runs the commands in order, their output discarded.
///
/// Commands are argument lists: the guard's shell only starts them, never reads them
/// as script text. The guard lives in a session of its own, so a signal to this
/// process's group does not take it along. Owners restore first and disarm second.
class RestoreGuard {
public:
    using Commands = std::vector<QStringList>;

    /// Arms a guard for `commands` (empty ones are skipped); null when the guard
    /// process cannot be started.
    static std::unique_ptr<RestoreGuard> start(Commands commands);
    /// Disarms as `dismiss()` does.
    ~RestoreGuard();
    RestoreGuard(const RestoreGuard&) = delete;
    RestoreGuard& operator=(const RestoreGuard&) = delete;

    /// Disarms the guard: it ends without running anything. Safe to call more than once.
    void dismiss();
    /// The commands it holds, as given; owners compare them to decide whether a new
    /// guard is needed.
    const Commands& commands() const { return m_commands; }
    /// The guard's process id while it runs; 0 otherwise.
    qint64 processId() const;
    /// The program built beside the application that puts the X server's settings
    /// back (quillmar-restore), for guards' commands.
    static QString restoreTool();

private:
    RestoreGuard() = default;
    Commands m_commands;
    std::unique_ptr<QProcess> m_process;
};

}  // namespace quillmar
