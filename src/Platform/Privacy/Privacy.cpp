#include "Platform/Privacy/Privacy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillmar::Platform {

bool probeLibraryFolder(const QString& libraryPath) {
    QFile database(libraryPath + QStringLiteral("/Application Support/com.apple.TCC/TCC.db"));
    if (database.open(QIODevice::ReadOnly)) {
        database.close();
        return true;
    }
    for (const char* name : {"Safari", "Mail", "Messages", "Suggestions"}) {
        const QString path = libraryPath + QLatin1Char('/') + QLatin1String(name);
        QFileInfo info(path);
        if (!info.exists()) continue;
        // Listing needs read and search permission; QDir hides a refusal as an empty list.
        return info.isDir() && info.isReadable() && info.isExecutable() && QDir(path).exists();
    }
    return false;
}

}  // namespace quillmar::Platform
