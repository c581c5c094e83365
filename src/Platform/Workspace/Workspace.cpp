#include "Platform/Workspace/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace quillmar::Platform {

void Workspace::activateForInput(const AppRef& app, int timeoutMs, std::function<void(bool)> done) {
    Q_UNUSED(timeoutMs);
    // Where activation is immediate, the keyboard follows it at once.
    activate(app);
    QMetaObject::invokeMethod(
        this, [this, app, done = std::move(done)] { done(holdsKeyboard(app)); }, Qt::QueuedConnection);
}

bool Workspace::recycle(const QString& path, QString* error) {
    // Qt follows the freedesktop Trash: the home trash, or the volume's own
    // ".Trash-<uid>" for files on other mounts, with the ".trashinfo" record.
    QFile file(path);
    if (file.moveToTrash()) return true;
    if (error) *error = file.errorString();
    return false;
}

bool Workspace::revealFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return false;
    // The file managers' shared interface selects the file; without one, the folder opens.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
    }
    return openURL(QUrl::fromLocalFile(info.absolutePath()));
}

}  // namespace quillmar::Platform
