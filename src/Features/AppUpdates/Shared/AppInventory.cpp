#include "Features/AppUpdates/Shared/AppInventory.h"

#include "Base/AppPaths.h"
#include "Base/Shell.h"
#include "Base/WaitingWork.h"
#include "Core/SafeFetcher.h"
#include "Platform/Workspace/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>

#include <fcntl.h>
#include <sys/stat.h>
#include <cstring>
#include <functional>

namespace quillmar {
namespace {

template <typename T>
std::optional<T> readAt(QFile& file, qint64 offset) {
    T value{};
    if (!file.seek(offset) || file.read(reinterpret_cast<char*>(&value), sizeof(T)) != qint64(sizeof(T)))
        return std::nullopt;
    return value;  // AppImages are little-endian, as the machines that run them
}

bool isOwnID(const QString& id) {
    const QString lower = id.toLower();
    return lower.startsWith(QLatin1String("com.quillmar.")) || lower == u"quillmar";
}

/// The declared appcast of an entry: allowed, refused, or none.
void readFeed(const QMap<QString, QString>& keys, InstalledBundle& b) {
    const QString declared = keys.value(QString::fromLatin1(AppInventory::kFeedKey)).trimmed();
    if (declared.isEmpty()) return;
    const QUrl url(declared, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return;
    if (SafeFetcher::isAllowed(url))
        b.feedURL = url;
    else
        b.hasInsecureFeed = true;
}

QString trimmedVersion(const QString& v) {
    QString s = v;
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t')) s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t')) s.chop(1);
    return s;
}

/// Versions of the system packages that own the desktop entries, from the package database.
void addPackageVersions(std::vector<InstalledBundle>& bundles) {
    QStringList paths;
    for (const auto& b : bundles)
        if (b.kind == InstalledBundle::Kind::desktopEntry && !b.path.startsWith(QDir::homePath()))
            paths << b.path;
    if (paths.isEmpty()) return;
    const QMap<QString, AppInventory::PackageOwner> owners = AppInventory::packageOwners(paths);
    for (auto& b : bundles) {
        const auto owner = owners.constFind(b.path);
        if (owner == owners.constEnd()) continue;
        b.package = owner->package;
        if (b.shortVersion.isEmpty()) b.shortVersion = owner->version;
    }
}

QString flatpakVersion(const QString& id, const QStringList& installations, QString* installation) {
    for (const QString& root : installations) {
        const QString files =
            root + QStringLiteral("/app/") + id + QStringLiteral("/current/active/files/share/");
        for (const QString& name :
             {QStringLiteral("metainfo/%1.metainfo.xml"), QStringLiteral("metainfo/%1.appdata.xml"),
              QStringLiteral("appdata/%1.appdata.xml")}) {
            QFile f(files + name.arg(id));
            if (f.size() > 4 * 1024 * 1024 || !f.open(QIODevice::ReadOnly)) continue;
            if (installation)
                *installation =
                    root.startsWith(QDir::homePath()) ? QStringLiteral("user") : QStringLiteral("system");
            return AppInventory::metainfoVersion(f.readAll());
        }
        if (QFileInfo::exists(root + QStringLiteral("/app/") + id) && installation)
            *installation =
                root.startsWith(QDir::homePath()) ? QStringLiteral("user") : QStringLiteral("system");
    }
    return {};
}

/// Gives a file back the last-read time it had when made: reading an image for its version
/// is not using it, and "last used" is that time (the uninstaller shows it).
class KeepLastRead {
public:
    explicit KeepLastRead(const QString& path) : m_path(QFile::encodeName(path)) {
        m_known = ::stat(m_path.constData(), &m_before) == 0;
    }
    ~KeepLastRead() {
        struct stat now {};
        if (!m_known || ::stat(m_path.constData(), &now) != 0) return;
        if (now.st_atim.tv_sec == m_before.st_atim.tv_sec && now.st_atim.tv_nsec == m_before.st_atim.tv_nsec)
            return;
        const timespec times[2] = {m_before.st_atim, {0, UTIME_OMIT}};
        ::utimensat(AT_FDCWD, m_path.constData(), times, 0);  // not ours to change: left as it is
    }
    KeepLastRead(const KeepLastRead&) = delete;
    KeepLastRead& operator=(const KeepLastRead&) = delete;

private:
    QByteArray m_path;
    struct stat m_before {};
    bool m_known = false;
};

}  // namespace

