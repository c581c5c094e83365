#include "Features/AppUpdates/Shared/AppsFiles.h"

#include "Core/HUD.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/DesktopEntries.h"
#include "Platform/Workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmar {

std::optional<FileIdentity> FileIdentity::of(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// ---- TrashGuard

namespace {

QString& homeOverride() {
    static QString s;
    return s;
}

QString standardised(const QString& path) { return QDir::cleanPath(path); }

const QList<QPair<QByteArray, QString>>& userFolderKeys() {
    static const QList<QPair<QByteArray, QString>> keys = {
        {"XDG_DESKTOP_DIR", QStringLiteral("Desktop")},
        {"XDG_DOCUMENTS_DIR", QStringLiteral("Documents")},
        {"XDG_DOWNLOAD_DIR", QStringLiteral("Downloads")},
        {"XDG_MUSIC_DIR", QStringLiteral("Music")},
        {"XDG_PICTURES_DIR", QStringLiteral("Pictures")},
        {"XDG_VIDEOS_DIR", QStringLiteral("Videos")},
        {"XDG_TEMPLATES_DIR", QStringLiteral("Templates")},
        {"XDG_PUBLICSHARE_DIR", QStringLiteral("Public")},
    };
    return keys;
}

/// The folders that the user's folder settings name, by key.
QMap<QByteArray, QString> configuredUserFolders(const QString& home) {
    QMap<QByteArray, QString> folders;
    const bool ownHome = homeOverride().isEmpty();
    const QString config = ownHome
                               ? qEnvironmentVariable("XDG_CONFIG_HOME", home + QStringLiteral("/.config"))
                               : home + QStringLiteral("/.config");
    QFile file(config + QStringLiteral("/user-dirs.dirs"));
    if (file.open(QIODevice::ReadOnly)) {
        const auto& keys = userFolderKeys();
        const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
        for (QByteArray line : lines) {
            line = line.trimmed();
            const int eq = line.indexOf('=');
            if (line.startsWith('#') || eq <= 0) continue;
            const QByteArray key = line.left(eq);
            if (std::none_of(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; }))
                continue;
            QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
            if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
                value = value.mid(1, value.size() - 2);
            value.replace(QStringLiteral("$HOME"), home);
            if (value.startsWith(u'/')) folders.insert(key, standardised(value));
        }
    }
    return folders;
}

/// The desktop's user folders from the user's folder settings, and their usual names.
QStringList userFolders(const QString& home) {
    QStringList folders;
    for (const auto& [key, name] : userFolderKeys()) folders << home + u'/' + name;
    folders << configuredUserFolders(home).values();
    return folders;
}

QStringList protectedPaths(const QString& home) {
    QStringList paths = {
        QStringLiteral("/"),       QStringLiteral("/bin"),   QStringLiteral("/boot"),
        QStringLiteral("/dev"),    QStringLiteral("/etc"),   QStringLiteral("/home"),
        QStringLiteral("/lib"),    QStringLiteral("/lib32"), QStringLiteral("/lib64"),
        QStringLiteral("/libx32"), QStringLiteral("/media"), QStringLiteral("/mnt"),
        QStringLiteral("/opt"),    QStringLiteral("/proc"),  QStringLiteral("/root"),
        QStringLiteral("/run"),    QStringLiteral("/sbin"),  QStringLiteral("/snap"),
        QStringLiteral("/srv"),    QStringLiteral("/sys"),   QStringLiteral("/tmp"),
        QStringLiteral("/usr"),    QStringLiteral("/var"),
    };
    paths << home;
    paths << userFolders(home);
    for (const char* sub : {"/.local", "/.local/share", "/.local/state", "/.local/bin", "/.config", "/.cache",
                            "/.local/share/Trash", "/.local/share/applications", "/.var", "/.var/app",
                            "/Applications", "/.ssh", "/.gnupg"})
        paths << home + QString::fromLatin1(sub);
    if (homeOverride().isEmpty()) {
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            if (const QString v = qEnvironmentVariable(var); v.startsWith(u'/')) paths << standardised(v);
    }
    return paths;
}

}  // namespace

