#include "Features/Files/DiskImages/DiskImageScan.h"

#include "Base/Shell.h"
#include "Platform/Workspace/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace quillmar {

QString DiskImageCandidate::displayName() const {
    if (const App* a = app()) return a->info.name;
    return QFileInfo(package()->path).completeBaseName();
}

namespace DiskImageScan {

namespace {

const QStringList kPackageSuffixes{u"deb"_s, u"rpm"_s, u"flatpakref"_s};

/// The first desktop entry of `folder` (not its sub-folders).
QString desktopEntryIn(const QString& folder) {
    const QStringList entries = QDir(folder).entryList({u"*.desktop"_s}, QDir::Files, QDir::Name);
    return entries.isEmpty() ? QString() : folder + u'/' + entries.constFirst();
}

/// Allocated bytes of a file or a whole folder (links not followed).
int64_t allocated(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    int64_t total = int64_t(st.st_blocks) * 512;
    if (!S_ISDIR(st.st_mode)) return total;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (::lstat(QFile::encodeName(it.filePath()).constData(), &st) == 0)
            total += int64_t(st.st_blocks) * 512;
    }
    return total;
}

/// The icon of an entry in `folder`: an absolute path or a file named after it there.
QString iconIn(const QString& folder, const QString& icon) {
    if (icon.isEmpty()) return {};
    for (const QString& candidate : {folder + u'/' + icon, folder + u'/' + icon + u".png"_s,
                                     folder + u'/' + icon + u".svg"_s, folder + u"/.DirIcon"_s}) {
        const QFileInfo info(candidate);
        // A link must stay inside the folder it came with.
        const QString target = info.canonicalFilePath();
        if (info.isFile() && target.startsWith(QFileInfo(folder).canonicalFilePath() + u'/')) return target;
    }
    return {};
}

/// Reads the desktop entry and icon packed inside an AppImage by unpacking just those
/// two files into `scratch` (nothing of it runs).
void readAppImage(const QString& path, const QString& scratch, DiskImageCandidate::AppInfo& info) {
    const auto offset = appImageOffset(path);
    if (!offset || scratch.isEmpty()) return;
    const QString into = scratch + u"/appimage-"_s + QString::number(qHash(path), 16);
    QDir(into).removeRecursively();
    QDir().mkpath(scratch);
    const Shell::Result r =
        Shell::runBlocking(u"/usr/bin/unsquashfs"_s,
                           {u"-no-progress"_s, u"-quiet"_s, u"-offset"_s, QString::number(*offset), u"-d"_s,
                            into, path, u"/*.desktop"_s, u"/.DirIcon"_s, u"/*.png"_s, u"/*.svg"_s},
                           std::nullopt, 30);
    if (!r.succeeded()) return;
    const QString entryPath = desktopEntryIn(into);
    if (entryPath.isEmpty()) return;
    const auto entry = Platform::DesktopEntries::read(entryPath);
    if (!entry) return;
    if (!entry->name.isEmpty()) info.name = entry->name;
    info.bundleID = QFileInfo(entryPath).completeBaseName();
    if (const QString v = entry->extensions.value(u"X-AppImage-Version"_s); !v.isEmpty()) info.version = v;
    info.iconPath = iconIn(into, entry->icon);
}

}  // namespace

bool isOfferedImage(const QString& image) {
    const QString lower = image.toLower();
    if (!lower.endsWith(u".iso"_s) && !lower.endsWith(u".img"_s)) return false;
    // Images a package manager downloaded for itself are its business.
    return !image.contains(u"/.cache/Homebrew/"_s) && !image.contains(u"/var/cache/"_s);
}