QMap<QString, AppInventory::PackageOwner> AppInventory::packageOwners(const QStringList& paths) {
    const QString query = QStandardPaths::findExecutable(QStringLiteral("dpkg-query"));
    if (query.isEmpty() || paths.isEmpty()) return {};
    const auto owners =
        Shell::runBlocking(query, QStringList{QStringLiteral("-S")} + paths, std::nullopt, 20);
    QMap<QString, QString> packageOf;
    for (const QString& line : owners.output.split(u'\n', Qt::SkipEmptyParts)) {
        const int sep = line.indexOf(QStringLiteral(": "));
        if (sep <= 0 || line.left(sep).contains(u',')) continue;  // shared files name no one owner
        packageOf.insert(line.mid(sep + 2).trimmed(), line.left(sep).section(u':', 0, 0));
    }
    QStringList packages = QSet<QString>(packageOf.begin(), packageOf.end()).values();
    if (packages.isEmpty()) return {};
    const auto versions = Shell::runBlocking(
        query, QStringList{QStringLiteral("-W"), QStringLiteral("-f=${Package}\t${Version}\n")} + packages,
        std::nullopt, 20);
    QMap<QString, QString> versionOf;
    for (const QString& line : versions.output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f.size() == 2) versionOf.insert(f[0], f[1].section(u':', -1));  // without the epoch
    }
    QMap<QString, PackageOwner> out;
    for (auto it = packageOf.cbegin(); it != packageOf.cend(); ++it)
        out.insert(it.key(), {it.value(), versionOf.value(it.value())});
    return out;
}

AppInventory::Roots AppInventory::defaultRoots(const QStringList& appImageFolders) {
    Roots roots;
    const QString home = QDir::homePath();
    roots.flatpak = {home + QStringLiteral("/.local/share/flatpak"), QStringLiteral("/var/lib/flatpak")};
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        roots.applications << dir;
    for (const QString& f : roots.flatpak)
        roots.applications << f + QStringLiteral("/exports/share/applications");
    roots.appImages << home + QStringLiteral("/Applications");
    for (const QString& f : appImageFolders)
        if (!f.isEmpty() && !roots.appImages.contains(f)) roots.appImages << f;
    return roots;
}

std::optional<AppInventory::AppImageInfo> AppInventory::appImageInfo(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray head = file.read(16);
    if (head.size() < 16 ||
        !head.startsWith("\x7f"
                         "ELF") ||
        head.mid(8, 3) != QByteArray("AI\x02", 3))
        return std::nullopt;
    const bool is64 = head[4] == 2;
    const auto shoff =
        is64 ? readAt<quint64>(file, 0x28) : std::optional<quint64>(readAt<quint32>(file, 0x20).value_or(0));
    const auto shentsize = readAt<quint16>(file, is64 ? 0x3A : 0x2E);
    const auto shnum = readAt<quint16>(file, is64 ? 0x3C : 0x30);
    const auto shstrndx = readAt<quint16>(file, is64 ? 0x3E : 0x32);
    if (!shoff || !shentsize || !shnum || !shstrndx || *shentsize < (is64 ? 64 : 40)) return std::nullopt;
    const qint64 end = qint64(*shoff) + qint64(*shentsize) * *shnum;
    if (end > file.size() || *shstrndx >= *shnum) return std::nullopt;
    AppImageInfo info;
    info.imageOffset = end;  // the image follows the section headers
    const auto section = [&](int i) -> std::tuple<quint32, quint64, quint64> {
        const qint64 at = qint64(*shoff) + qint64(i) * *shentsize;
        if (is64)
            return {readAt<quint32>(file, at).value_or(0), readAt<quint64>(file, at + 0x18).value_or(0),
                    readAt<quint64>(file, at + 0x20).value_or(0)};
        return {readAt<quint32>(file, at).value_or(0), readAt<quint32>(file, at + 0x10).value_or(0),
                readAt<quint32>(file, at + 0x14).value_or(0)};
    };
    const auto [strName, strOffset, strSize] = section(*shstrndx);
    Q_UNUSED(strName);
    if (strOffset + strSize > quint64(file.size()) || strSize > 1 << 20) return info;
    file.seek(qint64(strOffset));
    const QByteArray names = file.read(qint64(strSize));
    for (int i = 0; i < *shnum; ++i) {
        const auto [name, offset, size] = section(i);
        if (name >= quint32(names.size()) || std::strcmp(names.constData() + name, ".upd_info") != 0)
            continue;
        if (offset + size > quint64(file.size())) break;
        file.seek(qint64(offset));
        const QByteArray raw = file.read(qint64(std::min<quint64>(size, 1024)));
        info.updateInformation =
            QString::fromUtf8(raw.left(raw.indexOf('\0') < 0 ? raw.size() : raw.indexOf('\0'))).trimmed();
        break;
    }
    return info;
}