QString TrashGuard::home() {
    return standardised(homeOverride().isEmpty() ? QDir::homePath() : homeOverride());
}

void TrashGuard::setHomeForTesting(const QString& home) { homeOverride() = home; }

QString TrashGuard::userFolder(const QByteArray& key) {
    const QString h = home();
    if (const QString configured = configuredUserFolders(h).value(key); !configured.isEmpty())
        return configured;
    for (const auto& [k, name] : userFolderKeys())
        if (k == key) return h + u'/' + name;
    return {};
}

bool TrashGuard::isProtected(const QString& path) {
    return protectedPaths(home()).contains(standardised(path));
}

bool TrashGuard::isSafeToTrash(const QString& path) {
    const QString h = home();
    const QString p = standardised(path);
    if (protectedPaths(h).contains(p)) return false;
    if (!p.startsWith(h + u'/')) return false;
    return !hasSymlink(p, h);
}

bool TrashGuard::hasSymlink(const QString& path, const QString& base) {
    QString current = standardised(path);
    while (base.size() < current.size()) {
        if (!current.startsWith(base)) return false;
        struct stat st {};
        if (::lstat(QFile::encodeName(current).constData(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
        const int slash = current.lastIndexOf(u'/');
        if (slash <= 0) break;
        current.truncate(slash);
    }
    return false;
}

bool TrashGuard::isExcluded(const QString& path, const QStringList& excluded) {
    for (const QString& e : excluded) {
        if (path == e) return true;
        const QString prefix = e.endsWith(u'/') ? e : e + u'/';
        if (path.startsWith(prefix)) return true;
    }
    return false;
}

// ---- Recycler

namespace {

struct BatchResult {
    QStringList trashed, failed;
    QString firstError;
};

BatchResult recycleBatch(const QStringList& batch, std::shared_ptr<Platform::Workspace> workspace) {
    BatchResult r;
    for (const QString& path : batch) {
        QString error;
        bool ok = false;
        if (TrashGuard::isProtected(path)) {
            error = QStringLiteral("%1 is a protected folder").arg(QFileInfo(path).fileName());
        } else if (workspace) {
            ok = workspace->recycle(path, &error);
        } else {
            error = QStringLiteral("No Trash is available");
        }
        (ok ? r.trashed : r.failed) << path;
        if (!ok && r.firstError.isEmpty()) r.firstError = error;
    }
    return r;
}

struct RecycleRun {
    QStringList paths;
    int batchSize = 1;
    int done = 0;
    QPointer<QObject> context;
    std::function<void(double)> progress;
    std::function<bool()> isCancelled;
    std::function<void(Recycler::Outcome)> finish;
    Recycler::Outcome outcome;
    std::shared_ptr<Platform::Workspace> workspace;
};

void nextBatch(std::shared_ptr<RecycleRun> run) {
    if (!run->context) return;
    if (run->done == run->paths.size()) {
        run->finish(run->outcome);
        return;
    }
    if (run->isCancelled && run->isCancelled()) {
        run->outcome.cancelled = true;
        run->finish(run->outcome);
        return;
    }
    const QStringList batch = run->paths.mid(run->done, run->batchSize);
    auto workspace = run->workspace;
    DiskUsage::background<BatchResult>(
        run->context, [batch, workspace] { return recycleBatch(batch, workspace); },
        [run, size = int(batch.size())](BatchResult r) {
            run->outcome.trashed << r.trashed;
            run->outcome.failed << r.failed;
            if (run->outcome.firstError.isEmpty()) run->outcome.firstError = r.firstError;
            run->done += size;
            if (run->progress) run->progress(double(run->done) / double(run->paths.size()));
            nextBatch(run);
        });
}

}  // namespace

void Recycler::recycle(const QStringList& paths, int batchSize, QObject* context,
                       std::function<void(double)> progress, std::function<bool()> isCancelled,
                       std::function<void(Outcome)> done) {
    auto run = std::make_shared<RecycleRun>();
    run->paths = paths;
    run->batchSize = std::max(batchSize, 1);
    run->context = context;
    run->progress = std::move(progress);
    run->isCancelled = std::move(isCancelled);
    run->finish = [context = QPointer<QObject>(context), done = std::move(done)](Outcome o) {
        if (context && done) done(std::move(o));
    };
    run->workspace = Platform::services().workspace;
    if (paths.isEmpty()) {
        // Nothing to hand over: no progress and no cancel question, as a batch would ask.
        QMetaObject::invokeMethod(
            context, [run] { run->finish({}); }, Qt::QueuedConnection);
        return;
    }
    nextBatch(run);
}

// ---- FileMover

QString FileMover::uniqueDestination(const QString& name, const QString& folder) {
    const QDir dir(folder);
    QString candidate = dir.filePath(name);
    if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) return candidate;
    const int dot = name.lastIndexOf(u'.');
    const bool hasExt = dot > 0 && dot < name.size() - 1;
    const QString base = hasExt ? name.left(dot) : name;
    const QString ext = hasExt ? name.mid(dot + 1) : QString();
    for (int n = 2; n <= 9999; ++n) {
        candidate = dir.filePath(hasExt ? QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(ext)
                                        : QStringLiteral("%1 %2").arg(base).arg(n));
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) return candidate;
    }
    return candidate;
}

QString FileMover::failureText(const QString& source, const QString& folder, int error) {
    const QString name = QFileInfo(source).fileName();
    const QString into = QFileInfo(QDir::cleanPath(folder)).fileName();
    QString why;
    switch (error) {
        case EEXIST:
        case ENOTEMPTY: why = QStringLiteral("a file of that name is already in %1").arg(into); break;
        case EACCES:
        case EPERM: why = QStringLiteral("you don't have permission to move it to %1").arg(into); break;
        case ENOSPC:
        case EDQUOT: why = QStringLiteral("there isn't enough space in %1").arg(into); break;
        case EROFS: why = QStringLiteral("%1 is on a disk that can't be written to").arg(into); break;
        case ENOENT:
            why = QFileInfo(folder).isDir() ? QStringLiteral("it's no longer there")
                                            : QStringLiteral("%1 is no longer there").arg(into);
            break;
        default: why = QString::fromLocal8Bit(std::strerror(error)); break;
    }
    return QStringLiteral("\u201c%1\u201d couldn't be moved: %2").arg(name, why);
}

namespace {

/// Copies `source` to the new name `destination` (never over a file there) and removes the
/// source; on failure nothing is left at `destination` and errno says why.
bool copyAcross(const QString& source, const QString& destination) {
    const QByteArray from = QFile::encodeName(source), to = QFile::encodeName(destination);
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EXDEV;  // a folder or link across disks is not copied here
        return false;
    }
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int why = errno;
        ::close(in);
        errno = why;
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    int why = errno;
    if (ok && ::fsync(out) != 0) {
        ok = false;
        why = errno;
    }
    if (::close(out) != 0 && ok) {
        ok = false;
        why = errno;
    }
    ::close(in);
    // The source goes only once the copy is whole; a copy that stays beside it is no move.
    if (ok && ::unlink(from.constData()) != 0) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        ::unlink(to.constData());
        errno = why;
    }
    return ok;
}

}  // namespace

