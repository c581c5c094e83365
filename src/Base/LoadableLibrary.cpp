#include "Base/LoadableLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>
#include <memory>
#include <mutex>

namespace quillmar::LoadableLibrary {

namespace {

struct Loaded {
    std::unique_ptr<QLibrary> library;  ///< null when loading failed
    QString reason;
};

std::mutex s_mutex;
std::map<QString, Loaded>& libraries() {
    static std::map<QString, Loaded> s_libraries;
    return s_libraries;
}

QStringList candidates(const QString& name) {
    const QString file = name + QStringLiteral(".so");
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QDir here(dir);
    return {here.filePath(file), here.filePath(QStringLiteral("../lib/quillmar/") + file),
            here.filePath(QStringLiteral("../") + file)};
}

Loaded load(const QString& name) {
    Loaded out;
    QString firstError;
    for (const QString& path : candidates(name)) {
        if (!QFileInfo::exists(path)) continue;
        auto library = std::make_unique<QLibrary>(QDir::cleanPath(path));
        if (library->load()) {
            out.library = std::move(library);
            return out;
        }
        if (firstError.isEmpty()) firstError = library->errorString();
    }
    out.reason = firstError.isEmpty()
                     ? QStringLiteral("%1.so is not installed beside the application").arg(name)
                     : firstError;
    return out;
}

}  // namespace

void* resolve(const QString& name, const char* entry, QString* why) {
    std::lock_guard guard(s_mutex);
    auto it = libraries().find(name);
    if (it == libraries().end()) it = libraries().emplace(name, load(name)).first;
    Loaded& loaded = it->second;
    if (!loaded.library) {
        if (why) *why = loaded.reason;
        return nullptr;
    }
    void* function = reinterpret_cast<void*>(loaded.library->resolve(entry));
    if (!function && why)
        *why =
            QStringLiteral("%1 has no entry %2").arg(loaded.library->fileName(), QString::fromLatin1(entry));
    return function;
}

}  // namespace quillmar::LoadableLibrary
