#include "Features/Tools/Backup/SettingsBackupActions.h"

#include <QCoreApplication>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace quillmar::SettingsBackupActions {

QStringList relaunchArguments(qint64 pid, const QString& program, const QStringList& arguments) {
    const QString script = u"while /bin/kill -0 "_s + QString::number(pid) +
                           u" 2>/dev/null; do /bin/sleep 0.2; done; exec \"$0\" \"$@\""_s;
    return QStringList{u"-c"_s, script, program} + arguments;
}

void relaunch() {
    const QStringList args = QCoreApplication::arguments();
    QProcess::startDetached(u"/bin/sh"_s,
                            relaunchArguments(QCoreApplication::applicationPid(),
                                              QCoreApplication::applicationFilePath(), args.mid(1)));
    QCoreApplication::quit();
}

}  // namespace quillmar::SettingsBackupActions