FileMover::Outcome FileMover::moveNow(const QStringList& sources, const QString& folder) {
    Outcome outcome;
    for (const QString& source : sources) {
        const QString destination = uniqueDestination(QFileInfo(source).fileName(), folder);
        // No replacing: a name taken between the choice and the move fails rather than overwrites.
        bool ok = ::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                              QFile::encodeName(destination).constData(), RENAME_NOREPLACE) == 0;
        if (!ok && errno == EXDEV) ok = copyAcross(source, destination);
        if (ok) {
            outcome.moved << source;
            if (const QString name = QFileInfo(destination).fileName(); name != QFileInfo(source).fileName())
                outcome.renamedTo << name;
            continue;
        }
        const int error = errno;
        outcome.failed << source;
        if (outcome.firstError.isEmpty()) outcome.firstError = failureText(source, folder, error);
    }
    return outcome;
}

void FileMover::move(const QStringList& sources, const QString& folder, QObject* context,
                     std::function<void(Outcome)> done) {
    DiskUsage::background<Outcome>(
        context, [sources, folder] { return moveNow(sources, folder); }, std::move(done));
}

// ---- DiskUsage

namespace {

qint64 allocated(const struct stat& st) { return qint64(st.st_blocks) * 512; }

/// Files with several names met so far, with their blocks and how many of their names were met.
struct Linked {
    qint64 blocks = 0;
    nlink_t links = 0;
    nlink_t met = 0;
};
using Seen = std::map<std::pair<dev_t, ino_t>, Linked>;

/// Counts a plain entry at once; a file with several names waits in `seen`.
qint64 counted(const struct stat& st, Seen& seen) {
    if (st.st_nlink <= 1 || S_ISDIR(st.st_mode)) return allocated(st);
    Linked& l = seen[{st.st_dev, st.st_ino}];
    l.blocks = allocated(st);
    l.links = st.st_nlink;
    ++l.met;
    return 0;
}

/// Sums the entries below the open folder `fd`; false when cancelled.
bool walk(int fd, qint64& total, qint64& count, Seen& seen, const CancelFlag* cancel) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return true;
    }
    bool going = true;
    while (going) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        if (cancel && ++count % 512 == 0 && cancel->isCancelled()) {
            going = false;
            break;
        }
        if (!cancel) ++count;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        total += counted(st, seen);
        if (S_ISDIR(st.st_mode)) {
            const int child =
                ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) going = walk(child, total, count, seen, cancel);
        }
    }
    ::closedir(dir);
    return going;
}

