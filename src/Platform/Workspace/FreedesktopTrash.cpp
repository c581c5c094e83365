#include "Platform/Workspace/FreedesktopTrash.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmar::Platform::FreedesktopTrash {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("FreedesktopTrash", text); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

bool lstatOf(const QString& path, struct stat& st) { return ::lstat(native(path).constData(), &st) == 0; }

/// A folder of this user that is not a symbolic link.
bool isOwnFolder(const QString& path) {
    struct stat st {};
    return lstatOf(path, st) && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

QString uid() { return QString::number(::getuid()); }

/// The highest folder above `folder` that is still on the device `device`: the volume's top.
QString topOf(QString folder, dev_t device) {
    for (;;) {
        const QString parent = QFileInfo(folder).absolutePath();
        struct stat st {};
        if (parent == folder || ::stat(native(parent).constData(), &st) != 0 || st.st_dev != device)
            return folder;
        folder = parent;
    }
}

/// The volume top of a Trash folder that is not the home one; empty for the home Trash.
struct Place {
    QString folder;
    QString top;
};

Place placeFor(const QString& path, QString* problem) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString parent = QFileInfo(absolute).absolutePath();
    struct stat parentStat {};
    if (::stat(native(parent).constData(), &parentStat) != 0) {
        if (problem) *problem = tr("The folder that holds it can't be read");
        return {};
    }
    const QString home = homeFolder();
    const QString homeParent = QFileInfo(home).absolutePath();
    struct stat homeStat {};
    const bool homeKnown = ::stat(native(homeParent).constData(), &homeStat) == 0 ||
                           ::stat(native(QDir::homePath()).constData(), &homeStat) == 0;
    if (homeKnown && homeStat.st_dev == parentStat.st_dev) {
        const QString why = homeProblem(home);
        if (why.isEmpty()) return {home, {}};
        if (problem) *problem = why + tr(", so nothing was moved");
        return {};
    }
    const QString top = topOf(parent, parentStat.st_dev);
    // A shared ".Trash" with the sticky bit holds one folder per user.
    const QString shared = top + QStringLiteral("/.Trash");
    struct stat st {};
    if (lstatOf(shared, st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString mine = shared + u'/' + uid();
        struct stat own {};
        if (lstatOf(mine, own) ? isOwnFolder(mine) : ::access(native(shared).constData(), W_OK) == 0)
            return {mine, top};
    }
    const QString mine = top + QStringLiteral("/.Trash-") + uid();
    struct stat own {};
    if (lstatOf(mine, own) ? isOwnFolder(mine) : ::access(native(top).constData(), W_OK) == 0)
        return {mine, top};
    if (problem)
        *problem = tr("The volume at %1 has no Trash you can use, so nothing was moved")
                       .arg(QDir::toNativeSeparators(top));
    return {};
}

/// Makes `path` a private folder unless it is one; false when something else is there.
bool ensureFolder(const QString& path) {
    if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode);
}

QByteArray infoRecord(const QString& original, const QString& top) {
    QByteArray path = native(original);
    // On other volumes the record names the item from the volume's top, so a
    // volume mounted elsewhere later still restores it.
    if (!top.isEmpty() && top != QLatin1String("/") && path.startsWith(native(top) + '/'))
        path = path.mid(native(top).size() + 1);
    // The path's own bytes, escaped as a URL's path is: names that are not UTF-8 survive too.
    QByteArray escaped;
    for (const char c : path) {
        const uchar u = uchar(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/')
            escaped += c;
        else
            escaped += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
    }
    return QByteArrayLiteral("[Trash Info]\nPath=") + escaped + QByteArrayLiteral("\nDeletionDate=") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + '\n';
}

bool writeAll(int fd, const QByteArray& data) {
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

/// The names in a folder as the file system keeps them: bytes, which need not be UTF-8
/// (a name that does not decode must still be measured and deleted).
QList<QByteArray> entriesOf(const QByteArray& dir) {
    QList<QByteArray> names;
    DIR* d = ::opendir(dir.constData());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names << QByteArray(e->d_name);
    }
    ::closedir(d);
    return names;
}

/// A file with several names met in the Trash: its blocks, its names and how many were met.
struct Linked {
    qint64 blocks = 0;
    quint64 links = 0;
    quint64 met = 0;
};
using Seen = QHash<QPair<quint64, quint64>, Linked>;

qint64 allocated(const QByteArray& path, Seen& seen) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return 0;
    qint64 sum = 0;
    if (st.st_nlink <= 1 || S_ISDIR(st.st_mode)) {
        sum += qint64(st.st_blocks) * 512;
    } else {
        // Counted once all its names are met: one that stays outside keeps the blocks.
        Linked& l = seen[qMakePair(quint64(st.st_dev), quint64(st.st_ino))];
        l.blocks = qint64(st.st_blocks) * 512;
        l.links = quint64(st.st_nlink);
        ++l.met;
    }
    if (!S_ISDIR(st.st_mode)) return sum;
    for (const QByteArray& name : entriesOf(path)) sum += allocated(path + '/' + name, seen);
    return sum;
}