std::optional<InstalledBundle> AppInventory::readAppImage(const QString& path) {
    const KeepLastRead unread(path);
    const auto info = appImageInfo(path);
    if (!info) return std::nullopt;
    InstalledBundle b;
    b.kind = InstalledBundle::Kind::appImage;
    b.path = QFileInfo(path).absoluteFilePath();
    b.name = QFileInfo(path).completeBaseName();
    b.bundleID = b.name;
    // The embedded desktop entry and Electron configuration, read from the image
    // into a private folder without running anything from it.
    const QString unsquash = QStandardPaths::findExecutable(QStringLiteral("unsquashfs"));
    QTemporaryDir dir(AppPaths::temporary() + QStringLiteral("/appimage-XXXXXX"));
    if (unsquash.isEmpty())
        b.unreadBecause = QStringLiteral("unsquashfs isn't installed (package squashfs-tools)");
    else if (!dir.isValid())
        b.unreadBecause = QStringLiteral("there was no private folder to read it into");
    if (!unsquash.isEmpty() && dir.isValid()) {
        const QString out = dir.filePath(QStringLiteral("root"));
        const Shell::Result unpacked =
            Shell::runBlocking(unsquash,
                               {QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("-o"),
                                QString::number(info->imageOffset), QStringLiteral("-d"), out, path,
                                QStringLiteral("*.desktop"), QStringLiteral("resources/app-update.yml")},
                               std::nullopt, 15);
        if (!unpacked.succeeded()) b.unreadBecause = QStringLiteral("unsquashfs couldn't read it");
        const QFileInfoList entries =
            QDir(out).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::NoSymLinks);
        if (!entries.isEmpty() && entries.first().size() < 256 * 1024) {
            QFile f(entries.first().filePath());
            if (f.open(QIODevice::ReadOnly)) {
                const QString id = entries.first().completeBaseName();
                if (const auto entry = Platform::DesktopEntries::parse(f.readAll(), id, QLocale().name())) {
                    if (isOwnID(id)) return std::nullopt;
                    b.name = entry->name;
                    b.bundleID = id;
                    b.shortVersion =
                        trimmedVersion(entry->extensions.value(QStringLiteral("X-AppImage-Version")));
                    readFeed(entry->extensions, b);
                }
            }
        }
        const QFileInfo yml(out + QStringLiteral("/resources/app-update.yml"));
        if (!b.feedURL && yml.isFile() && !yml.isSymLink() && yml.size() <= 64000) {
            QFile f(yml.filePath());
            if (f.open(QIODevice::ReadOnly))
                b.electron = ElectronFeed::config(QString::fromUtf8(f.readAll()));
        }
    }
    if (!b.feedURL && !b.electron && !info->updateInformation.isEmpty())
        b.electron = ElectronFeed::configFromUpdateInformation(info->updateInformation);
    // Without the image's own entry (no unsquashfs, or an entry without a version), the
    // version its file name carries, as AppImages are usually published.
    if (b.shortVersion.isEmpty()) b.shortVersion = versionFromFileName(QFileInfo(path).fileName());
    return b;
}

