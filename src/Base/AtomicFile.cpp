#include "Base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace quillmar::AtomicFile {
namespace {
Q_LOGGING_CATEGORY(lcFiles, "com.quillmar.app.files")
constexpr auto kPrivateDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

std::mutex s_faultsMutex;
std::shared_ptr<const std::function<int(const QString&)>> s_faults;

int injectedError(const QString& path) {
    std::shared_ptr<const std::function<int(const QString&)>> faults;
    {
        std::lock_guard lock(s_faultsMutex);
        faults = s_faults;
    }
    return faults && *faults ? (*faults)(path) : 0;
}

/// The file a write to `path` replaces: symbolic links are followed, so that a
/// settings file kept elsewhere through a link stays there.
QString finalPath(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth) info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.absoluteFilePath();
}

/// Writes every byte, through interruptions and short writes.
bool writeAll(int fd, const QByteArray& data, const QString& path) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        if (const int fault = injectedError(path)) {
            errno = fault;
            return false;
        }
        const ssize_t n = ::write(fd, p, size_t(std::min<qsizetype>(left, qsizetype(1) << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

/// Whether the open file holds exactly `data`.
bool readsBack(int fd, const QByteArray& data) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    QByteArray back(data.size() + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < back.size()) {
        const ssize_t n = ::read(fd, back.data() + got, size_t(back.size() - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    return got == data.size() && std::memcmp(back.constData(), data.constData(), size_t(got)) == 0;
}

bool syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int rc;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    // Some file systems cannot sync a folder at all; that is no failure of ours.
    return rc == 0 || errno == EINVAL || errno == EROFS;
}

bool writeFile(const QString& path, const QByteArray& data, bool verify, QString* error) {
    const auto fail = [&](const char* what, const QString& why) {
        qCWarning(lcFiles) << what << path << "-" << why;
        if (error) *error = why;
        return false;
    };
    const QString target = finalPath(path);
    const QString folder = QFileInfo(target).absolutePath();
    if (!makePrivateDirectory(folder)) return fail("cannot create the folder of", reason(errno));

    // The new content goes to a file of its own beside the old one; the old
    // file is touched only by the final rename.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + QFileInfo(target).fileName() +
                                             QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail("cannot create a file beside", reason(errno));
    const auto abandon = [&](const char* what, int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(what, code ? reason(code) : QStringLiteral("the new file did not read back as written"));
    };
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return abandon("cannot set the mode of the new", errno);
    if (!writeAll(fd, data, target)) return abandon("cannot write", errno);
    int rc;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return abandon("cannot sync", errno);
    if (verify && !readsBack(fd, data)) return abandon("cannot verify", 0);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail("cannot close", reason(code));
    }
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail("cannot replace", reason(code));
    }
    // The rename itself lives in the folder: until the folder is synced, a
    // power cut may bring the old file back.
    if (!syncFolder(QFile::encodeName(folder))) return fail("cannot sync the folder of", reason(errno));
    return true;
}

}  // namespace

QString reason(int error) {
    switch (error) {
        case ENOSPC: return QStringLiteral("the disk is full");
        case EDQUOT: return QStringLiteral("your disk quota is used up");
        case EACCES:
        case EPERM: return QStringLiteral("Quillmar isn't allowed to write there");
        case EROFS: return QStringLiteral("the disk is read-only");
        case EIO: return QStringLiteral("the disk reported an error");
        case ENOENT: return QStringLiteral("its folder doesn't exist");
        case ENOTDIR:
        case EEXIST: return QStringLiteral("something else is in the way of its folder");
        case EISDIR: return QStringLiteral("a folder is in the way");
        case EMFILE:
        case ENFILE: return QStringLiteral("too many files are open");
        default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

bool makePrivateDirectory(const QString& dir) {
    QFileInfo info(dir);
    if (info.isDir()) return true;
    if (info.exists()) {
        errno = ENOTDIR;
        return false;
    }
    // Create each missing level ourselves so that every new folder is 0700.
    // Walk up by name: QDir::cdUp refuses to move into a parent that does not exist yet.
    QStringList missing;
    QString probe = QDir::cleanPath(info.absoluteFilePath());
    while (!QFileInfo::exists(probe)) {
        missing.prepend(probe);
        const QString parent = QFileInfo(probe).path();
        if (parent == probe) break;
        probe = parent;
    }
    for (const QString& path : missing) {
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
            const int code = errno;
            if (!QFileInfo(path).isDir()) {
                qCWarning(lcFiles) << "cannot create" << path << "-" << reason(code);
                errno = code;
                return false;
            }
            continue;
        }
        QFile::setPermissions(path, kPrivateDir);
    }
    return true;
}

bool write(const QString& path, const QByteArray& data, QString* error) {
    return writeFile(path, data, false, error);
}

bool writeVerified(const QString& path, const QByteArray& data, QString* error) {
    return writeFile(path, data, true, error);
}

void setWriteFaultsForTesting(std::function<int(const QString& path)> errorFor) {
    auto faults =
        errorFor ? std::make_shared<const std::function<int(const QString&)>>(std::move(errorFor)) : nullptr;
    std::lock_guard lock(s_faultsMutex);
    s_faults = std::move(faults);
}

}  // namespace quillmar::AtomicFile
