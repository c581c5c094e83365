#pragma once

#include <QString>
#include <QStringList>

namespace quillmar::SettingsBackupActions {

/// The waiting shell's program and arguments: it polls every 0.2 s while
/// process `pid` lives, then starts `program` again with `arguments`. The
/// program and its arguments travel as positional parameters, never as
/// script text.
QStringList relaunchArguments(qint64 pid, const QString& program, const QStringList& arguments);

/// Quits the application and starts it again once this process has ended.
/// When the waiting shell cannot be started the application quits all the same.
void relaunch();

}  // namespace quillmar::SettingsBackupActions
