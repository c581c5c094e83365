#include "Features/AppUpdates/Shared/AppUpdates.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Core/HUD.h"
#include "Core/SafeFetcher.h"
#include "Core/StoreNotice.h"
#include "Core/StoreWrite.h"
#include "Features/AppUpdates/Shared/AppVersion.h"
#include "Features/AppUpdates/Shared/AppsFiles.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Shared/AppsSchedule.h"
#include "Features/AppUpdates/Shared/ToolOperations.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/FileReplacement.h"
#include "Platform/Workspace/Workspace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>

#include <cmath>
#include <tuple>

namespace quillmar {

namespace {

AppsPreferences& prefs() { return AppsPreferences::shared(); }

constexpr int kFeedConcurrency = 4;
constexpr int kFeedBudgetMs = 60'000;
const QString kPackagesProblem =
    QStringLiteral("The package manager didn't answer, so apps it manages may be missing.");
const QString kFlatpakProblem = QStringLiteral("Flatpak didn't answer, so Flatpak apps may be missing.");

QString key(const AppUpdate& u) { return u.id + u'@' + u.availableVersion; }

Shell::Result runTool(const QString& path, const QStringList& args, double timeout) {
    return Shell::runBlocking(path, args, std::nullopt, timeout);
}

QString installedVersion(const InstalledBundle& b) {
    return b.shortVersion.isEmpty() ? b.build : b.shortVersion;
}

}  // namespace

/// One check's working data.
struct AppUpdates::Run {
    bool background = false;
    bool cancelled = false;
    QSet<QString> knownKeys;
    std::vector<InstalledBundle> bundles;
    std::vector<AppUpdate> found;
    QSet<QString> claimed;
    QStringList problems;
    QStringList unchecked;
    // the feed phase
    std::vector<InstalledBundle> candidates;
    size_t next = 0;
    int running = 0;
    int completed = 0;
    bool stopped = false;
    QDateTime deadline;
};

AppUpdates::AppUpdates(QObject* parent) : QObject(parent), m_run(runTool) {
    m_daily.setTimerType(Qt::VeryCoarseTimer);
    m_daily.setInterval(86400 * 1000);
    connect(&m_daily, &QTimer::timeout, this, [this] { check(true); });
    m_catchUp.setSingleShot(true);
    connect(&m_catchUp, &QTimer::timeout, this, [this] { check(true); });
    // Whatever was finished in a terminal shows in a check when the user comes back.
    connect(&ToolOperations::shared(), &ToolOperations::handedToTerminal, this, [this] {
        m_handedOff = true;
        watchForReturn();
    });
}

AppUpdates::~AppUpdates() {
    if (m_currentRun) m_currentRun->cancelled = true;
}

// ---- derived state

namespace {
/// Ignored, or this version skipped.
bool isHidden(const AppUpdate& u) {
    if (prefs().updatesIgnored.get().contains(u.id)) return true;
    const auto& skipped = prefs().updatesSkipped.get();
    const auto it = skipped.find(u.id);
    return it != skipped.end() && *it == u.availableVersion;
}
}  // namespace

std::vector<AppUpdate> AppUpdates::visible() const {
    std::vector<AppUpdate> out;
    for (const AppUpdate& u : m_updates)
        if (!isHidden(u) && (u.source != UpdateSource::tools || prefs().updatesShowTools.get()))
            out.push_back(u);
    return out;
}

std::vector<AppUpdate> AppUpdates::hidden() const {
    std::vector<AppUpdate> out;
    for (const AppUpdate& u : m_updates)
        if (isHidden(u)) out.push_back(u);
    return out;
}

int AppUpdates::appCount() const {
    const auto v = visible();
    return int(std::count_if(v.begin(), v.end(),
                             [](const AppUpdate& u) { return u.source != UpdateSource::tools; }));
}

int AppUpdates::toolCount() const { return int(visible().size()) - appCount(); }

std::vector<AppUpdate> AppUpdates::updatesFrom(std::optional<UpdateSource> source) const {
    std::vector<AppUpdate> out;
    for (const AppUpdate& u : visible())
        if (source ? u.source == *source : u.source != UpdateSource::tools) out.push_back(u);
    return out;
}

QString AppUpdates::badge() const {
    if (m_isChecking) return QStringLiteral("Checking…");
    if (!m_lastChecked) return QStringLiteral("Not checked yet");
    const int n = appCount();
    if (n > 0) return QStringLiteral("%1 available").arg(n);
    // A source that did not answer may hold updates: nothing found is not "up to date". Tools
    // waiting alone leave the apps up to date.
    if (!m_problems.isEmpty()) return QStringLiteral("No updates found");
    // No app answered: that is no check at all.
    if (m_checkedApps > 0 && int(m_notChecked.size() + m_unreadImages.size()) >= m_checkedApps)
        return QStringLiteral("Couldn't check for updates");
    return QStringLiteral("Up to date");
}

// ---- window, stop

void AppUpdates::windowOpened() {
    loadCacheIfNeeded();
    const bool stale = !m_lastChecked || m_lastChecked->secsTo(QDateTime::currentDateTime()) > 600;
    if (!m_checkedThisLaunch || stale || m_handedOff) check(false);
    m_handedOff = false;
}

void AppUpdates::stop() {
    cancelCheck();
    setBackgroundChecks(false);
    if (m_returnWatch) disconnect(m_returnWatch);
    m_returnWatch = {};
}

void AppUpdates::cancelCheck() {
    if (!m_currentRun) return;
    m_currentRun->cancelled = true;
    // Feed fetches already under way finish on their own; nothing waits for them.
    if (m_currentRun->running == 0 || m_currentRun->next >= m_currentRun->candidates.size()) {
        auto run = m_currentRun;
        QMetaObject::invokeMethod(
            this,
            [this, run] {
                if (m_currentRun == run) finishRun(run);
            },
            Qt::QueuedConnection);
    }
}

void AppUpdates::setPhase(const QString& phase, std::optional<double> fraction) {
    m_phase = phase;
    m_fraction = fraction;
    Q_EMIT changed();
}

// ---- the check

void AppUpdates::check(bool background) {
    loadCacheIfNeeded();
    if (m_isChecking) return;
    m_isChecking = true;
    m_checkedThisLaunch = true;
    auto run = std::make_shared<Run>();
    run->background = background;
    for (const AppUpdate& u : visible()) run->knownKeys.insert(key(u));
    m_currentRun = run;
    setPhase(QStringLiteral("Looking at your apps"), std::nullopt);
    const AppInventory::Roots roots =
        m_roots.value_or(AppInventory::defaultRoots(prefs().updatesAppImageFolders.get()));
    DiskUsage::background<std::vector<InstalledBundle>>(
        this, [roots] { return AppInventory::scan(roots); },
        [this, run](std::vector<InstalledBundle> bundles) {
            if (m_currentRun != run) return;
            run->bundles = std::move(bundles);
            runPackages(run);
        });
}

void AppUpdates::runPackages(std::shared_ptr<Run> run) {
    if (run->cancelled || !prefs().updatesUseHomebrew.get() || !m_packages.check ||
        (m_packages.available && !m_packages.available())) {
        runFlatpak(run);
        return;
    }
    setPhase(QStringLiteral("Asking the package manager"), std::nullopt);
    m_packages.check(run->bundles, run->background, [this, run](std::optional<PackageResult> result) {
        if (m_currentRun != run) return;
        if (result) {
            run->found.insert(run->found.end(), result->updates.begin(), result->updates.end());
            run->claimed = result->managedPaths;
        } else {
            run->problems = {kPackagesProblem};
        }
        runFlatpak(run);
    });
}

QString AppUpdates::flatpakPath() const { return QStandardPaths::findExecutable(QStringLiteral("flatpak")); }

void AppUpdates::runFlatpak(std::shared_ptr<Run> run) {
    std::vector<InstalledBundle> candidates;
    for (const auto& b : run->bundles)
        if (b.isFlatpak() && !run->claimed.contains(b.path)) candidates.push_back(b);
    const QString flatpak = flatpakPath();
    if (run->cancelled || !prefs().updatesUseAppStore.get() || candidates.empty() || flatpak.isEmpty()) {
        runFeeds(run);
        return;
    }
    setPhase(QStringLiteral("Asking Flatpak"), std::nullopt);
    const ToolRunner tool = m_run;
    DiskUsage::background<std::optional<QString>>(
        this,
        [tool, flatpak]() -> std::optional<QString> {
            const auto r = tool(flatpak,
                                {QStringLiteral("remote-ls"), QStringLiteral("--updates"),
                                 QStringLiteral("--app"), QStringLiteral("--columns=application,version")},
                                60);
            if (!r.succeeded()) return std::nullopt;
            return r.output;
        },
        [this, run, candidates](std::optional<QString> output) {
            if (m_currentRun != run) return;
            if (output) {
                const auto found = flatpakUpdates(*output, candidates);
                run->found.insert(run->found.end(), found.begin(), found.end());
            } else {
                run->problems << kFlatpakProblem;
            }
            runFeeds(run);
        });
}

void AppUpdates::runFeeds(std::shared_ptr<Run> run) {
    for (const auto& b : run->bundles)
        if (!b.isFlatpak() && !run->claimed.contains(b.path) && (b.feedURL || b.electron))
            run->candidates.push_back(b);
    if (run->cancelled || !prefs().updatesUseFeeds.get() || run->candidates.empty()) {
        finishRun(run);
        return;
    }
    setPhase(QStringLiteral("Checking developer feeds"), 0.0);
    run->deadline = QDateTime::currentDateTime().addMSecs(kFeedBudgetMs);
    for (int i = 0; i < kFeedConcurrency; ++i) startNextFeed(run);
}

void AppUpdates::startNextFeed(std::shared_ptr<Run> run) {
    if (run->next >= run->candidates.size() || run->stopped) return;
    const InstalledBundle bundle = run->candidates[run->next++];
    ++run->running;
    checkFeed(bundle, [this, run, bundle](FeedOutcome outcome) {
        if (m_currentRun != run) return;
        --run->running;
        ++run->completed;
        m_fraction = double(run->completed) / double(run->candidates.size());
        if (outcome.kind == FeedOutcome::Kind::update && outcome.update)
            run->found.push_back(*outcome.update);
        else if (outcome.kind != FeedOutcome::Kind::current)
            run->unchecked << bundle.name;
        Q_EMIT changed();
        if (!run->stopped && (run->cancelled || QDateTime::currentDateTime() > run->deadline)) {
            run->stopped = true;
            for (size_t i = run->next; i < run->candidates.size(); ++i)
                run->unchecked << run->candidates[i].name;
            run->next = run->candidates.size();
        }
        if (!run->stopped) startNextFeed(run);
        if (run->running == 0 && run->next >= run->candidates.size()) finishRun(run);
    });
}

void AppUpdates::finishRun(std::shared_ptr<Run> run) {
    if (m_currentRun != run) return;
    m_currentRun.reset();
    for (const auto& b : run->bundles)
        if (b.hasInsecureFeed && !b.isFlatpak() && !run->claimed.contains(b.path)) run->unchecked << b.name;
    m_fraction.reset();
    m_isChecking = false;
    if (run->cancelled) {
        m_phase.clear();
        Q_EMIT changed();
        return;
    }
    std::vector<AppUpdate> result;
    QSet<QString> ids;
    for (const AppUpdate& u : run->found)
        if (!ids.contains(u.id)) {
            ids.insert(u.id);
            result.push_back(u);
        }
    std::stable_sort(result.begin(), result.end(), [](const AppUpdate& a, const AppUpdate& b) {
        return QString::localeAwareCompare(a.name.toLower(), b.name.toLower()) < 0;
    });
    // An error belongs to the offer it came from: a new version, download or checksum starts afresh.
    const auto offer = [](const std::vector<AppUpdate>& list, const QString& id) -> std::optional<AppUpdate> {
        for (const AppUpdate& u : list)
            if (u.id == id) return u;
        return std::nullopt;
    };
    for (auto it = m_installErrors.begin(); it != m_installErrors.end();) {
        const auto was = offer(m_updates, it.key()), now = offer(result, it.key());
        const bool same = was && now &&
                          std::tie(was->availableVersion, was->downloadURL, was->sha512) ==
                              std::tie(now->availableVersion, now->downloadURL, now->sha512);
        it = same ? std::next(it) : m_installErrors.erase(it);
    }
    m_updates = std::move(result);
    m_problems = run->problems;
    QStringList names(run->unchecked);
    names.removeDuplicates();
    names.sort();
    m_notChecked = names;
    m_unreadImages = AppInventory::unreadImages(run->bundles, run->claimed);
    m_checkedApps = int(run->bundles.size());
    m_lastChecked = QDateTime::currentDateTime();
    m_phase.clear();
    for (const AppUpdate& u : m_updates)
        if (!run->knownKeys.contains(key(u))) m_selection.insert(u.id);
    m_selection.intersect(ids);
    Q_EMIT changed();
    saveCache();
    if (run->background) announceNew();
}

// ---- feeds

QString AppUpdates::machineArchitecture() { return QSysInfo::currentCpuArchitecture(); }

void AppUpdates::checkFeed(const InstalledBundle& bundle, std::function<void(FeedOutcome)> done) {
    using K = FeedOutcome::Kind;
    // Every version is newer than one that could not be read: without it nothing can be
    // compared, and offering the feed's version would offer it for ever.
    if (bundle.shortVersion.trimmed().isEmpty() && bundle.build.trimmed().isEmpty())
        return done({K::uncomparable, {}});
    if (bundle.feedURL) {
        SafeFetcher::shared().fetch(
            *bundle.feedURL, {2'000'000, 10'000, 20'000}, this, [bundle, done](SafeFetcher::Result r) {
                if (!r.ok()) return done({K::unavailable, {}});
                const auto items = Appcast::parse(r.body);
                if (!items) return done({K::uncomparable, {}});
                const auto item = Appcast::bestUpdate(*items, bundle.build, bundle.shortVersion,
                                                      ElectronFeed::kernelRelease(), machineArchitecture());
                if (!item) return done({items->empty() ? K::uncomparable : K::current, {}});
                AppUpdate u;
                u.id = bundle.bundleID;
                u.name = bundle.name;
                u.source = UpdateSource::developer;
                u.installedVersion = installedVersion(bundle);
                u.availableVersion =
                    item->shortVersion.value_or(item->version.value_or(item->title.value_or(QString())));
                u.appPath = bundle.path;
                u.bundleID = bundle.bundleID;
                if (item->notesHTML) {
                    const QString notes = ReleaseNotes::plainText(*item->notesHTML, 4000);
                    if (!notes.isEmpty()) u.notes = notes;
                }
                u.notesURL = item->releaseNotesURL;
                if (item->link)
                    u.pageURL = item->link;
                else if (item->releaseNotesURL)
                    u.pageURL = item->releaseNotesURL;
                else if (!bundle.feedURL->host().isEmpty())
                    u.pageURL = QUrl(QStringLiteral("https://") + bundle.feedURL->host(QUrl::FullyEncoded));
                u.downloadURL = item->downloadURL;
                u.releaseDate = item->date;
                u.sha512 = item->sha512;
                done({K::update, u});
            });
        return;
    }
    if (!bundle.electron) return done({K::uncomparable, {}});
    const ElectronFeed::Config config = *bundle.electron;
    SafeFetcher::shared().fetch(
        config.manifestURL, {256'000, 10'000, 20'000}, this, [bundle, config, done](SafeFetcher::Result r) {
            if (!r.ok()) return done({K::unavailable, {}});
            const auto manifest = ElectronFeed::manifest(QString::fromUtf8(r.body));
            if (!manifest) return done({K::uncomparable, {}});
            if (!AppVersion::isStableNumeric(manifest->version)) return done({K::uncomparable, {}});
            if (manifest->minimumSystemVersion && !manifest->minimumSystemVersion->isEmpty() &&
                AppVersion::compare(*manifest->minimumSystemVersion, ElectronFeed::kernelRelease()) > 0)
                return done({K::current, {}});
            if (AppVersion::compare(manifest->version, bundle.shortVersion) <= 0)
                return done({K::current, {}});
            AppUpdate u;
            u.id = bundle.bundleID;
            u.name = bundle.name;
            u.source = UpdateSource::developer;
            u.installedVersion = installedVersion(bundle);
            u.availableVersion = AppVersion::normalize(manifest->version);
            u.appPath = bundle.path;
            u.bundleID = bundle.bundleID;
            u.pageURL = config.releasesPage;
            u.releaseDate = manifest->releaseDate;
            if (manifest->path) {
                // The file sits beside the manifest; it must pass the address rule like the manifest.
                const QUrl download = config.manifestURL.resolved(QUrl(*manifest->path));
                if (SafeFetcher::isAllowed(download)) u.downloadURL = download;
            }
            u.sha512 = manifest->sha512;
            done({K::update, u});
        });
}

// ---- the cache

QString AppUpdates::cacheFile() {
    return AppPaths::applicationSupport() + QStringLiteral("/AppUpdates.json");
}

namespace {

const QString kStoreName = QStringLiteral("app updates list");

/// A file that cannot be read is kept aside, byte for byte, and the user is told.
void setCacheAside(const QString& path, const QString& reason) {
    const QString aside =
        path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
    const bool moved = QFile::rename(path, aside);
    StoreNotice::setAside(kStoreName, path, reason,
                          QStringLiteral("App updates shows no saved list until it checks again."),
                          moved ? aside : path);
}

}  // namespace

void AppUpdates::loadCacheIfNeeded() {
    if (m_loadedCache) return;
    m_loadedCache = true;
    const QString path = cacheFile();
    QFile file(path);
    if (!file.exists()) return;
    if (file.size() > 64 * 1024 * 1024) return setCacheAside(path, QStringLiteral("it is far too large"));
    if (!file.open(QIODevice::ReadOnly)) return;  // unreadable now, perhaps not later: left as it is
    const QByteArray data = file.readAll();
    file.close();
    if (!jsonWithinLimits(data)) return setCacheAside(path, QStringLiteral("it is nested too deeply"));
    auto cache = decodeCache(data);
    // Kept aside, so the next save cannot write over what the user may want back.
    if (!cache) return setCacheAside(path, QStringLiteral("it is damaged"));
    m_updates = std::move(cache->updates);
    m_lastChecked = cache->lastChecked;
    m_problems = cache->problems;
    m_selection.clear();
    for (const AppUpdate& u : m_updates)
        if (u.isBrewManaged() || u.isSelfInstallable()) m_selection.insert(u.id);
    Q_EMIT changed();
}

void AppUpdates::saveCache() {
    const QByteArray bytes = encodeCache({m_updates, m_lastChecked, m_problems});
    const QString path = cacheFile();
    // One writer at a time, in order, so the newest list is the one left on disk.
    writeStoreInBackground(m_saves, this, kStoreName, path, bytes);
}

// ---- skipping, ignoring, selection

void AppUpdates::skip(const AppUpdate& u) {
    auto skipped = prefs().updatesSkipped.get();
    skipped.insert(u.id, u.availableVersion);
    prefs().updatesSkipped.set(skipped);
    m_selection.remove(u.id);
    Q_EMIT changed();
}

void AppUpdates::ignore(const AppUpdate& u) {
    QStringList ignored = prefs().updatesIgnored.get();
    if (!ignored.contains(u.id)) {
        ignored << u.id;
        prefs().updatesIgnored.set(ignored);
    }
    m_selection.remove(u.id);
    Q_EMIT changed();
}

void AppUpdates::restore(const AppUpdate& u) {
    QStringList ignored = prefs().updatesIgnored.get();
    ignored.removeAll(u.id);
    prefs().updatesIgnored.set(ignored);
    auto skipped = prefs().updatesSkipped.get();
    skipped.remove(u.id);
    prefs().updatesSkipped.set(skipped);
}

void AppUpdates::restoreAll() {
    prefs().updatesIgnored.set({});
    prefs().updatesSkipped.set({});
}

void AppUpdates::toggleSelection(const AppUpdate& u) {
    if (!m_selection.remove(u.id)) m_selection.insert(u.id);
    Q_EMIT changed();
}

// ---- installing

void AppUpdates::perform(const AppUpdate& u) {
    switch (u.source) {
        case UpdateSource::homebrew:
        case UpdateSource::tools: install({u}); return;
        case UpdateSource::appStore: installFlatpak(u); return;
        case UpdateSource::developer:
            if (u.isSelfInstallable()) {
                installAppImage(u);
                return;
            }
            if (!u.appPath) return;
            m_handedOff = true;
            watchForReturn();
            Launcher::openApp(*u.appPath);
            HUD::show(QStringLiteral("Opening ") + u.name, QStringLiteral("arrow.down.app"),
                      QStringLiteral("Use its Check for Updates command if it doesn't ask"));
            return;
    }
}

void AppUpdates::setPackageChannel(PackageChannel channel) {
    m_packages = std::move(channel);
    if (m_packages.watch) {
        const auto generation = ++m_packageGeneration;
        QPointer<AppUpdates> self(this);
        m_packages.watch(this, [self, generation] {
            if (self && self->m_packageGeneration == generation) Q_EMIT self->packageOperationsChanged();
        });
    }
    Q_EMIT packageOperationsChanged();
}

void AppUpdates::install(const std::vector<AppUpdate>& list) {
    std::vector<AppUpdate> brew;
    for (const AppUpdate& u : list) {
        if (m_installing.contains(u.id)) continue;
        if (u.isBrewManaged())
            brew.push_back(u);
        else if (u.isSelfInstallable())
            installAppImage(u);
        else if (u.source == UpdateSource::appStore)
            installFlatpak(u);
    }
    if (brew.empty() || !m_packages.upgrade) return;
    QSet<QString> ids;
    for (const AppUpdate& u : brew) ids.insert(u.id);
    m_installing.unite(ids);
    Q_EMIT changed();
    QPointer<AppUpdates> self(this);
    const bool queued = m_packages.upgrade(brew, [self, ids](bool ok) {
        // The operation bar shows what went wrong, with its output and the terminal hand-off.
        if (self)
            self->finishInstall(
                ids, ok, ok ? QString() : QStringLiteral("The upgrade didn't finish. Its output is below."));
    });
    if (!queued) {
        m_installing.subtract(ids);
        Q_EMIT changed();
    }
}

void AppUpdates::finishInstall(const QSet<QString>& ids, bool success, const QString& error) {
    m_installing.subtract(ids);
    for (const QString& id : ids) {
        if (success)
            m_installErrors.remove(id);
        else if (!error.isEmpty())
            m_installErrors.insert(id, error);
    }
    if (success) {
        std::erase_if(m_updates, [&](const AppUpdate& u) { return ids.contains(u.id); });
        m_selection.subtract(ids);
        saveCache();
    }
    Q_EMIT changed();
}

void AppUpdates::installFlatpak(const AppUpdate& u) {
    const QString flatpak = flatpakPath();
    if (flatpak.isEmpty() || m_installing.contains(u.id)) {
        if (flatpak.isEmpty())
            HUD::show(QStringLiteral("Flatpak isn't installed"), QStringLiteral("exclamationmark.triangle"));
        return;
    }
    m_installing.insert(u.id);
    m_installErrors.remove(u.id);
    Q_EMIT changed();
    ToolOperations::Operation request;
    request.title = QStringLiteral("Update ") + u.name;
    request.tool = QStringLiteral("Flatpak");
    request.program = flatpak;
    QStringList scope;
    if (u.installation)
        scope << (*u.installation == u"user" ? QStringLiteral("--user") : QStringLiteral("--system"));
    request.arguments =
        QStringList{QStringLiteral("update"), QStringLiteral("-y"), QStringLiteral("--noninteractive")} +
        scope + QStringList{u.id};
    // In a terminal Flatpak may ask for the password itself.
    request.terminalArguments = QStringList{QStringLiteral("update")} + scope + QStringList{u.id};
    QPointer<AppUpdates> self(this);
    ToolOperations::shared().enqueue(request, [self, id = u.id, name = u.name](bool ok,
                                                                               const QString& summary) {
        if (!self) return;
        const QString why = summary.trimmed().section(u'\n', -1);
        self->finishInstall({id}, ok, why.isEmpty() ? QStringLiteral("Flatpak couldn't update it.") : why);
        if (ok) HUD::show(QStringLiteral("Updated ") + name, QStringLiteral("checkmark.circle"));
    });
}

void AppUpdates::installAppImage(const AppUpdate& u) {
    if (!u.isSelfInstallable() || m_installing.contains(u.id)) return;
    const QString target = QFileInfo(*u.appPath).absoluteFilePath();
    const QFileInfo info(target);
    if (!info.isFile()) {
        finishInstall({u.id}, false, QStringLiteral("The AppImage is no longer there."));
        return;
    }
    m_installing.insert(u.id);
    m_installErrors.remove(u.id);
    Q_EMIT changed();
    // The download goes to a reserved name beside the old file, so the swap is one rename on one file system.
    const QString reserved = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                             QStringLiteral(".quillmar-update-") +
                             QString::number(QDateTime::currentMSecsSinceEpoch());
    const QSet<QString> ids{u.id};
    const QString expected = *u.sha512;
    SafeFetcher::shared().download(
        *u.downloadURL, {qint64(4) << 30, 30'000, 30 * 60'000}, reserved, this,
        [this, ids, reserved, target, expected, name = u.name](SafeFetcher::Result r) {
            if (!r.ok()) {
                QFile::remove(reserved);
                finishInstall(ids, false, QStringLiteral("The download failed: %1").arg(r.error));
                return;
            }
            // The Trash is asked off the main thread, as the swap is made there.
            std::shared_ptr<Platform::Workspace> workspace = Platform::services().workspace;
            DiskUsage::background<QString>(
                this,
                [reserved, target, expected, workspace]() -> QString {
                    if (!sha512Matches(reserved, expected)) {
                        QFile::remove(reserved);
                        return QStringLiteral(
                            "The download didn't match the checksum its feed gives, so the old version was "
                            "kept.");
                    }
                    QFile::setPermissions(reserved, QFile::permissions(target) | QFile::ExeOwner |
                                                        QFile::ExeGroup | QFile::ExeOther | QFile::ReadOwner |
                                                        QFile::WriteOwner);
                    // The old version stays until the new one has started; then it goes to the Trash
                    // under its own name, not the reserved one it holds after the swap.
                    using Platform::FileReplacement::Outcome;
                    const auto replaced = Platform::FileReplacement::replace(
                        reserved, target,
                        [workspace](const QString& path, const QString& restoresTo, QString* why) {
                            return workspace && workspace->recycle(path, why, restoresTo);
                        },
                        [target] {
                            return QProcess::startDetached(target, {}, QFileInfo(target).absolutePath());
                        });
                    if (replaced.newItemReturned() || replaced.outcome == Outcome::notExchanged)
                        QFile::remove(reserved);  // the download, never the old version
                    switch (replaced.outcome) {
                        case Outcome::replaced: return {};
                        case Outcome::notExchanged:
                            return QStringLiteral("The new version couldn't take the old one's place: %1")
                                .arg(replaced.error);
                        case Outcome::declined:
                            return QStringLiteral(
                                "The new version didn't start, so the old one was put back.");
                        case Outcome::trashRefused:
                            return QStringLiteral(
                                       "The old version couldn't go to the Trash, so it was put back: %1")
                                .arg(replaced.error);
                        case Outcome::stranded: break;
                    }
                    return QStringLiteral("The old version couldn't be put back: %1. It is at %2.")
                        .arg(replaced.error, reserved);
                },
                [this, ids, name](QString error) {
                    if (!error.isEmpty()) {
                        finishInstall(ids, false, error);
                        HUD::show(QStringLiteral("Couldn't update ") + name,
                                  QStringLiteral("exclamationmark.triangle"));
                        return;
                    }
                    finishInstall(ids, true);
                    HUD::show(QStringLiteral("Updated ") + name, QStringLiteral("checkmark.circle"));
                });
        });
}

void AppUpdates::watchForReturn() {
    if (m_returnWatch) return;
    m_returnWatch =
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s != Qt::ApplicationActive) return;
            disconnect(m_returnWatch);
            m_returnWatch = {};
            if (windowIsOpen && windowIsOpen() && m_handedOff) {
                m_handedOff = false;
                check(false);
            }
        });
}

