#include "Base/AppPaths.h"

#include "Base/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillmar {
namespace {

QString s_root;

QString ensured(const QString& dir) {
    AtomicFile::makePrivateDirectory(dir);
    return dir;
}

QString base(QStandardPaths::StandardLocation location, const QString& testName) {
    if (!s_root.isEmpty()) return s_root + QLatin1Char('/') + testName;
    return QStandardPaths::writableLocation(location) + QStringLiteral("/Quillmar");
}

}  // namespace

QString AppPaths::applicationSupport() {
    return ensured(base(QStandardPaths::GenericDataLocation, QStringLiteral("ApplicationSupport")));
}

QString AppPaths::caches() {
    return ensured(base(QStandardPaths::GenericCacheLocation, QStringLiteral("Caches")));
}

QString AppPaths::preferencesFile() {
    return ensured(base(QStandardPaths::GenericConfigLocation, QStringLiteral("Preferences"))) +
           QStringLiteral("/com.quillmar.app.plist");
}

QString AppPaths::temporary() {
    QString dir;
    if (!s_root.isEmpty()) {
        dir = s_root + QStringLiteral("/Temporary");
    } else {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        dir = (runtime.isEmpty() ? QDir::tempPath() : runtime) + QStringLiteral("/quillmar-") +
              QString::number(getuid());
    }
    ensured(dir);
    // A folder of that name owned by someone else, or open to others, is not ours to use.
    struct stat st {};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return ensured(caches() + QStringLiteral("/tmp"));
    return dir;
}

void AppPaths::setRootForTesting(const QString& root) { s_root = root; }

QString AppPaths::helperProgram(const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir + u'/' + name, dir + QStringLiteral("/../") + name})
        if (QFileInfo(candidate).isExecutable()) return QFileInfo(candidate).canonicalFilePath();
    return dir + u'/' + name;
}

}  // namespace quillmar
