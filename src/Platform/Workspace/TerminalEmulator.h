#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace quillmar::Platform {

/// The desktop's terminal application, for commands that need one (a password prompt, a
/// program that runs in a terminal). Chosen in this order: the user's own choice (`TERMINAL`,
/// the terminal lists of the desktop's terminal standard, GNOME's default-terminal setting),
/// Debian's `x-terminal-emulator`, an installed desktop entry of category `TerminalEmulator`
/// (the user's first), and `xterm` last.
namespace TerminalEmulator {
struct Choice {
    QString program;            ///< absolute path of the terminal
    QStringList execArguments;  ///< what precedes the command ("-e", "--", or nothing)
    QString name;               ///< what people call it ("xterm", "Konsole")
};
/// None when no terminal is installed. Worked out once and kept until the desktop entries
/// are scanned again (by any reader of them) or the environment it reads changes.
std::optional<Choice> preferred();
/// The argument list that runs `command` (program and its arguments) in `terminal`.
QStringList command(const Choice& terminal, const QStringList& command);
/// What a feature says when there is no terminal to continue in.
QString missingText();
}  // namespace TerminalEmulator

}  // namespace quillmar::Platform
