#include "Features/Tools/Backup/SettingsBackupActions.h"

#include "Base/AtomicFile.h"
#include "Base/WaitingWork.h"
#include "Core/DefaultsStore.h"
#include "Core/HUD.h"
#include "Design/ConfirmationDialog.h"
#include "Design/FileDialogs.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Settings/SettingsEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace quillmar::SettingsBackupActions {

std::function<bool(const QString&, const QStringList&)> startDetached = [](const QString& program,
                                                                           const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
};

QVariantMap currentSettings(DefaultsStore& store, bool includeSnippets) {
    // A setting of a feature not used yet is otherwise unknown: a backup would leave it out.
    if (const auto& know = SettingsContributions::shared().knowEverySetting) know();
    return SettingsBackup::exportable(store.userValues(), store.registeredValues(), includeSnippets);
}

namespace {

QString appVersion() {
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? u"1.0"_s : v;
}

/// The notes to export: a pending save is written first so the file and the
/// backup agree.
std::optional<QByteArray> notesToExport(ScratchpadStore* notes, bool includeNotes) {
    if (!notes) return std::nullopt;
    notes->flush();
    if (!includeNotes) return std::nullopt;
    return ScratchpadStore::encode(notes->document());
}

QString exportedDetail(int count, bool withNotes) {
    return QString::number(count) + u" settings"_s + (withNotes ? u" and your notes"_s : QString());
}

}  // namespace

std::pair<QString, QString> exportFile(const QString& path, DefaultsStore& store, ScratchpadStore* notes,
                                       bool includeSnippets, bool includeNotes) {
    const QVariantMap settings = currentSettings(store, includeSnippets);
    const auto scratchpad = notesToExport(notes, includeNotes);
    const auto bytes =
        SettingsBackup::encode(settings, scratchpad, appVersion(), QDateTime::currentDateTimeUtc());
    if (!bytes) return {u"Couldn't make the backup"_s, {}};
    if (!AtomicFile::write(path, *bytes))
        return {u"Couldn't save the backup"_s, u"Check the folder and free space"_s};
    return {u"Settings exported"_s, exportedDetail(int(settings.size()), scratchpad.has_value())};
}

void exportTo(QWidget* parent, DefaultsStore& store, ScratchpadStore* notes, bool includeSnippets,
              bool includeNotes) {
    const QVariantMap settings = currentSettings(store, includeSnippets);
    const auto scratchpad = notesToExport(notes, includeNotes);
    const auto bytes =
        SettingsBackup::encode(settings, scratchpad, appVersion(), QDateTime::currentDateTimeUtc());
    if (!bytes) {
        HUD::show(u"Couldn't make the backup"_s, u"exclamationmark.triangle"_s);
        return;
    }
    const QString path = FileDialogs::saveFile(parent, u"Export settings"_s,
                                               SettingsBackup::proposedFileName(QDate::currentDate()),
                                               u"Property lists (*.plist)"_s, u"plist"_s);
    if (path.isEmpty()) return;  // cancelled: nothing written, nothing said
    const QString detail = exportedDetail(int(settings.size()), scratchpad.has_value());
    auto* watcher = new QFutureWatcher<bool>;
    QObject::connect(watcher, &QFutureWatcher<bool>::finished, watcher, [watcher, detail] {
        if (watcher->result())
            HUD::show(u"Settings exported"_s, u"square.and.arrow.up"_s, detail);
        else
            HUD::show(u"Couldn't save the backup"_s, u"exclamationmark.triangle"_s,
                      u"Check the folder and free space"_s);
        watcher->deleteLater();
    });
    watcher->setFuture(
        QtConcurrent::run(&waitingWork(), [path, data = *bytes] { return AtomicFile::write(path, data); }));
}

void choose(QWidget* parent,
            std::function<void(std::variant<SettingsBackup::Backup, SettingsBackup::ReadError>, QString)>
                completion) {
    const QString path = FileDialogs::openFile(parent, u"Import settings"_s,
                                               u"Property lists (*.plist *.xml);;All files (*)"_s);
    if (path.isEmpty()) return;
    const QString name = QFileInfo(path).fileName();
    using Result = std::variant<SettingsBackup::Backup, SettingsBackup::ReadError>;
    auto* watcher = new QFutureWatcher<Result>;
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, watcher, [watcher, completion, name] {
        completion(watcher->result(), name);
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&waitingWork(), [path] { return SettingsBackup::read(path); }));
}

QString restoreQuestion(int changes) {
    const QString count = changes == 1 ? u"1 setting"_s : QString::number(changes) + u" settings"_s;
    return u"Restore "_s + count + u" and relaunch Quillmar?"_s;
}

bool restore(QWidget* parent, const SettingsBackup::Backup& backup, int changes, bool includeNotes,
             DefaultsStore& store, ScratchpadStore* notes) {
    using Role = ConfirmationDialog::Role;
    // Replacing the notes loses them: then the action is red and Return answers Cancel.
    ConfirmationDialog box(
        ConfirmationDialog::Symbol::question, restoreQuestion(changes),
        includeNotes ? u"Your current scratchpad notes will be replaced by the ones in the backup. "
                       u"Quillmar restarts to apply everything."_s
                     : u"Quillmar restarts to apply everything. Your scratchpad notes stay as they are."_s,
        {{u"Restore and Relaunch"_s, includeNotes ? Role::destructive : Role::primary},
         {u"Cancel"_s, Role::cancel}},
        parent);
    if (!box.ask()) return false;

    const QVariantMap current = currentSettings(store, true);
    const auto skipped = SettingsBackup::apply(backup.settings, current, store);
    if (!skipped.empty()) {
        ConfirmationDialog told(ConfirmationDialog::Symbol::information, u"Some settings were left out"_s,
                                SettingsBackup::leftOutReport(skipped),
                                {{u"OK"_s, ConfirmationDialog::Role::primary}}, parent);
        told.setWindowTitle(told.text());
        told.choose();
    }
    if (includeNotes && backup.scratchpad && notes) {
        // No pending or later save may write the old notes over the restored file.
        notes->discardForRestore();
        AtomicFile::write(notes->fileURL(), *backup.scratchpad);
    }
    store.flush();
    if (relaunch()) return true;
    HUD::show(u"Couldn't relaunch Quillmar"_s, u"exclamationmark.triangle"_s,
              u"Settings are restored. Quit and open Quillmar again to use them."_s);
    return false;
}

QStringList relaunchArguments(qint64 pid, const QString& program, const QStringList& arguments) {
    const QString script = u"while /bin/kill -0 "_s + QString::number(pid) +
                           u" 2>/dev/null; do /bin/sleep 0.2; done; exec \"$0\" \"$@\""_s;
    return QStringList{u"-c"_s, script, program} + arguments;
}

bool relaunch() {
    const QStringList args = QCoreApplication::arguments();
    // Quit only once the waiting shell runs: otherwise nothing would start us again.
    if (!startDetached(u"/bin/sh"_s, relaunchArguments(QCoreApplication::applicationPid(),
                                                       QCoreApplication::applicationFilePath(), args.mid(1))))
        return false;
    QCoreApplication::quit();
    return true;
}

}  // namespace quillmar::SettingsBackupActions
