#include "Features/Capture/Media/MediaFiles.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace quillmar::MediaFiles {

namespace {

QString withExtension(const QString& base, const QString& extension) {
    return extension.isEmpty() ? base : base + u'.' + extension;
}

/// Gives `from` the name `to` unless `to` exists. EXDEV when the two are on different volumes.
int renameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link fails on an existing name as well.
    if (::link(a.constData(), b.constData()) != 0) return errno;
    ::unlink(a.constData());
    return 0;
}

/// Copies `from` into `to` (a reserved file), all of it, flushed to disk.
bool copyWhole(const QString& from, const QString& to) {
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) break;
        if (out.write(buffer.constData(), n) != n) return false;
    }
    if (!out.flush() || ::fsync(out.handle()) != 0) return false;
    return true;
}

}  // namespace

std::optional<QString> reserve(const QString& folder, const QString& extension) {
    if (!QDir().mkpath(folder)) return std::nullopt;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = QDir(folder).filePath(withExtension(
            u".quillmar-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".part"_s, extension));
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

unsigned documentMode() {
    // The umask read without changing it (umask() itself sets it, for every thread at once).
    QFile status(u"/proc/self/status"_s);
    unsigned mask = 022;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const unsigned read = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) mask = read;
            }
    return 0666u & ~mask;
}

std::optional<QString> placeNoReplace(const QString& from, const QString& folder, const QString& base,
                                      const QString& extension) {
    if (!QDir().mkpath(folder)) return std::nullopt;
    const mode_t mode = mode_t(documentMode());
    ::chmod(QFile::encodeName(from).constData(), mode);
    QString source = from;
    std::optional<QString> copied;
    for (int n = 1; n < 10000; ++n) {
        const QString target = QDir(folder).filePath(numberedName(base, n, extension));
        const int error = renameNoReplace(source, target);
        if (error == 0) {
            if (copied) QFile::remove(from);
            // The new name is kept only once its folder entry is on disk too.
            const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return target;
        }
        if (error == EEXIST) continue;
        if (error == EXDEV && !copied) {
            // Another volume: a full copy beside the destination first.
            copied = reserve(folder, extension);
            if (!copied || !copyWhole(from, *copied)) {
                if (copied) QFile::remove(*copied);
                return std::nullopt;
            }
            ::chmod(QFile::encodeName(*copied).constData(), mode);
            source = *copied;
            --n;  // the same name again, now from the copy
            continue;
        }
        if (copied) QFile::remove(*copied);
        return std::nullopt;
    }
    if (copied) QFile::remove(*copied);
    return std::nullopt;
}

QString numberedName(const QString& base, int n, const QString& extension) {
    return withExtension(n == 1 ? base : base + u' ' + QString::number(n), extension);
}

QString freePath(const QString& folder, const QString& base, const QString& extension) {
    const QDir dir(folder);
    for (int n = 1;; ++n) {
        const QString candidate = dir.filePath(numberedName(base, n, extension));
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink()) return candidate;
    }
}

std::optional<QString> moveIntoPlace(const QString& from, const QString& to) {
    const QFileInfo info(to);
    return placeNoReplace(from, info.absolutePath(), info.completeBaseName(), info.suffix());
}

std::optional<qint64> freeSpace(const QString& folder) {
    QString path = folder;
    while (!path.isEmpty() && !QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path) break;
        path = parent;
    }
    struct statvfs info {};
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

QString stagingFolder() {
    const QString folder = AppPaths::caches() + u"/Staging"_s;
    AtomicFile::makePrivateDirectory(folder);
    return folder;
}

}  // namespace quillmar::MediaFiles
