#include "Features/Uninstaller/Uninstaller.h"

#include "Base/Shell.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Platform/Workspace/DesktopEntries.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <limits>

// The list of installed applications: finding them, following the disk, measuring them.

namespace quillmar {
namespace {

/// When the application was last used, where the system leaves a trace of it: an AppImage's
/// last read, a Flatpak's data folder's last change. Dates more than a day ahead are wrong.
std::optional<QDateTime> lastUsedOf(const Uninstaller::InstalledApp& app, const QString& home) {
    QDateTime when;
    if (app.kind == Uninstaller::Kind::appImage || !app.appFile.isEmpty())
        when = QFileInfo(app.appFile.isEmpty() ? app.path : app.appFile).lastRead();
    else if (app.kind == Uninstaller::Kind::flatpak)
        if (const QFileInfo data(home + QStringLiteral("/.var/app/") + app.bundleID); data.isDir())
            when = data.lastModified();
    if (!when.isValid() || when.toSecsSinceEpoch() <= 978307200 ||
        when > QDateTime::currentDateTime().addSecs(86400))
        return std::nullopt;
    return when;
}

std::optional<Uninstaller::InstalledApp> fromBundle(const InstalledBundle& b, const QString& home,
                                                    const AppInventory::Roots& roots) {
    Uninstaller::InstalledApp app;
    app.path = b.path;
    app.name = b.name;
    app.bundleID = b.bundleID;
    if (!b.shortVersion.isEmpty()) app.version = b.shortVersion;
    switch (b.kind) {
        case InstalledBundle::Kind::flatpak:
            app.kind = Uninstaller::Kind::flatpak;
            // Where its files are decides whose it is: the user's own installation is in the home folder.
            app.installation = QStringLiteral("system");
            for (const QString& root : roots.flatpak)
                if (QFileInfo(root + QStringLiteral("/app/") + b.bundleID).isDir()) {
                    if (root.startsWith(home + u'/')) app.installation = QStringLiteral("user");
                    break;
                }
            break;
        case InstalledBundle::Kind::appImage: app.kind = Uninstaller::Kind::appImage; break;
        case InstalledBundle::Kind::desktopEntry:
            app.kind = b.path.startsWith(home + u'/') ? Uninstaller::Kind::desktopEntry
                                                      : Uninstaller::Kind::systemPackage;
            app.package = b.package;
            if (app.kind == Uninstaller::Kind::desktopEntry)
                for (const QString& root : roots.applications) {
                    const QString system = root + u'/' + b.bundleID + QStringLiteral(".desktop");
                    if (root.startsWith(home + u'/') || !QFileInfo(system).isFile()) continue;
                    app.overridesSystemEntry = true;
                    // The user's entry may rename it ("Editor (mine)"); the system's keeps its own.
                    const auto entry = Platform::DesktopEntries::read(system);
                    app.systemName = entry && !entry->name.isEmpty() ? entry->name : app.name;
                    break;
                }
            break;
    }
    return app;
}

/// The applications the places hold, as the list shows them.
std::vector<Uninstaller::InstalledApp> findApps(const Uninstaller::Places& p) {
    std::vector<Uninstaller::InstalledApp> found;
    for (const InstalledBundle& b : AppInventory::scan(p.roots))
        if (auto app = fromBundle(b, p.home, p.roots)) found.push_back(std::move(*app));
    // A user's entry that starts a listed AppImage is that AppImage's menu entry: one app, so
    // that removing it leaves neither behind.
    QHash<QString, size_t> images;
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i].kind == Uninstaller::Kind::appImage)
            images.insert(QFileInfo(found[i].path).canonicalFilePath(), i);
    QSet<size_t> folded;
    for (Uninstaller::InstalledApp& app : found) {
        if (app.kind != Uninstaller::Kind::desktopEntry || app.overridesSystemEntry) continue;
        const auto entry = Platform::DesktopEntries::read(app.path);
        if (!entry) continue;
        const QStringList args = Platform::DesktopEntries::launchArguments(*entry);
        if (args.isEmpty() || !QFileInfo(args.first()).isAbsolute()) continue;
        const auto image = images.constFind(QFileInfo(args.first()).canonicalFilePath());
        if (image == images.constEnd() || folded.contains(*image)) continue;
        folded.insert(*image);
        app.appFile = found[*image].path;
        if (!app.version) app.version = found[*image].version;
    }
    for (size_t i = found.size(); i-- > 0;)
        if (folded.contains(i)) found.erase(found.begin() + qsizetype(i));
    return found;
}

}  // namespace