std::vector<AppInventory::UnreadImage> AppInventory::unreadImages(const std::vector<InstalledBundle>& bundles,
                                                                  const QSet<QString>& claimed) {
    std::vector<UnreadImage> unread;
    for (const InstalledBundle& b : bundles)
        if (b.kind == InstalledBundle::Kind::appImage && !b.feedURL && !b.electron &&
            !claimed.contains(b.path))
            unread.push_back(b.unreadBecause.isEmpty()
                                 ? UnreadImage{b.name, QStringLiteral("no update information"), true}
                                 : UnreadImage{b.name, b.unreadBecause});
    return unread;
}

QString AppInventory::versionFromFileName(const QString& fileName) {
    QString stem = fileName;
    if (stem.endsWith(QLatin1String(".AppImage"), Qt::CaseInsensitive)) stem.chop(9);
    // A dotted number after a separator: "Name-1.2.3-x86_64", "name_v2.0"; "x86_64" has no dot.
    static const QRegularExpression version(
        QStringLiteral("(?:^|[-_ ])[vV]?(\\d+(?:\\.\\d+)+)(?=$|[-_ +~])"));
    const auto match = version.match(stem);
    return match.hasMatch() ? match.captured(1) : QString();
}

std::optional<InstalledBundle> AppInventory::readEntry(const QString& path, const Roots& roots) {
    const auto entry = Platform::DesktopEntries::read(path);
    if (!entry || entry->hidden || isOwnID(entry->id)) return std::nullopt;
    InstalledBundle b;
    b.path = path;
    b.name = entry->name;
    b.bundleID = entry->id;
    if (const QString app = entry->extensions.value(QStringLiteral("X-Flatpak")); !app.isEmpty()) {
        b.kind = InstalledBundle::Kind::flatpak;
        b.bundleID = app;
        b.shortVersion = trimmedVersion(flatpakVersion(app, roots.flatpak, &b.flatpakInstallation));
        return b;
    }
    b.shortVersion = trimmedVersion(entry->extensions.value(QStringLiteral("X-AppImage-Version")));
    readFeed(entry->extensions, b);
    return b;
}

std::vector<InstalledBundle> AppInventory::scan(const Roots& roots) {
    std::vector<InstalledBundle> bundles;
    QSet<QString> ids, paths;
    for (const QString& folder : roots.applications) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // A desktop file id is its path below the folder with "/" as "-"; the first one wins.
            const QString id = QDir(folder).relativeFilePath(path).replace(u'/', u'-');
            if (ids.contains(id)) continue;
            ids.insert(id);
            if (auto b = readEntry(path, roots); b && !paths.contains(b->path)) {
                paths.insert(b->path);
                bundles.push_back(std::move(*b));
            }
        }
    }
    if (roots.packageVersions) addPackageVersions(bundles);
    QStringList images;
    // Three levels at most, and never below them: a folder of AppImages may sit beside a deep tree.
    std::function<void(const QString&, int)> walk = [&](const QString& folder, int depth) {
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& info : entries) {
            if (info.isDir()) {
                if (depth < 2) walk(info.filePath(), depth + 1);
                continue;
            }
            const QString canonical = info.absoluteFilePath();
            if (paths.contains(canonical)) continue;
            paths.insert(canonical);
            images << info.filePath();
        }
    };
    for (const QString& folder : roots.appImages) walk(folder, 0);
    // Each image waits on its own unsquashfs run: read them side by side.
    for (auto& b : QtConcurrent::blockingMapped<std::vector<std::optional<InstalledBundle>>>(
             &spreadWork(), images, [](const QString& path) { return readAppImage(path); }))
        if (b) bundles.push_back(std::move(*b));
    std::stable_sort(bundles.begin(), bundles.end(), [](const InstalledBundle& a, const InstalledBundle& b) {
        return QString::localeAwareCompare(a.name.toLower(), b.name.toLower()) < 0;
    });
    return bundles;
}

}  // namespace quillmar
