#include "Platform/Hardware/KernelFiles.h"

#include <QDir>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace quillmar::Platform::KernelFiles {

std::optional<QByteArray> readFile(const QByteArray& path, int limit) {
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QByteArray out;
    char buffer[4096];
    while (out.size() < limit) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, n);
    }
    ::close(fd);
    return out;
}

std::optional<int64_t> readInteger(const QByteArray& path) {
    auto text = readFile(path, 64);
    if (!text) return std::nullopt;
    bool ok = false;
    qlonglong v = text->trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

QByteArray readWord(const QByteArray& path) {
    auto text = readFile(path, 256);
    return text ? text->trimmed() : QByteArray();
}

bool exists(const QByteArray& path) { return ::access(path.constData(), F_OK) == 0; }

QStringList folderNames(const QByteArray& path) {
    QDir dir(QString::fromLocal8Bit(path));
    return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

std::optional<QByteArray> linkTarget(const QByteArray& path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer) return std::nullopt;
    return QByteArray(buffer, n);
}

std::vector<Descriptor> descriptors(const QByteArray& processFolder) {
    std::vector<Descriptor> out;
    const QByteArray folder = processFolder + "/fd";
    DIR* fds = ::opendir(folder.constData());
    if (!fds) return out;
    while (dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        const QByteArray name(entry->d_name);
        if (auto target = linkTarget(folder + '/' + name)) out.push_back({name, std::move(*target)});
    }
    ::closedir(fds);
    return out;
}

std::vector<int> numbered(const QByteArray& folder, const QString& prefix, const QString& suffix) {
    QDir dir(QString::fromLocal8Bit(folder));
    std::vector<int> out;
    const QStringList names = dir.entryList({prefix + u'*' + suffix}, QDir::Files | QDir::System);
    for (const QString& name : names) {
        bool ok = false;
        int n = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()).toInt(&ok);
        if (ok) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<double> readDouble(const QByteArray& path, double scale) {
    auto v = readInteger(path);
    if (!v) return std::nullopt;
    return double(*v) / scale;
}

std::optional<int> readHex(const QByteArray& path) {
    bool ok = false;
    int v = readWord(path).toInt(&ok, 16);
    return ok ? std::optional<int>(v) : std::nullopt;
}

}  // namespace quillmar::Platform::KernelFiles
