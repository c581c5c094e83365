#pragma once

#include <QString>
#include <functional>

namespace quillmar {

struct CommandScript;

/// Types text into the front application: the text goes onto the clipboard, the
/// paste keystroke is posted once the modifiers are up (Ctrl+V here), and what the
/// clipboard held before is put back afterwards.
namespace CommandTyping {
void insert(const QString& text);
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
