#include "Features/AppUpdates/Messaging/ChatScanner.h"

#include "Features/AppUpdates/Shared/DuplicateFinder.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quillmar {
namespace {

bool isPartial(const QString& name) {
    static const QStringList partial{QStringLiteral("download"), QStringLiteral("part"),
                                     QStringLiteral("partial"), QStringLiteral("crdownload"),
                                     QStringLiteral("tmp")};
    const int dot = name.lastIndexOf(u'.');
    return dot >= 0 && partial.contains(name.mid(dot + 1).toLower());
}

QDateTime fromStatx(const statx_timestamp& t) {
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

QString readAttribute(const QByteArray& path, const char* name) {
    char buffer[8192];
    const ssize_t n = ::lgetxattr(path.constData(), name, buffer, sizeof buffer);
    if (n <= 0) return {};
    // Some writers include the terminating zero.
    return QString::fromUtf8(buffer, n > 0 && buffer[n - 1] == '\0' ? n - 1 : n);
}

/// The entry test and the file's record, once its app is known. `app` decides
/// from the provenance; none skips the entry.
template <typename Attribute>
std::optional<ChatFile> examine(int dirFd, const QString& folder, const char* name, Attribute attribute) {
    const QString fileName = QFile::decodeName(name);
    // Hidden files, files still downloading and the folder notes of other systems never count.
    if (fileName.startsWith(u'.') || isPartial(fileName)) return std::nullopt;
    struct statx stx {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &stx) !=
        0)
        return std::nullopt;
    if (!S_ISREG(stx.stx_mode)) return std::nullopt;
    const QString path = folder + u'/' + fileName;
    const std::optional<ChatApp> app = attribute(QFile::encodeName(path));
    if (!app) return std::nullopt;

    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    ChatFile file;
    file.path = path;
    file.app = *app;
    file.kind = chatFileKindOf(path, type.isDefault() ? QString() : type.name());
    file.size = qint64(stx.stx_blocks) * 512;
    file.modified = fromStatx(stx.stx_mtime);
    // The birth time is when the download arrived; file systems that keep
    // none leave the content's time as the nearest record.
    file.downloaded = (stx.stx_mask & STATX_BTIME) ? fromStatx(stx.stx_btime) : file.modified;
    file.identity =
        FileIdentity{uint64_t(makedev(stx.stx_dev_major, stx.stx_dev_minor)), uint64_t(stx.stx_ino)};
    file.links = int(stx.stx_nlink);
    file.root = folder;
    return file;
}

/// Lists one folder's entries; false when it cannot be opened.
template <typename Visit>
bool listFolder(const QString& folder, Visit visit) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        if (!visit(::dirfd(dir), entry)) break;
    }
    ::closedir(dir);
    return true;
}

/// Walks a folder and its visible subfolders, never following links. False
/// when the flag stopped it.
bool walk(const QString& folder, ChatApp app, const CancelFlag& cancel, std::vector<ChatFile>& out) {
    bool going = true;
    QStringList subfolders;
    listFolder(folder, [&](int dirFd, const dirent* entry) {
        if (cancel.isCancelled()) return going = false;
        if (entry->d_name[0] == '.') return true;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            subfolders << folder + u'/' + QFile::decodeName(entry->d_name);
            return true;
        }
        if (auto file = examine(dirFd, folder, entry->d_name, [app](const QByteArray&) { return app; }))
            out.push_back(std::move(*file));
        return true;
    });
    for (const QString& sub : subfolders)
        if (going) going = walk(sub, app, cancel, out);
    return going;
}

}  // namespace

QString ChatScanner::downloadsFolder() { return TrashGuard::userFolder("XDG_DOWNLOAD_DIR"); }

Provenance ChatScanner::provenanceOf(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    return {readAttribute(native, "user.xdg.origin.url"), readAttribute(native, "user.xdg.referrer.url")};
}

ChatScanner::Result ChatScanner::scan(const std::set<ChatApp>& apps, const CancelFlag& cancel) {
    Result result;
    const QString downloads = downloadsFolder();
    bool stopped = false;
    result.downloadsReadable = listFolder(downloads, [&](int dirFd, const dirent* entry) {
        if (cancel.isCancelled()) {
            stopped = true;
            return false;
        }
        const auto byOrigin = [&apps](const QByteArray& path) -> std::optional<ChatApp> {
            char probe;
            // Most downloads carry no origin: one cheap look before reading both.
            if (::lgetxattr(path.constData(), "user.xdg.origin.url", &probe, 0) < 0 &&
                ::lgetxattr(path.constData(), "user.xdg.referrer.url", &probe, 0) < 0)
                return std::nullopt;
            const auto app = chatAppFrom(provenanceOf(QFile::decodeName(path)));
            return app && apps.count(*app) ? app : std::nullopt;
        };
        if (auto file = examine(dirFd, downloads, entry->d_name, byOrigin))
            result.files.push_back(std::move(*file));
        return true;
    });
    if (stopped) return result;

    for (ChatApp app : apps) {
        for (const QString& sub : downloadSubfolders(app)) {
            if (!walk(downloads + u'/' + sub, app, cancel, result.files)) return result;
        }
    }
    return result;
}

QSet<QString> ChatScanner::duplicateExtras(const std::vector<ChatFile>& files, const CancelFlag& cancel) {
    // Sizes on disk round up to blocks: the finder compares true lengths.
    std::vector<DuplicateFinder::Candidate> candidates;
    candidates.reserve(files.size());
    for (const ChatFile& f : files) {
        struct stat st {};
        const bool ok = ::lstat(QFile::encodeName(f.path).constData(), &st) == 0 && S_ISREG(st.st_mode);
        candidates.push_back({f.path, ok ? qint64(st.st_size) : 0});
    }
    QSet<QString> extras;
    for (std::vector<int> group : DuplicateFinder::groups(candidates, &cancel)) {
        std::stable_sort(group.begin(), group.end(), [&](int a, int b) {
            return files[size_t(a)].downloaded < files[size_t(b)].downloaded;
        });
        // A name of a file that has other names is no extra copy: moving it frees nothing.
        for (size_t i = 1; i < group.size(); ++i)
            if (!files[size_t(group[i])].isHardLink()) extras.insert(files[size_t(group[i])].path);
    }
    return extras;
}

}  // namespace quillmar
