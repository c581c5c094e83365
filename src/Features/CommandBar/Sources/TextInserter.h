#pragma once

#include "Platform/Workspace/Workspace.h"

#include <QString>
#include <functional>

namespace quillmar {

struct CommandScript;

/// Puts text into the application the user came from, once the bar has let go of
/// the keyboard (typed or pasted, see `Paster::deliver`).
namespace CommandTyping {
/// Into `target`, the window the bar was opened over; where that is unknown, into the
/// window last in front.
void insert(const Platform::InputTarget& target, const QString& text);
/// Copies text on the user's behalf without the clipboard history recording it.
void copy(const QString& text);
}  // namespace CommandTyping

/// Runs the user's scripts as child processes: the script text goes to the shell
/// its language names as one argument (running the user's own script is the job),
/// under a time-out that ends the whole process group.
namespace CommandScriptRunner {
inline constexpr double kTimeoutSeconds = 120;
void run(const CommandScript& script);
}  // namespace CommandScriptRunner

}  // namespace quillmar