/// Deletes an item of the Trash, folders whole (made writable first, as items
/// from read-only places come in read-only); links are removed, never followed.
/// False when something of it is left.
bool removeItem(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.constData()) == 0;
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.constData(), (st.st_mode & 07777) | S_IRWXU);
    for (const QByteArray& name : entriesOf(path)) removeItem(path + '/' + name);
    return ::rmdir(path.constData()) == 0;
}

const char* const kParts[] = {"files", "info", "expunged"};

/// The name an item of "files" had where it was: its record's path, else its name in the Trash.
QString originalName(const QString& folder, const QByteArray& name) {
    QFile record(folder + QStringLiteral("/info/") + QFile::decodeName(name) + QStringLiteral(".trashinfo"));
    if (record.open(QIODevice::ReadOnly))
        for (const QByteArray& line : record.read(64 * 1024).split('\n'))
            if (line.startsWith("Path=")) {
                const QByteArray path = QByteArray::fromPercentEncoding(line.mid(5).trimmed());
                const QString last = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
                if (!last.isEmpty()) return last;
            }
    return QFile::decodeName(name);
}

}  // namespace

QString homeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

QString homeProblem(const QString& home) {
    struct stat st {};
    if (!lstatOf(home, st)) {
        if (errno == ENOENT) return {};
    } else {
        struct stat target {
        }, parent{};
        // A link to a folder of this user on the same volume is still the home Trash.
        if (S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return {};
        if (S_ISLNK(st.st_mode) && ::stat(native(home).constData(), &target) == 0 &&
            S_ISDIR(target.st_mode) && target.st_uid == ::getuid() &&
            ::stat(native(QFileInfo(home).absolutePath()).constData(), &parent) == 0 &&
            target.st_dev == parent.st_dev)
            return {};
    }
    return tr("Your Trash folder (%1) isn't a folder you can use").arg(QDir::toNativeSeparators(home));
}

QString folderFor(const QString& path, QString* problem) { return placeFor(path, problem).folder; }

bool moveToTrash(const QString& path, QString* error, const QString& restoresTo) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat item {};
    if (!lstatOf(absolute, item)) return fail(tr("It's no longer there"));
    QString problem;
    const Place place = placeFor(absolute, &problem);
    if (place.folder.isEmpty()) return fail(problem);
    if (absolute == place.folder || absolute.startsWith(place.folder + u'/'))
        return fail(tr("It's already in the Trash"));
    const QString files = place.folder + QStringLiteral("/files");
    const QString info = place.folder + QStringLiteral("/info");
    if (!ensureFolder(place.folder) || !ensureFolder(files) || !ensureFolder(info))
        return fail(tr("The Trash folder %1 can't take files, so nothing was moved")
                        .arg(QDir::toNativeSeparators(place.folder)));
    const QString original =
        restoresTo.isEmpty() ? absolute : QDir::cleanPath(QFileInfo(restoresTo).absoluteFilePath());
    const QString name = QFileInfo(original).fileName();
    const QByteArray record = infoRecord(original, place.top);
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = n == 1 ? name : QStringLiteral("%1.%2").arg(name).arg(n);
        const QString recordPath = info + u'/' + candidate + QStringLiteral(".trashinfo");
        // The record is claimed first: its name reserves the item's name in "files".
        const int fd = ::open(native(recordPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(
                tr("The Trash's records can't be written: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        }
        const bool written = writeAll(fd, record) && ::fsync(fd) == 0;
        ::close(fd);
        if (!written) {
            ::unlink(native(recordPath).constData());
            return fail(tr("The Trash's records can't be written"));
        }
        const QString target = files + u'/' + candidate;
        if (::renameat2(AT_FDCWD, native(absolute).constData(), AT_FDCWD, native(target).constData(),
                        RENAME_NOREPLACE) != 0) {
            const int why = errno;
            ::unlink(native(recordPath).constData());
            if (why == EEXIST) continue;
            return fail(QString::fromLocal8Bit(strerror(why)));
        }
        struct stat moved {};
        struct stat left {};
        if (lstatOf(target, moved) && moved.st_ino == item.st_ino && !lstatOf(absolute, left)) return true;
        return fail(tr("The Trash didn't take it"));
    }
    return fail(tr("The Trash has too many items of this name"));
}

QStringList folders() {
    QStringList out;
    const QString home = homeFolder();
    if (QFileInfo(home).isDir()) out << home;
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly)) return out;
    QSet<QString> tops;
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2) continue;
        // The table escapes spaces, tabs, newlines and backslashes as octal.
        QByteArray point;
        const QByteArray& raw = fields[1];
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 3 < raw.size()) {
                bool ok = false;
                const int code = raw.mid(i + 1, 3).toInt(&ok, 8);
                if (ok) {
                    point += char(code);
                    i += 3;
                    continue;
                }
            }
            point += raw[i];
        }
        tops.insert(QFile::decodeName(point));
    }
    for (const QString& top : tops) {
        const QString base = top == QLatin1String("/") ? QString() : top;
        for (const QString& candidate :
             {base + QStringLiteral("/.Trash/") + uid(), base + QStringLiteral("/.Trash-") + uid()})
            if (isOwnFolder(candidate) && !out.contains(candidate)) out << candidate;
    }
    return out;
}