qint64 Uninstaller::sizeOf(const InstalledApp& app, const Places& places, const CancelFlag* flag) {
    switch (app.kind) {
        case Uninstaller::Kind::flatpak:
            for (const QString& root : places.roots.flatpak)
                if (const QString dir = root + QStringLiteral("/app/") + app.bundleID; QFileInfo(dir).isDir())
                    return DiskUsage::size(dir, flag);
            return 0;
        case Uninstaller::Kind::systemPackage:
            if (const QString query = QStandardPaths::findExecutable(QStringLiteral("dpkg-query"));
                !query.isEmpty() && !app.package.isEmpty()) {
                const auto r = Shell::runBlocking(
                    query, {QStringLiteral("-W"), QStringLiteral("-f=${Installed-Size}"), app.package},
                    std::nullopt, 20);
                bool ok = false;
                const qint64 kib = r.output.trimmed().toLongLong(&ok);
                if (r.succeeded() && ok) return kib * 1024;
            }
            return DiskUsage::size(app.path, flag);
        case Uninstaller::Kind::desktopEntry:
        case Uninstaller::Kind::appImage:
            return DiskUsage::size(app.path, flag) +
                   (app.appFile.isEmpty() ? 0 : DiskUsage::size(app.appFile, flag));
    }
    return 0;
}

void Uninstaller::loadApps() {
    if (m_isLoadingApps) return;
    m_isLoadingApps = true;
    const quint64 generation = ++m_listGeneration;
    Q_EMIT changed();
    const Places p = places();
    DiskUsage::background<std::vector<InstalledApp>>(
        this, [p] { return findApps(p); },
        [this, generation](std::vector<InstalledApp> found) {
            m_isLoadingApps = false;
            if (generation != m_listGeneration) return;
            m_apps = std::move(found);
            Q_EMIT changed();
            measureApps(false);
            if (m_refreshAgain) refreshApps();
        });
}

void Uninstaller::refreshApps() {
    if (m_isLoadingApps || m_isRefreshing) {
        // The search that runs may have read the folders before this change: one more follows it.
        m_refreshAgain = true;
        return;
    }
    m_refreshAgain = false;
    m_isRefreshing = true;
    const quint64 generation = ++m_listGeneration;
    const Places p = places();
    DiskUsage::background<std::vector<InstalledApp>>(
        this, [p] { return findApps(p); },
        [this, generation](std::vector<InstalledApp> found) {
            m_isRefreshing = false;
            if (generation == m_listGeneration) {
                // What was measured stays measured; only the apps new to the list are measured.
                for (InstalledApp& a : found)
                    for (const InstalledApp& old : m_apps)
                        if (old.path == a.path && old.appFile == a.appFile) {
                            a.size = old.size;
                            a.lastUsed = old.lastUsed;
                            break;
                        }
                const bool same = std::equal(found.begin(), found.end(), m_apps.begin(), m_apps.end(),
                                             [](const InstalledApp& a, const InstalledApp& b) {
                                                 return a.path == b.path && a.name == b.name &&
                                                        a.version == b.version && a.appFile == b.appFile;
                                             });
                if (!same) {
                    m_apps = std::move(found);
                    if (m_selected && !isOnDisk(*m_selected)) setSelectedApp(std::nullopt);
                    Q_EMIT changed();
                    measureApps(true);
                }
            }
            if (m_refreshAgain) refreshApps();
        });
}

bool Uninstaller::isOnDisk(const InstalledApp& app) {
    // A link's target may be gone while the link stays: what is listed is the file itself.
    const QFileInfo info(app.path);
    return info.exists() || info.isSymLink();
}

QStringList Uninstaller::forgetMissing() {
    QStringList gone;
    std::erase_if(m_apps, [&](const InstalledApp& a) {
        if (isOnDisk(a)) return false;
        gone << a.name;
        return true;
    });
    if (gone.isEmpty()) return gone;
    if (m_selected && !isOnDisk(*m_selected)) setSelectedApp(std::nullopt);
    Q_EMIT changed();
    return gone;
}

