#include "Platform/Workspace/Workspace.h"

#include "Platform/Workspace/FreedesktopTrash.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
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

bool Workspace::recycle(const QString& path, QString* error, const QString& restoresTo) {
    // Into the Trash of the file's own volume with its record, or not at all: a
    // library fallback that builds the layout in whatever folder it can would
    // report success for a file the user's Trash never saw.
    return FreedesktopTrash::moveToTrash(path, error, restoresTo);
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
