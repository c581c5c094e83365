#include "Features/Cleaner/CleanerCatalog.h"

#include "Base/AppPaths.h"
#include "Core/Format.h"
#include "Features/AppUpdates/Shared/AppsFiles.h"
#include "Platform/Hardware/Hardware.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/FreedesktopTrash.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace quillmar {
namespace CleanerCatalog {

QString rawValue(CategoryID id) {
    switch (id) {
        case CategoryID::caches: return QStringLiteral("caches");
        case CategoryID::browsers: return QStringLiteral("browsers");
        case CategoryID::logs: return QStringLiteral("logs");
        case CategoryID::developer: return QStringLiteral("developer");
        case CategoryID::packages: return QStringLiteral("packages");
        case CategoryID::runtimes: return QStringLiteral("runtimes");
        case CategoryID::downloads: return QStringLiteral("downloads");
        case CategoryID::trash: return QStringLiteral("trash");
    }
    return {};
}

const std::vector<CategoryID>& allCategories() {
    static const std::vector<CategoryID> list{
        CategoryID::caches,   CategoryID::browsers, CategoryID::logs,      CategoryID::developer,
        CategoryID::packages, CategoryID::runtimes, CategoryID::downloads, CategoryID::trash};
    return list;
}

const std::vector<CategoryID>& scanOrder() {
    // The tool and browser folders inside the cache folder are claimed before
    // the cache folder's own listing.
    static const std::vector<CategoryID> list{
        CategoryID::developer, CategoryID::packages, CategoryID::runtimes,  CategoryID::browsers,
        CategoryID::logs,      CategoryID::caches,   CategoryID::downloads, CategoryID::trash};
    return list;
}

namespace {

enum class Base { home, cache, data };

struct Fixed {
    Base base;
    const char* path;
    const char* title;
};

QString resolve(const Places& p, Base base, const char* relative) {
    const QString root = base == Base::home ? p.home : base == Base::cache ? p.cache : p.data;
    return root + u'/' + QString::fromUtf8(relative);
}

std::vector<Item> fixedFolders(const Places& p, const std::vector<Fixed>& table, const QString& subtitle) {
    std::vector<Item> items;
    for (const Fixed& f : table) {
        const QString path = resolve(p, f.base, f.path);
        if (!QFileInfo(path).isDir()) continue;
        Item item;
        item.path = path;
        item.title = QString::fromUtf8(f.title);
        item.subtitle = subtitle;
        item.keepsFolder = true;
        items.push_back(item);
    }
    return items;
}

std::vector<Item> developer(const Places& p) {
    static const std::vector<Fixed> table{
        {Base::home, ".gradle/caches", "Gradle"},
        {Base::home, ".m2/repository", "Maven"},
        {Base::cache, "go-build", "Go build cache"},
        {Base::home, "go/pkg/mod/cache/download", "Go module downloads"},
        {Base::cache, "ccache", "ccache"},
        {Base::home, ".ccache", "ccache"},
        {Base::home, ".cargo/registry/cache", "Cargo downloads"},
        {Base::cache, "JetBrains", "JetBrains IDEs"},
        {Base::home, ".android/cache", "Android build cache"},
        {Base::cache, "node-gyp", "node-gyp"},
        {Base::cache, "electron", "Electron downloads"},
        {Base::cache, "electron-builder", "electron-builder"},
        {Base::cache, "typescript", "TypeScript"},
        {Base::cache, "Cypress", "Cypress"},
        {Base::cache, "ms-playwright", "Playwright browsers"},
        {Base::cache, "puppeteer", "Puppeteer browsers"},
    };
    return fixedFolders(p, table, QStringLiteral("Rebuilt or downloaded again when needed"));
}

std::vector<Item> packages(const Places& p) {
    static const std::vector<Fixed> table{
        {Base::home, ".npm/_cacache", "npm"},
        {Base::cache, "yarn", "Yarn"},
        {Base::data, "pnpm/store", "pnpm store"},
        {Base::cache, "pnpm", "pnpm"},
        {Base::cache, "pip", "pip"},
        {Base::cache, "composer", "Composer"},
        {Base::cache, "pypoetry", "Poetry"},
        {Base::cache, "uv", "uv"},
        {Base::home, ".bun/install/cache", "Bun"},
        {Base::cache, "deno", "Deno"},
    };
    std::vector<Item> items = fixedFolders(p, table, QStringLiteral("Downloaded packages"));
    // The system's package cache belongs to the administrator: shown with the command, never cleaned here.
    if (QFileInfo(p.aptArchives).isDir()) {
        bool any = false;
        for (const QFileInfo& f : QDir(p.aptArchives).entryInfoList({QStringLiteral("*.deb")}, QDir::Files))
            any = any || f.size() > 0;
        if (any) {
            Item item;
            item.path = p.aptArchives;
            item.title = QStringLiteral("System packages");
            item.command = QStringLiteral("sudo apt-get clean");
            item.subtitle = QStringLiteral("An administrator can clear it with ") + item.command;
            item.action = Item::Action::readOnly;
            item.keepsFolder = true;
            items.push_back(item);
        }
    }
    return items;
}

/// The unused runtimes of the user's installation (removed by Flatpak on a clean) and of the
/// system's (shown with the command, as the system's packages are).
Discovery runtimes(const Places& p) {
    using FlatpakRuntimes::Installation;
    Discovery d{CategoryID::runtimes, {}, std::nullopt};
    if (p.flatpak.isEmpty()) {
        d.note = QStringLiteral("Flatpak isn't installed, so there are no runtimes to remove.");
        return d;
    }
    for (const Installation installation : {Installation::user, Installation::system}) {
        const FlatpakRuntimes::Listing found = FlatpakRuntimes::unused(p.flatpak, installation);
        if (!found.problem.isEmpty()) {
            d.note = found.problem;
            continue;
        }
        if (found.unused.empty()) continue;
        Item item;
        item.runtimes = found.unused;
        for (const auto& r : found.unused) item.size += r.size;
        const int n = int(found.unused.size());
        const QString count = QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("runtime")
                                                                        : QStringLiteral("runtimes"));
        if (installation == Installation::user) {
            item.path = p.data + QStringLiteral("/flatpak");
            item.title = QStringLiteral("Unused runtimes");
            item.subtitle = count + QStringLiteral(": ") + FlatpakRuntimes::names(found.unused) +
                            QStringLiteral(" · downloaded again if an app needs them");
            item.action = Item::Action::uninstallUnused;
        } else {
            item.path = p.flatpakSystem;
            item.title = QStringLiteral("Unused system runtimes");
            item.command = FlatpakRuntimes::command(installation);
            item.subtitle = QStringLiteral("For an administrator: ") + item.command;
            item.action = Item::Action::readOnly;
        }
        d.items.push_back(item);
    }
    // A listing that failed for one installation is said only when nothing else was found.
    if (!d.items.empty()) d.note.reset();
    return d;
}

struct Browser {
    const char* folder;
    const char* name;
    QStringList programs;
};

const std::vector<Browser>& browserTable() {
    static const std::vector<Browser> table{
        {"mozilla",
         "Firefox",
         {QStringLiteral("firefox"), QStringLiteral("firefox-esr"), QStringLiteral("firefox-bin")}},
        {"google-chrome", "Google Chrome", {QStringLiteral("chrome")}},
        {"chromium", "Chromium", {QStringLiteral("chromium")}},
        {"BraveSoftware", "Brave", {QStringLiteral("brave")}},
        {"vivaldi", "Vivaldi", {QStringLiteral("vivaldi-bin")}},
        {"microsoft-edge", "Microsoft Edge", {QStringLiteral("msedge")}},
        {"opera", "Opera", {QStringLiteral("opera")}},
        {"epiphany", "Web", {QStringLiteral("epiphany")}},
    };
    return table;
}

std::vector<Item> browsers(const Places& p) {
    const QStringList running = p.runningPrograms ? p.runningPrograms() : QStringList{};
    std::vector<Item> items;
    for (const Browser& b : browserTable()) {
        const QString path = p.cache + u'/' + QString::fromUtf8(b.folder);
        if (!QFileInfo(path).isDir()) continue;
        Item item;
        item.path = path;
        item.title = QString::fromUtf8(b.name);
        item.keepsFolder = true;
        const bool inUse = std::any_of(b.programs.begin(), b.programs.end(),
                                       [&](const QString& n) { return running.contains(n); });
        if (inUse) {
            // A running browser writes into its cache all the time: left alone until it quits.
            item.busy = item.title + QStringLiteral(" is running");
            item.subtitle = QStringLiteral("Skipped while ") + item.title + QStringLiteral(" runs");
        } else {
            item.subtitle = QStringLiteral("Web pages and images, fetched again when needed");
            item.isDefault = item.isSelected = true;
        }
        items.push_back(item);
    }
    return items;
}

std::optional<QDateTime> modified(const QFileInfo& info) {
    const QDateTime t = info.lastModified();
    return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
}

/// A regular file (not a link) named "*.crash" that belongs to this user.
bool ownCrashReport(const QString& path) {
    struct stat st {};
    return path.endsWith(QLatin1String(".crash")) && ::lstat(QFile::encodeName(path).constData(), &st) == 0 &&
           S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

/// The program a crash report is about: the name of its "ExecutablePath" (read
/// from the report's head), else the report's file name.
QString crashedProgram(const QString& path) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray head = f.read(64 * 1024);
        for (const QByteArray& line : head.split('\n'))
            if (line.startsWith("ExecutablePath: "))
                return QFileInfo(QString::fromUtf8(line.mid(16).trimmed())).fileName();
    }
    return QFileInfo(path).fileName();
}

