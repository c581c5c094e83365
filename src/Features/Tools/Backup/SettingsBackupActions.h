#pragma once

#include "Features/Tools/Backup/SettingsBackup.h"

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace quillmar {

class DefaultsStore;
class ScratchpadStore;

/// The user actions behind the backup page: export to a file, choose and read
/// a file, restore after a confirmation, and relaunch.
namespace SettingsBackupActions {

/// The current settings: the store's saved values over its registered defaults.
QVariantMap currentSettings(DefaultsStore& store, bool includeSnippets);

/// Asks where to save and writes the backup there (off the main thread),
/// reporting the outcome in the HUD.
void exportTo(QWidget* parent, DefaultsStore& store, ScratchpadStore* notes, bool includeSnippets,
              bool includeNotes);
/// Writes the backup to `path`; the HUD's title and detail of the outcome.
std::pair<QString, QString> exportFile(const QString& path, DefaultsStore& store, ScratchpadStore* notes,
                                       bool includeSnippets, bool includeNotes);

/// Asks for a file and reads it off the main thread; `completion` runs on the
/// main thread once per confirmed choice, never when the user cancels.
void choose(
    QWidget* parent,
    std::function<void(std::variant<SettingsBackup::Backup, SettingsBackup::ReadError>, QString)> completion);

/// "Restore 1 setting and relaunch Quillmar?"
QString restoreQuestion(int changes);
/// Asks, then writes the backup into `store`, replaces the notes when asked
/// and relaunches. Returns false when the user cancelled or the relaunch
/// failed (then the settings are written, and the user is told to restart).
bool restore(QWidget* parent, const SettingsBackup::Backup& backup, int changes, bool includeNotes,
             DefaultsStore& store, ScratchpadStore* notes);

/// The waiting shell's program and arguments: it polls every 0.2 s while
/// process `pid` lives, then starts `program` again with `arguments`. The
/// program and its arguments travel as positional parameters, never as
/// script text.
QStringList relaunchArguments(qint64 pid, const QString& program, const QStringList& arguments);

/// Starts the waiting shell and, only once it runs, quits the application.
/// False (and the application keeps running) when the shell cannot start.
bool relaunch();

/// How the relauncher is started; replaceable in tests.
extern std::function<bool(const QString& program, const QStringList& arguments)> startDetached;

}  // namespace SettingsBackupActions

}  // namespace quillmar