/// The walk's sum; `whole` counts only files all of whose names were met.
qint64 measured(const QString& path, const CancelFlag* cancel, bool whole) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0 || S_ISLNK(st.st_mode)) return 0;
    if (S_ISREG(st.st_mode)) return whole && st.st_nlink > 1 ? 0 : allocated(st);
    if (!S_ISDIR(st.st_mode)) return 0;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    qint64 total = allocated(st), count = 0;
    Seen seen;
    walk(fd, total, count, seen, cancel);
    for (const auto& [key, l] : seen)
        if (!whole || l.met >= l.links) total += l.blocks;
    return total;
}

}  // namespace

qint64 DiskUsage::size(const QString& path, const CancelFlag* cancel) {
    return measured(path, cancel, false);
}

qint64 DiskUsage::freeable(const QString& path, const CancelFlag* cancel) {
    return measured(path, cancel, true);
}

void DiskUsage::measure(const QString& path, QObject* context, std::function<void(qint64)> done) {
    background<qint64>(
        context, [path] { return size(path); }, std::move(done));
}

// ---- Launcher

bool Launcher::openApp(const QString& path) {
    bool ok = false;
    const QFileInfo info(path);
    if (path.endsWith(QLatin1String(".desktop"))) {
        ok = Platform::DesktopEntries::launch(path).has_value();
    } else if (info.isFile() && info.isExecutable()) {
        ok = QProcess::startDetached(info.absoluteFilePath(), {}, info.absolutePath());
    } else if (auto workspace = Platform::services().workspace) {
        ok = info.exists() && workspace->openURL(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    if (!ok) HUD::show(QStringLiteral("Couldn't open the app"), QStringLiteral("exclamationmark.triangle"));
    return ok;
}

void Launcher::open(const QUrl& url) {
    if (auto workspace = Platform::services().workspace) workspace->openURL(url);
}

}  // namespace quillmar