std::vector<Item> logs(const Places& p) {
    std::vector<Item> items;
    const auto add = [&](const QFileInfo& info, const QString& title, const QString& subtitle) {
        Item item;
        item.path = info.absoluteFilePath();
        item.title = title;
        item.subtitle = subtitle;
        item.isDefault = item.isSelected = true;
        item.date = modified(info);
        items.push_back(item);
    };
    if (const QFileInfo old(p.home + QStringLiteral("/.xsession-errors.old")); old.isFile())
        add(old, QStringLiteral("Earlier session's errors"), QStringLiteral("Log file"));
    for (const QFileInfo& f : QDir(p.data + QStringLiteral("/xorg"))
                                  .entryInfoList({QStringLiteral("*.log.old")}, QDir::Files, QDir::Name))
        add(f, f.fileName(), QStringLiteral("Display server log of an earlier session"));
    // Core dumps a crashed program left in the home folder.
    for (const QFileInfo& f : QDir(p.home).entryInfoList({QStringLiteral("core"), QStringLiteral("core.*")},
                                                         QDir::Files | QDir::Hidden, QDir::Name)) {
        bool digits = f.fileName() == QLatin1String("core");
        if (!digits) f.fileName().mid(5).toUInt(&digits);
        if (digits) add(f, f.fileName(), QStringLiteral("Memory dump of a program that crashed"));
    }
    // Reports of this user's crashed programs; other users' reports stay where they are.
    for (const QFileInfo& f :
         QDir(p.crashReports)
             .entryInfoList({QStringLiteral("*.crash")}, QDir::Files | QDir::Readable, QDir::Name)) {
        if (!ownCrashReport(f.absoluteFilePath())) continue;
        add(f, crashedProgram(f.absoluteFilePath()), QStringLiteral("Crash report"));
        items.back().isCrashReport = true;
    }
    return items;
}

