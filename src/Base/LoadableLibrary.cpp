#include "Base/LoadableLibrary.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSet>

#include <elf.h>
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmar::LoadableLibrary {

namespace {

struct Opened {
    std::unique_ptr<QLibrary> library;  ///< null when loading failed
    QString reason;
    /// The files that loading it mapped: the library and its own dependencies.
    QSet<QString> files;
};

/// One line of /proc/self/maps: the range, whether it is writable, and the file.
struct Mapping {
    quintptr start = 0, end = 0;
    bool writable = false;
    QString file;
};

std::vector<Mapping> mappings() {
    std::vector<Mapping> out;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || !fields[5].startsWith('/')) continue;
        const QList<QByteArray> range = fields[0].split('-');
        if (range.size() != 2) continue;
        Mapping m;
        bool ok = false, ok2 = false;
        m.start = quintptr(range[0].toULongLong(&ok, 16));
        m.end = quintptr(range[1].toULongLong(&ok2, 16));
        if (!ok || !ok2 || m.end <= m.start) continue;
        m.writable = fields[1].size() > 1 && fields[1][1] == 'w';
        m.file = QString::fromUtf8(fields[5]);
        out.push_back(m);
    }
    return out;
}

QSet<QString> mappedFiles() {
    QSet<QString> files;
    for (const Mapping& m : mappings()) files.insert(m.file);
    return files;
}

std::mutex s_mutex;
std::map<QString, Opened>& libraries() {
    static std::map<QString, Opened> s_libraries;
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

/// Why the shared object at `path` cannot be mapped whole, or nothing: the loader maps
/// each loadable segment from the file, and a segment past the file's end (a copy cut
/// short) would end the whole process on its first touch instead of failing the load.
QString cutShort(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};  // the loader says why
    const qint64 size = file.size();
    Elf64_Ehdr header{};
    if (file.read(reinterpret_cast<char*>(&header), sizeof header) != qint64(sizeof header) ||
        memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return {};  // not one of ours: the loader refuses it with its own reason
    const auto cut = [&] { return QStringLiteral("%1 is cut short (%2 bytes)").arg(path).arg(size); };
    if (header.e_phentsize != sizeof(Elf64_Phdr) ||
        qint64(header.e_phoff) + qint64(header.e_phnum) * qint64(sizeof(Elf64_Phdr)) > size)
        return cut();
    if (!file.seek(qint64(header.e_phoff))) return cut();
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (file.read(reinterpret_cast<char*>(&segment), sizeof segment) != qint64(sizeof segment))
            return cut();
        if ((segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC) &&
            segment.p_offset + segment.p_filesz > quint64(size))
            return cut();
    }
    return {};
}

Opened open(const QString& name) {
    Opened out;
    QString firstError;
    for (const QString& path : candidates(name)) {
        if (!QFileInfo::exists(path)) continue;
        if (const QString why = cutShort(path); !why.isEmpty()) {
            if (firstError.isEmpty()) firstError = why;
            continue;
        }
        auto library = std::make_unique<QLibrary>(QDir::cleanPath(path));
        const QSet<QString> before = mappedFiles();
        if (library->load()) {
            out.library = std::move(library);
            out.files = mappedFiles() - before;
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
    if (it == libraries().end()) it = libraries().emplace(name, open(name)).first;
    Opened& loaded = it->second;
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

QString unloadable(const QString& message, const QString& why) {
    const QString reason = message.arg(why);
    qWarning().noquote() << reason;
    return reason;
}

qint64 releaseCodePages() {
    QSet<QString> files;
    {
        std::lock_guard guard(s_mutex);
        for (const auto& [name, loaded] : libraries()) files += loaded.files;
    }
    if (files.isEmpty()) return 0;
    qint64 released = 0;
    for (const Mapping& m : mappings()) {
        // Written pages (relocations, data) have no file to come back from: they stay.
        if (m.writable || !files.contains(m.file)) continue;
#ifdef MADV_PAGEOUT
        if (madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_PAGEOUT) == 0)
            released += qint64(m.end - m.start);
#endif
    }
    return released;
}

}  // namespace quillmar::LoadableLibrary