Contents measure(const QStringList& trashFolders) {
    Contents c;
    Seen seen;
    for (const QString& folder : trashFolders) {
        for (const char* part : kParts) {
            const QByteArray dir = native(folder) + '/' + part;
            struct stat st {};
            if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            QList<QByteArray> names = entriesOf(dir);
            if (part == kParts[0]) {
                c.items += int(names.size());
                std::sort(names.begin(), names.end());
                if (c.firstItem.isEmpty() && !names.isEmpty())
                    c.firstItem = originalName(folder, names.first());
            }
            for (const QByteArray& name : names) c.bytes += allocated(dir + '/' + name, seen);
        }
    }
    for (const Linked& l : seen)
        if (l.met >= l.links) c.bytes += l.blocks;
    return c;
}

Contents empty(const QStringList& trashFolders) {
    for (const QString& folder : trashFolders) {
        const QByteArray root = native(folder);
        struct stat st {};
        // A part that is a link leads out of the Trash: nothing through it is deleted.
        const auto isFolder = [&](const QByteArray& dir) {
            return ::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        };
        const QByteArray files = root + "/files", info = root + "/info", expunged = root + "/expunged";
        QSet<QByteArray> kept;
        if (isFolder(files))
            for (const QByteArray& name : entriesOf(files))
                if (!removeItem(files + '/' + name)) kept.insert(name);
        // An item that could not be deleted keeps its record, so it can still be put back.
        if (isFolder(info))
            for (const QByteArray& name : entriesOf(info))
                if (!name.endsWith(".trashinfo") || !kept.contains(name.chopped(10)))
                    removeItem(info + '/' + name);
        if (isFolder(expunged))
            for (const QByteArray& name : entriesOf(expunged)) removeItem(expunged + '/' + name);
    }
    return measure(trashFolders);
}

namespace {

/// The entry's path when it is still the file that was seen.
std::optional<QByteArray> stillThere(const Entry& e) {
    const QByteArray path = native(e.folder) + "/files/" + e.name;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || quint64(st.st_dev) != e.device ||
        quint64(st.st_ino) != e.inode)
        return std::nullopt;
    return path;
}

QByteArray recordOf(const Entry& e) { return native(e.folder) + "/info/" + e.name + ".trashinfo"; }

}  // namespace

std::vector<Entry> entries(const QStringList& trashFolders) {
    std::vector<Entry> out;
    for (const QString& folder : trashFolders) {
        const QByteArray files = native(folder) + "/files";
        struct stat st {};
        if (::lstat(files.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        QList<QByteArray> names = entriesOf(files);
        std::sort(names.begin(), names.end());
        for (const QByteArray& name : names) {
            struct stat item {};
            if (::lstat((files + '/' + name).constData(), &item) != 0) continue;
            out.push_back({folder, name, quint64(item.st_dev), quint64(item.st_ino)});
        }
    }
    return out;
}

Contents measureEntries(const std::vector<Entry>& entries) {
    Contents c;
    Seen seen;
    for (const Entry& e : entries) {
        const auto path = stillThere(e);
        if (!path) continue;
        ++c.items;
        if (c.firstItem.isEmpty()) c.firstItem = originalName(e.folder, e.name);
        c.bytes += allocated(*path, seen);
        c.bytes += allocated(recordOf(e), seen);
    }
    for (const Linked& l : seen)
        if (l.met >= l.links) c.bytes += l.blocks;
    return c;
}

Contents emptyEntries(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        // A part that is a link leads out of the Trash: nothing through it is deleted.
        struct stat st {};
        const QByteArray files = native(e.folder) + "/files";
        if (::lstat(files.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const auto path = stillThere(e);
        if (!path) continue;
        // An item that could not be deleted keeps its record, so it can still be put back.
        if (removeItem(*path)) {
            const QByteArray info = native(e.folder) + "/info";
            if (::lstat(info.constData(), &st) == 0 && S_ISDIR(st.st_mode)) ::unlink(recordOf(e).constData());
        }
    }
    return measureEntries(entries);
}

Emptying emptyMeasured(const QStringList& trashFolders) {
    const Contents before = measure(trashFolders);
    Emptying e;
    e.left = empty(trashFolders);
    e.freed = std::max<qint64>(before.bytes - e.left.bytes, 0);
    return e;
}

Emptying emptyEntriesMeasured(const std::vector<Entry>& entries) {
    const Contents before = measureEntries(entries);
    Emptying e;
    e.left = emptyEntries(entries);
    e.freed = std::max<qint64>(before.bytes - e.left.bytes, 0);
    return e;
}

}  // namespace quillmar::Platform::FreedesktopTrash