bool bundleLike(const QString& lower) {
    return !lower.contains(u' ') && lower.split(u'.', Qt::SkipEmptyParts).size() >= 2;
}

}  // namespace

std::vector<Item> appCaches(const QString& folder, const QString& ownCache, const QStringList& running,
                            const std::vector<std::pair<QString, QStringList>>& open) {
    std::vector<Item> items;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    const QString own = QFileInfo(ownCache).canonicalFilePath();
    QSet<QString> runningNames;
    for (const QString& name : running) runningNames.insert(name.toLower());
    for (const QFileInfo& entry : entries) {
        if (entry.absoluteFilePath() == QDir::cleanPath(ownCache) ||
            (!own.isEmpty() && entry.canonicalFilePath() == own))
            continue;
        const QString name = entry.fileName();
        Item item;
        item.path = entry.absoluteFilePath();
        item.keepsFolder = entry.isDir() && !entry.isSymLink();
        if (name == QLatin1String("thumbnails")) {
            // File managers make the size folders once, when they start, and write into them.
            item.keepsSubfolders = item.keepsFolder;
            item.title = QStringLiteral("Thumbnails");
            item.subtitle = QStringLiteral("Previews of your files, made again when needed");
        } else {
            item.title = name;
            item.subtitle = bundleLike(name.toLower()) || item.keepsFolder ? QStringLiteral("Cache folder")
                                                                           : QStringLiteral("Cache file");
        }
        item.isDefault = item.isSelected = !entry.isSymLink();
        // A program that runs writes into its cache: the folder waits until it quits.
        QString user;
        if (runningNames.contains(name.toLower())) user = name;
        for (const auto& [program, files] : open) {
            if (!user.isEmpty()) break;
            const QString inside = item.path + u'/';
            for (const QString& f : files)
                if (f == item.path || f.startsWith(inside)) {
                    user = program;
                    break;
                }
        }
        if (!user.isEmpty()) {
            item.busy = user + QStringLiteral(" is running");
            item.subtitle = QStringLiteral("In use by ") + user + QStringLiteral(", skipped while it runs");
            item.isDefault = item.isSelected = false;
        }
        items.push_back(item);
    }
    return items;
}