void Uninstaller::measureApps(bool onlyUnmeasured) {
    if (m_measureCancel) m_measureCancel->cancel();
    auto flag = std::make_shared<CancelFlag>();
    m_measureCancel = flag;
    m_isMeasuringApps = true;
    Q_EMIT changed();
    const Places p = places();
    std::vector<InstalledApp> captured;
    for (const InstalledApp& a : m_apps)
        if (!onlyUnmeasured || !a.size) captured.push_back(a);
    using Dates = std::vector<std::pair<QString, std::optional<QDateTime>>>;
    DiskUsage::background<Dates>(
        this,
        [captured, p] {
            Dates dates;
            for (const InstalledApp& a : captured) dates.emplace_back(a.path, lastUsedOf(a, p.home));
            return dates;
        },
        [this, captured, flag](Dates dates) {
            for (InstalledApp& a : m_apps)
                for (const auto& [path, when] : dates)
                    if (path == a.path) a.lastUsed = when;
            Q_EMIT changed();
            measureNext(captured, 0, flag);
        });
}

void Uninstaller::measureNext(std::vector<InstalledApp> captured, size_t i,
                              std::shared_ptr<CancelFlag> flag) {
    // Sizes one at a time, in list order; a result for an app that left the list is dropped.
    if (i >= captured.size() || flag->isCancelled()) {
        if (m_measureCancel == flag) {
            m_isMeasuringApps = false;
            Q_EMIT changed();
        }
        return;
    }
    const InstalledApp app = captured[i];
    const Places p = places();
    DiskUsage::background<qint64>(
        this, [app, p, flag] { return sizeOf(app, p, flag.get()); },
        [this, captured = std::move(captured), i, flag](qint64 size) {
            for (InstalledApp& a : m_apps)
                if (a.path == captured[i].path) {
                    a.size = size;
                    Q_EMIT changed();
                    break;
                }
            measureNext(captured, i + 1, flag);
        });
}

std::vector<Uninstaller::InstalledApp> Uninstaller::filteredApps() const {
    QString q = m_query;
    while (!q.isEmpty() && (q.front() == u' ' || q.front() == u'\t')) q.remove(0, 1);
    while (!q.isEmpty() && (q.back() == u' ' || q.back() == u'\t')) q.chop(1);
    std::vector<InstalledApp> kept;
    for (const InstalledApp& a : m_apps)
        if (q.isEmpty() || a.name.contains(q, Qt::CaseInsensitive) ||
            a.bundleID.contains(q, Qt::CaseInsensitive))
            kept.push_back(a);
    switch (sortFromRaw(AppsPreferences::shared().uninstallerSort.get())) {
        case Sort::name: break;
        case Sort::size:
            std::stable_sort(kept.begin(), kept.end(), [](const InstalledApp& a, const InstalledApp& b) {
                return a.size.value_or(-1) > b.size.value_or(-1);
            });
            break;
        case Sort::lastUsed:
            std::stable_sort(kept.begin(), kept.end(), [](const InstalledApp& a, const InstalledApp& b) {
                const qint64 x =
                    a.lastUsed ? a.lastUsed->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
                const qint64 y =
                    b.lastUsed ? b.lastUsed->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
                return x < y;
            });
            break;
    }
    return kept;
}

qint64 Uninstaller::totalAppsSize() const {
    qint64 total = 0;
    for (const InstalledApp& a : m_apps) total += a.size.value_or(0);
    return total;
}

std::optional<Uninstaller::InstalledApp> Uninstaller::app(const QString& path) const {
    const QString clean = QDir::cleanPath(path);
    for (const InstalledApp& a : m_apps)
        if (QDir::cleanPath(a.path) == clean) return a;
    const Places& p = places();
    std::optional<InstalledBundle> bundle = clean.endsWith(QLatin1String(".desktop"))
                                                ? AppInventory::readEntry(clean, p.roots)
                                                : AppInventory::readAppImage(clean);
    return bundle ? fromBundle(*bundle, p.home, p.roots) : std::nullopt;
}

}  // namespace quillmar
