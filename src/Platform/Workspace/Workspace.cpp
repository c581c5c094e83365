#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace quillmar::Platform {

void Workspace::activateForInput(const InputTarget& target, int timeoutMs, std::function<void(bool)> done) {
    Q_UNUSED(timeoutMs);
    // Where activation is immediate, the keyboard follows it at once.
    if (target.app) activate(target.app);
    QMetaObject::invokeMethod(
        this, [this, target, done = std::move(done)] { done(holdsKeyboard(target)); }, Qt::QueuedConnection);
}

bool Workspace::recycle(const QString& path, QString* error) {
    // Qt follows the freedesktop Trash: the home trash, or the volume's own
    // ".Trash-<uid>" for files on other mounts, with the ".trashinfo" record.
    QFile file(path);
    if (!file.moveToTrash()) {
        if (error) *error = file.errorString();
        return false;
    }
    // Success means the file now lies in a Trash's "files" folder with its
    // ".trashinfo" record beside it (so the file manager can put it back);
    // anything else is not the user's Trash and is not reported as such.
    const QFileInfo moved(file.fileName());
    const QDir files = moved.absoluteDir();
    QDir trash = files;
    const bool inTrash = files.dirName() == QLatin1String("files") && trash.cdUp() &&
                         QFileInfo::exists(trash.filePath(QStringLiteral("info/") + moved.fileName() +
                                                          QStringLiteral(".trashinfo"))) &&
                         !QFileInfo::exists(path);
    if (inTrash) return true;
    if (error) *error = QCoreApplication::translate("Workspace", "The Trash couldn't be used for this file");
    return false;
}

bool Workspace::revealFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return false;
    // The file managers' shared interface selects the file; without one, the folder
    // opens. The answer is awaited in the event loop, never by blocking it.
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return openURL(folder);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    QPointer<Workspace> self = this;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [self, watcher, folder] {
        watcher->deleteLater();
        if (self && watcher->isError() && !self->openURL(folder))
            Q_EMIT self->openFailed(folder, QStringLiteral("No file manager answered."));
    });
    return true;
}

}  // namespace quillmar::Platform