// ---- background checks and announcements

void AppUpdates::setBackgroundChecks(bool enabled) {
    if (!enabled) {
        m_daily.stop();
        m_catchUp.stop();
        return;
    }
    loadCacheIfNeeded();
    if (m_daily.isActive()) return;
    if (prefs().updatesNotify.get()) AppsNotifier::requestAuthorization();
    m_daily.start();
    if (!m_lastChecked || m_lastChecked->secsTo(QDateTime::currentDateTime()) > 86400)
        m_catchUp.start(180 * 1000);
}

void AppUpdates::announceNew() {
    if (!prefs().updatesNotify.get()) return;
    DefaultsStore& store = prefs().defaults;
    const QString announcedKey = QStringLiteral("apps.updates.announced");
    QStringList list = store.stringArray(announcedKey).value_or(QStringList{});
    QSet<QString> announced(list.begin(), list.end());
    std::vector<AppUpdate> fresh;
    for (const AppUpdate& u : visible())
        if (u.source != UpdateSource::tools && !announced.contains(key(u))) fresh.push_back(u);
    if (fresh.empty()) return;
    for (const AppUpdate& u : fresh) {
        announced.insert(key(u));
        list << key(u);
    }
    // The newest keys are the ones kept when the list is full.
    if (list.size() > 500) list = list.mid(list.size() - 500);
    store.set(announcedKey, list);
    const int n = int(fresh.size());
    const QString title =
        n == 1 ? QStringLiteral("An app update is ready") : QStringLiteral("%1 app updates are ready").arg(n);
    QStringList names;
    for (int i = 0; i < std::min(n, 3); ++i) names << fresh[size_t(i)].name;
    QString body = names.join(QStringLiteral(", "));
    if (n >= 4) body += QStringLiteral(" and %1 more").arg(n - 3);
    body += QStringLiteral(". Open App updates in Quillmar to install them.");
    AppsNotifier::post(QStringLiteral("updates"), title, body);
}

}  // namespace quillmar
