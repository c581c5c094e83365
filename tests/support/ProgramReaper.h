#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace quillmar::test {

/// The environment variable that marks every program started from a test process: the
/// marks of that process and of the test processes above it, separated by ':'.
inline constexpr char kProgramOwnersVariable[] = "TEST_PROGRAM_OWNERS";

/// Makes sure that nothing this process starts outlives it, however it ends: a normal exit, a
/// failed assertion that returns early, an exception, a crash, or CTest's SIGKILL at the time
/// limit. Programs leaked by a test (an X server, terminals, a bus and what they start in turn,
/// reparented away from this process) otherwise keep running and keep CTest's output pipe
/// open, so CTest waits for a test that has ended.
///
/// Marks this process's environment, which every program started from here inherits, and
/// forks a small watcher that waits for this process to end and then ends every process that
/// carries the mark: asked with SIGTERM first (X servers remove their locks), then killed.
/// The watcher holds none of this process's files, so it never holds CTest up itself.
/// A test process started by another one (a case run in a process of its own, a helper that
/// stands in for the application and is killed on purpose) has no watcher of its own: what it
/// starts carries the outer process's mark and ends with that process, and a program whose job
/// is to outlive the helper (a guard that puts things back after a crash) can do its job.
/// Call first thing in main, while the process has one thread.
void reapProgramsWhenThisProcessEnds();

/// This process's own mark (empty before the call above, and in a process started by another
/// test process).
QString programOwnerMark();

/// The processes now running that carry `mark` in their environment (none of them zombies).
QList<qint64> processesMarkedWith(const QString& mark);

/// Adds a new mark of its own to `environment` and returns it: what a fixture starts with that
/// environment, and what those programs start in turn, can then be ended together.
QString markPrograms(QProcessEnvironment& environment);

/// Ends every process that carries `mark`: SIGTERM, then SIGKILL to what is left after a
/// grace of a second; returns once none is left (or after a few seconds more).
void endProgramsMarkedWith(const QString& mark);

}  // namespace quillmar::test
