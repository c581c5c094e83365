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

bool write(const QString& path, const QByteArray& data, QString* error) {
    const auto fail = [&](const char* what, const QString& reason) {
        qCWarning(lcFiles) << what << path << reason;
        if (error) *error = reason;
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!makePrivateDirectory(folder))
        return fail("cannot create the folder of", QStringLiteral("its folder can't be created"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return fail("cannot write", file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail("short write to", reason);
    }
    if (!file.commit()) return fail("cannot replace", file.errorString());
    return true;
}

}  // namespace quillmar::AtomicFile