std::optional<qint64> appImageOffset(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray h = f.read(64);
    if (h.size() < 64 || !h.startsWith("\x7f"
                                       "ELF"))
        return std::nullopt;
    const bool is64 = h[4] == 2;
    const bool little = h[5] == 1;
    auto u16 = [&](int at) {
        return little ? qFromLittleEndian<quint16>(h.constData() + at)
                      : qFromBigEndian<quint16>(h.constData() + at);
    };
    auto u32 = [&](int at) {
        return little ? qFromLittleEndian<quint32>(h.constData() + at)
                      : qFromBigEndian<quint32>(h.constData() + at);
    };
    auto u64 = [&](int at) {
        return little ? qFromLittleEndian<quint64>(h.constData() + at)
                      : qFromBigEndian<quint64>(h.constData() + at);
    };
    // The section headers close the ELF part; the file system follows them.
    const quint64 shoff = is64 ? u64(0x28) : u32(0x20);
    const quint16 shentsize = is64 ? u16(0x3A) : u16(0x2E);
    const quint16 shnum = is64 ? u16(0x3C) : u16(0x30);
    const quint64 end = shoff + quint64(shentsize) * shnum;
    if (end == 0 || end > quint64(f.size())) return std::nullopt;
    return qint64(end);
}

bool isAppImage(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray h = f.read(11);
    // The mark sits in the ELF header's padding: "AI" and the format's type.
    return h.size() == 11 &&
           h.startsWith(
               "\x7f"
               "ELF") &&
           h.mid(8, 2) == "AI" && (h[10] == 1 || h[10] == 2);
}

bool isAppFolder(const QString& path) {
    const QFileInfo run(path + u"/AppRun"_s);
    if (!run.isFile() || !run.isExecutable()) return false;
    // The program must lie inside the folder.
    const QString root = QFileInfo(path).canonicalFilePath();
    if (!run.canonicalFilePath().startsWith(root + u'/')) return false;
    return !desktopEntryIn(path).isEmpty();
}

DiskImageCandidate::AppInfo info(const QString& path, const QString& installFolder, const QString& scratch) {
    DiskImageCandidate::AppInfo info;
    const QFileInfo file(path);
    info.fileName = file.fileName();
    info.name = file.completeBaseName();
    if (file.isDir()) {
        const QString entryPath = desktopEntryIn(path);
        if (const auto entry = Platform::DesktopEntries::read(entryPath)) {
            if (!entry->name.isEmpty()) info.name = entry->name;
            info.bundleID = QFileInfo(entryPath).completeBaseName();
            if (const QString v = entry->extensions.value(u"X-AppImage-Version"_s); !v.isEmpty())
                info.version = v;
            info.iconPath = iconIn(path, entry->icon);
        }
    } else {
        readAppImage(path, scratch, info);
    }
    info.bytes = allocated(path);
    const QString existing = installFolder + u'/' + info.fileName;
    if (QFileInfo::exists(existing) || QFileInfo(existing).isSymLink()) {
        // The installed copy's version is read the same way as the offered one's.
        DiskImageCandidate::AppInfo installed;
        const QFileInfo there(existing);
        if (there.isDir() && !there.isSymLink()) {
            if (const auto entry = Platform::DesktopEntries::read(desktopEntryIn(existing)))
                if (const QString v = entry->extensions.value(u"X-AppImage-Version"_s); !v.isEmpty())
                    installed.version = v;
        } else if (there.isFile() && !there.isSymLink() && isAppImage(existing)) {
            readAppImage(existing, scratch.isEmpty() ? QString() : scratch + u"/installed"_s, installed);
        }
        info.existing = DiskImageCandidate::AppInfo::Existing{existing, installed.version};
    }
    return info;
}

std::optional<DiskImageCandidate::Content> contents(const QString& volume, const QString& installFolder,
                                                    const QString& scratch) {
    QDir dir(volume);
    if (!dir.exists() || !dir.isReadable()) return std::nullopt;
    std::vector<QString> apps;
    std::vector<QString> packages;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.isSymLink()) continue;
        const QString suffix = entry.suffix().toLower();
        if (entry.isFile() && suffix == u"appimage"_s && isAppImage(entry.filePath()))
            apps.push_back(entry.filePath());
        else if (entry.isDir() && isAppFolder(entry.filePath()))
            apps.push_back(entry.filePath());
        else if (entry.isFile() && kPackageSuffixes.contains(suffix))
            packages.push_back(entry.filePath());
    }
    if (apps.size() == 1)
        return DiskImageCandidate::App{apps.front(), info(apps.front(), installFolder, scratch)};
    if (apps.empty() && packages.size() == 1) return DiskImageCandidate::Package{packages.front()};
    return std::nullopt;
}

}  // namespace DiskImageScan

}  // namespace quillmar