std::vector<Item> largeDownloads(const QString& folder, int minimumMB, int days, const QDateTime& now) {
    std::vector<Item> items;
    const qint64 minimum = qint64(std::max(minimumMB, 1)) * 1000 * 1000;
    const QDateTime cutoff = now.addDays(-std::max(days, 1));
    const QDateTime weekAgo = now.addDays(-7);
    // Installers and disk images are used once: after a week they are suggested at any size.
    static const QStringList installers{QStringLiteral("iso"),        QStringLiteral("img"),
                                        QStringLiteral("deb"),        QStringLiteral("rpm"),
                                        QStringLiteral("appimage"),   QStringLiteral("flatpak"),
                                        QStringLiteral("flatpakref"), QStringLiteral("snap")};
    static const QMimeDatabase mimes;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(f.absoluteFilePath()).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const qint64 allocated = qint64(st.st_blocks) * 512;
        // The later of the last edit and the moment it arrived in the folder.
        QDateTime changed = f.lastModified();
        if (const QDateTime born = f.birthTime(); born.isValid() && (!changed.isValid() || born > changed))
            changed = born;
        if (!changed.isValid()) changed = now;
        const bool installer = installers.contains(f.suffix().toLower());
        if (!((allocated >= minimum && changed < cutoff) || (installer && changed < weekAgo))) continue;
        Item item;
        item.path = f.absoluteFilePath();
        item.title = f.fileName();
        const QString kind = mimes.mimeTypeForFile(f).comment();
        item.subtitle = (kind.isEmpty() ? QStringLiteral("File") : kind) +
                        QStringLiteral(" · last changed ") + Format::relative(changed, now).toLower();
        item.size = allocated;
        // Another name (a hard link elsewhere) keeps the blocks however this one goes.
        item.keptByOtherName = st.st_nlink > 1;
        item.date = changed;
        item.subtitleHasDate = true;
        items.push_back(item);
    }
    return items;
}

Places Places::current() {
    Places p;
    p.home = TrashGuard::home();
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    p.cache = cache.startsWith(u'/') ? cache : p.home + QStringLiteral("/.cache");
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    p.data = data.startsWith(u'/') ? data : p.home + QStringLiteral("/.local/share");
    p.downloads = TrashGuard::userFolder("XDG_DOWNLOAD_DIR");
    const QString crashReports = qEnvironmentVariable("APPORT_REPORT_DIR");
    if (crashReports.startsWith(u'/')) p.crashReports = crashReports;
    p.flatpak = QStandardPaths::findExecutable(QStringLiteral("flatpak"));
    const QString flatpakSystem = qEnvironmentVariable("FLATPAK_SYSTEM_DIR");
    if (flatpakSystem.startsWith(u'/')) p.flatpakSystem = flatpakSystem;
    p.ownCache = AppPaths::caches();
    p.volumeTrashes = [home = p.data + QStringLiteral("/Trash")] {
        QStringList out = Platform::FreedesktopTrash::folders();
        out.removeAll(home);
        return out;
    };
    // What runs as this user, from the process list the rest of the application reads.
    const std::shared_ptr<Platform::Hardware> hardware = Platform::services().hardware;
    p.runningPrograms = [hardware] {
        QStringList names;
        if (hardware)
            for (const int32_t pid : hardware->ownProcesses())
                if (const QString name = hardware->processName(pid); !name.isEmpty()) names << name;
        return names;
    };
    p.openFiles = [hardware] {
        std::vector<std::pair<QString, QStringList>> out;
        if (!hardware) return out;
        const int32_t self = int32_t(QCoreApplication::applicationPid());
        for (const int32_t pid : hardware->ownProcesses()) {
            if (pid == self) continue;
            const QStringList files = hardware->openFiles(pid);
            if (files.isEmpty()) continue;
            const QString name = hardware->processName(pid);
            out.push_back({name.isEmpty() ? QString::number(pid) : name, files});
        }
        return out;
    };
    return p;
}

QStringList trashFolders(const Places& places) {
    QStringList folders{places.data + QStringLiteral("/Trash")};
    // The volumes' own Trash folders are the user's Trash too.
    if (places.volumeTrashes)
        for (const QString& f : places.volumeTrashes())
            if (!folders.contains(f)) folders << f;
    return folders;
}

