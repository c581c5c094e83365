#include "Platform/Housekeeping/HostHousekeeping.h"

#include "Core/Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace quillmar::Platform {

HostHousekeeping::HostHousekeeping(QString trashRoot) : m_trashRoot(std::move(trashRoot)) {
    if (m_trashRoot.isEmpty()) {
        m_trashRoot =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    }
}

namespace {

// Starts a tool found on the path; a missing tool does nothing.
void launch(const QString& tool, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(tool);
    if (!path.isEmpty()) Shell::run(path, arguments, std::nullopt, 60);
}

}  // namespace

void HostHousekeeping::lockScreen() { launch(QStringLiteral("loginctl"), {QStringLiteral("lock-session")}); }

void HostHousekeeping::sleepDisplay() {
    launch(QStringLiteral("xset"), {QStringLiteral("dpms"), QStringLiteral("force"), QStringLiteral("off")});
}

bool HostHousekeeping::emptyTrash() {
    bool ok = true;
    // The items live in files/, their records in info/; both are emptied, the folders kept.
    for (const QString& sub : {QStringLiteral("files"), QStringLiteral("info")}) {
        QDir dir(m_trashRoot + u'/' + sub);
        if (!dir.exists()) continue;
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            // A symbolic link is removed itself, never followed.
            if (entry.isDir() && !entry.isSymLink()) {
                ok = QDir(entry.absoluteFilePath()).removeRecursively() && ok;
            } else {
                ok = QFile::remove(entry.absoluteFilePath()) && ok;
            }
        }
    }
    const QString sizes = m_trashRoot + QStringLiteral("/directorysizes");
    if (QFileInfo::exists(sizes)) QFile::remove(sizes);
    return ok;
}

std::vector<Housekeeping::Volume> HostHousekeeping::ejectableVolumes() const {
    std::vector<Volume> out;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (root == QLatin1String("/") || !volume.isValid() || !volume.isReady()) continue;
        if (root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"))) {
            out.push_back({root, QString::fromLocal8Bit(volume.device())});
        }
    }
    return out;
}

bool HostHousekeeping::eject(const Volume& volume) {
    if (!volume.device.startsWith(QLatin1String("/dev/"))) return false;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("udisksctl"));
    if (tool.isEmpty()) return false;
    if (!Shell::runBlocking(tool, {QStringLiteral("unmount"), QStringLiteral("-b"), volume.device},
                            std::nullopt, 60)
             .succeeded()) {
        return false;
    }
    // Powering the drive off is best effort: some devices cannot.
    Shell::runBlocking(tool, {QStringLiteral("power-off"), QStringLiteral("-b"), volume.device}, std::nullopt,
                       60);
    return true;
}

}  // namespace quillmar::Platform
