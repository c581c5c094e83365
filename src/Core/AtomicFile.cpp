#include "Core/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

namespace quillmar::AtomicFile {
namespace {
Q_LOGGING_CATEGORY(lcFiles, "com.quillmar.app.files")
constexpr auto kPrivateDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
}  // namespace

bool makePrivateDirectory(const QString& dir) {
    QDir d(dir);
    if (d.exists()) return true;
    // Create each missing level ourselves so that every new folder is 0700.
    // Walk up by name: QDir::cdUp refuses to move into a parent that does not exist yet.
    QStringList missing;
    QString probe = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    while (!QFileInfo::exists(probe)) {
        missing.prepend(probe);
        const QString parent = QFileInfo(probe).path();
        if (parent == probe) break;
        probe = parent;
    }
    for (const QString& path : missing) {
        if (!QDir().mkdir(path)) {
            if (!QDir(path).exists()) {
                qCWarning(lcFiles) << "cannot create" << path;
                return false;
            }
            continue;
        }
        QFile::setPermissions(path, kPrivateDir);
    }
    return true;
}

bool write(const QString& path, const QByteArray& data) {
    if (!makePrivateDirectory(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcFiles) << "cannot write" << path << file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size()) {
        qCWarning(lcFiles) << "short write to" << path << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcFiles) << "cannot replace" << path << file.errorString();
        return false;
    }
    return true;
}

}  // namespace quillmar::AtomicFile