std::optional<Item> trashItem(const Places& places) {
    Item item;
    item.trashEntries = Platform::FreedesktopTrash::entries(trashFolders(places));
    const int count = int(item.trashEntries.size());
    if (count == 0) return std::nullopt;
    item.path = places.data + QStringLiteral("/Trash");
    item.title = QStringLiteral("Items in the Trash");
    item.subtitle =
        QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("item") : QStringLiteral("items"));
    item.keepsFolder = true;
    return item;
}

std::vector<Discovery> discover(const Options& options, const Places& places) {
    QSet<QString> claimed;
    std::vector<Discovery> result;
    const QString ownCache =
        places.ownCache.isEmpty() ? places.cache + QStringLiteral("/Quillmar") : places.ownCache;
    for (CategoryID id : scanOrder()) {
        Discovery d{id, {}, std::nullopt};
        switch (id) {
            case CategoryID::runtimes: d = runtimes(places); break;
            case CategoryID::developer: d.items = developer(places); break;
            case CategoryID::packages: d.items = packages(places); break;
            case CategoryID::browsers: d.items = browsers(places); break;
            case CategoryID::logs: d.items = logs(places); break;
            case CategoryID::caches:
                d.items = appCaches(
                    places.cache, ownCache, places.runningPrograms ? places.runningPrograms() : QStringList{},
                    places.openFiles ? places.openFiles() : std::vector<std::pair<QString, QStringList>>{});
                break;
            case CategoryID::downloads:
                d.items = largeDownloads(places.downloads, options.downloadsMB, options.downloadsDays);
                break;
            case CategoryID::trash: {
                const QString trash = places.data + QStringLiteral("/Trash");
                const QDir files(trash + QStringLiteral("/files"));
                // A Trash that is not a folder takes nothing: the category says why instead of vanishing.
                if (const QString why = Platform::FreedesktopTrash::homeProblem(trash); !why.isEmpty()) {
                    d.note = why;
                    d.takesNothing = true;
                    break;
                }
                if (QFileInfo(files.path()).isDir() && !QFileInfo(files.path()).isReadable()) {
                    d.note = QStringLiteral(
                        "Quillmar can't read your Trash folder, so it can't say what it holds.");
                    break;
                }
                if (auto item = trashItem(places)) d.items.push_back(*item);
                break;
            }
        }
        if (id != CategoryID::trash) {
            std::vector<Item> kept;
            for (const Item& item : d.items) {
                const QString path = QDir::cleanPath(item.path);
                if (claimed.contains(path) || TrashGuard::isExcluded(path, options.excluded) ||
                    TrashGuard::hasSymlink(path, places.home))
                    continue;
                kept.push_back(item);
            }
            for (const Item& item : kept) claimed.insert(QDir::cleanPath(item.path));
            d.items = std::move(kept);
        }
        if (!d.items.empty() || d.note) result.push_back(std::move(d));
    }
    return result;
}

QStringList keptFolders(const Item& item) {
    if (!item.keepsFolder) return {};
    QStringList out{QDir::cleanPath(item.path)};
    if (!item.keepsSubfolders) return out;
    // Real folders only: a link to a folder is an entry like any other and goes.
    QDirIterator it(item.path, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry = it.nextFileInfo();
        if (entry.isDir() && !entry.isSymLink()) out << QDir::cleanPath(entry.absoluteFilePath());
    }
    return out;
}

QStringList targets(const Item& item, const QStringList& excluded) {
    if (!item.canClean() || item.action != Item::Action::trash) return {};
    QStringList candidates;
    if (!item.keepsFolder) {
        candidates << QDir::cleanPath(item.path);
    } else if (item.keepsSubfolders) {
        for (const QString& folder : keptFolders(item))
            for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                                     QDir::NoDotAndDotDot | QDir::System))
                if (!entry.isDir() || entry.isSymLink())
                    candidates << QDir::cleanPath(entry.absoluteFilePath());
    } else {
        for (const QString& name :
             QDir(item.path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System))
            candidates << QDir::cleanPath(item.path + u'/' + name);
    }
    QStringList out;
    for (const QString& path : candidates)
        if (!TrashGuard::isExcluded(path, excluded) &&
            (item.isCrashReport ? ownCrashReport(path) : TrashGuard::isSafeToTrash(path)))
            out << path;
    return out;
}

}  // namespace CleanerCatalog
}  // namespace quillmar
