#pragma once

#include "Base/Shell.h"

#include <QFuture>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillmar {

/// The environment every run of the package manager gets: this process's own, the package
/// manager's settings and proxy variables the user's login shell sets, a fixed search path and
/// the settings that keep it quiet and non-interactive. Read once per process.
namespace BrewEnvironment {
using Map = QMap<QString, QString>;
/// Blocks (up to ten seconds the first time): call it off the main thread.
Map load();
/// The variables of a login shell's `env -0` output that are carried over: everything after the
/// last `marker`, names beginning with "HOMEBREW_" and the five proxy names in any case.
Map carriedOver(const QByteArray& output, const QByteArray& marker);
/// `base` with `login` over it, the fixed path and the forced settings.
Map compose(const Map& base, const Map& login);
/// The fixed search path: the package manager's prefixes, then the system's folders.
QString searchPath();
/// The user's login shell (from the password database), else "/bin/sh".
QString loginShell();
/// Tests: forget the cached environment, and use `shell` as the login shell (empty: the user's).
void resetForTesting(const QString& shell = {});
}  // namespace BrewEnvironment

/// Short runs of the package manager and the hand-off of long ones to a terminal.
namespace BrewRunner {
/// Where the package manager is installed: its two standard prefixes, else the search path.
std::optional<QString> locate();
/// Tests: the places `locate` tries, in order (empty restores them).
void setLocationsForTesting(const QStringList& paths);
/// Runs `brew` to its end with the environment and a time-out. Output over 32 MB reads as empty.
QFuture<Shell::Result> read(const QString& path, const QStringList& arguments, double timeout);
/// A short message for a failed run: the last three lines it wrote to standard error.
QString cleanError(const Shell::Result& result);
}  // namespace BrewRunner

/// Runs a command in the desktop's terminal through a script that deletes itself, so that the
/// user can answer a password prompt there. The command is quoted: nothing is re-parsed.
namespace TerminalHandoff {
/// The script: "#!/bin/sh", its own removal, then the user's login shell running the command
/// under `banner`, then `epilogue`, then whether it finished; an interactive shell then keeps
/// the window open.
QString script(const QStringList& command, const QString& banner, const QString& epilogue,
               const QString& shell);
/// Single quotes with embedded quotes escaped.
QString quote(const QString& text);
/// How a handoff went: the terminal opened, there is no terminal, or it couldn't be opened.
enum class Outcome { opened, noTerminal, failed };
/// Writes the script (0700, in the private temporary folder) and opens it in a terminal.
Outcome run(const QStringList& command, const QString& banner, const QString& epilogue);
}  // namespace TerminalHandoff

}  // namespace quillmar
