#pragma once

#include "Base/SerialQueue.h"
#include "Base/Shell.h"
#include "Features/AppUpdates/Shared/AppInventory.h"
#include "Features/AppUpdates/Shared/ToolOperations.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class AppsPreferences;

/// Where an update comes from. Raw values are stored in the cache file as they are.
enum class UpdateSource {
    homebrew,   ///< "homebrew": an application the system's package manager installed
    appStore,   ///< "appStore": a Flatpak application
    developer,  ///< "developer": the developer's own feed (appcast or latest-linux.yml)
    tools,      ///< "tools": a command-line package of the package manager
};
QString rawValue(UpdateSource source);
std::optional<UpdateSource> updateSourceFromRaw(const QString& raw);

/// One available update.
struct AppUpdate {
    QString id;  ///< the application's id; "formula:"/"cask:" and a package name for tools
    QString name;
    UpdateSource source = UpdateSource::developer;
    QString installedVersion;
    QString availableVersion;
    std::optional<QString> appPath;  ///< the desktop entry or the AppImage
    std::optional<QString> bundleID;
    std::optional<QString> brewToken;  ///< the package manager's package name
    bool brewIsCask = false;
    std::optional<QString> notes;
    std::optional<QUrl> notesURL, pageURL, downloadURL;
    std::optional<QDateTime> releaseDate;
    std::optional<QString> detail;
    std::optional<QString> sha512;        ///< of the download, as the feed gives it (base64 or hex)
    std::optional<QString> installation;  ///< Flatpak's "user" or "system"

    /// Installed by the package manager from within the application.
    bool isBrewManaged() const {
        return brewToken.has_value() && (source == UpdateSource::homebrew || source == UpdateSource::tools);
    }
    /// An AppImage this application can download, check and swap in itself.
    bool isSelfInstallable() const {
        return source == UpdateSource::developer && appPath &&
               appPath->endsWith(QLatin1String(".AppImage"), Qt::CaseInsensitive) && downloadURL && sha512 &&
               !sha512->isEmpty();
    }
    bool operator==(const AppUpdate&) const = default;
};

/// The app-updates feature: the updates found, the running check, the last
/// check's problems, the selection for "Update all" and the installs in flight.
class AppUpdates : public QObject {
    Q_OBJECT
public:
    /// What a feed check came to.
    struct FeedOutcome {
        enum class Kind { update, current, uncomparable, unavailable };
        Kind kind = Kind::unavailable;
        std::optional<AppUpdate> update;
    };
    /// The package manager's part of a check, filled in by its area.
    struct PackageResult {
        std::vector<AppUpdate> updates;
        QSet<QString> managedPaths;  ///< applications it answers for
    };
    struct PackageChannel {
        std::function<bool()> available;
        /// Calls back once, on the main thread; none when the package manager did not answer.
        std::function<void(const std::vector<InstalledBundle>&, bool background,
                           std::function<void(std::optional<PackageResult>)>)>
            check;
        /// Upgrades the packages; calls back once with whether all succeeded. False when nothing was queued.
        std::function<bool(const std::vector<AppUpdate>&, std::function<void(bool)>)> upgrade;
        /// The package manager's own queue, as an operation bar shows it (ids with the top bit
        /// set, apart from the tool queue's), and what the bar's buttons ask of it.
        std::function<std::vector<ToolOperations::Operation>()> operations;
        std::function<void(quint64)> cancel;
        std::function<void(quint64)> continueInTerminal;
        std::function<void()> clearFinished;
        /// Calls `changed` on the main thread whenever the queue changes, while `context` lives.
        std::function<void(QObject* context, std::function<void()> changed)> watch;
    };
    /// The top bit marks a package manager's operation among the tool queue's.
    static constexpr quint64 kPackageOperation = quint64(1) << 63;
    /// How a tool is run (tests replace it): path, arguments, time-out.
    using ToolRunner = std::function<Shell::Result(const QString&, const QStringList&, double)>;

    /// Reads the apps preferences of the standard store (`AppsPreferences::shared()`) at each use.
    explicit AppUpdates(QObject* parent = nullptr);
    ~AppUpdates() override;

    // --- state
    const std::vector<AppUpdate>& updates() const { return m_updates; }
    bool isChecking() const { return m_isChecking; }
    const QString& phase() const { return m_phase; }
    std::optional<double> fraction() const { return m_fraction; }
    const std::optional<QDateTime>& lastChecked() const { return m_lastChecked; }
    const QStringList& problems() const { return m_problems; }
    const QStringList& notChecked() const { return m_notChecked; }
    /// AppImages whose contents could not be read, so that neither their version nor their
    /// update feed is known: they were not checked (with why).
    const std::vector<AppInventory::UnreadImage>& unreadImages() const { return m_unreadImages; }
    int checkedApps() const { return m_checkedApps; }
    const QSet<QString>& installing() const { return m_installing; }
    const QSet<QString>& selection() const { return m_selection; }
    /// Why the last install of an update failed, by id (cleared when it is tried again).
    const QMap<QString, QString>& installErrors() const { return m_installErrors; }

    std::vector<AppUpdate> visible() const;
    std::vector<AppUpdate> hidden() const;
    int appCount() const;
    int toolCount() const;
    /// Without a source: the visible updates that are not tools.
    std::vector<AppUpdate> updatesFrom(std::optional<UpdateSource> source) const;
    QString badge() const;

    // --- operations
    void windowOpened();
    void stop();
    void check(bool background);
    void cancelCheck();
    void loadCacheIfNeeded();
    void perform(const AppUpdate& update);
    void install(const std::vector<AppUpdate>& updates);
    void skip(const AppUpdate& update);
    void ignore(const AppUpdate& update);
    void restore(const AppUpdate& update);
    void restoreAll();
    void toggleSelection(const AppUpdate& update);
    void watchForReturn();
    void setHandedOff(bool on) { m_handedOff = on; }
    bool handedOff() const { return m_handedOff; }
    void setBackgroundChecks(bool enabled);
    bool backgroundChecksOn() const { return m_daily.isActive(); }
    bool catchUpPending() const { return m_catchUp.isActive(); }
    void announceNew();

    /// Whether the window of updates is open (the apps module tells).
    std::function<bool()> windowIsOpen;

    // --- channels and seams
    static QString cacheFile();
    void setRoots(std::optional<AppInventory::Roots> roots) { m_roots = std::move(roots); }
    void setPackageChannel(PackageChannel channel);
    const PackageChannel& packageChannel() const { return m_packages; }
    void setToolRunner(ToolRunner runner) { m_run = std::move(runner); }
    /// One feed check; `done` on the main thread.
    void checkFeed(const InstalledBundle& bundle, std::function<void(FeedOutcome)> done);
    /// The machine's architecture as feeds name it ("x86_64", "arm64").
    static QString machineArchitecture();
    /// Updates of the Flatpak applications among `bundles`, from `flatpak remote-ls --updates`.
    static std::vector<AppUpdate> flatpakUpdates(const QString& remoteLsOutput,
                                                 const std::vector<InstalledBundle>& bundles);
    /// The saved state: the list, when it was checked, and the problems of that check.
    struct Cache {
        std::vector<AppUpdate> updates;
        std::optional<QDateTime> lastChecked;
        QStringList problems;
    };
    /// The cache file's JSON; none when any part of it does not decode.
    static std::optional<Cache> decodeCache(const QByteArray& json);
    static QByteArray encodeCache(const Cache& cache);
    /// Whether a file's SHA-512 is the expected one (base64 or hex).
    static bool sha512Matches(const QString& path, const QString& expected);

Q_SIGNALS:
    void changed();
    /// The package manager's queue changed (or the package manager came or went).
    void packageOperationsChanged();

private:
    struct Run;
    void finishRun(std::shared_ptr<Run> run);
    void runPackages(std::shared_ptr<Run> run);
    void runFlatpak(std::shared_ptr<Run> run);
    void runFeeds(std::shared_ptr<Run> run);
    void startNextFeed(std::shared_ptr<Run> run);
    void saveCache();
    void setPhase(const QString& phase, std::optional<double> fraction);
    void installFlatpak(const AppUpdate& update);
    void installAppImage(const AppUpdate& update);
    void finishInstall(const QSet<QString>& ids, bool success, const QString& error = {});
    QString flatpakPath() const;

    std::vector<AppUpdate> m_updates;
    bool m_isChecking = false;
    QString m_phase;
    std::optional<double> m_fraction;
    std::optional<QDateTime> m_lastChecked;
    QStringList m_problems;
    QStringList m_notChecked;
    std::vector<AppInventory::UnreadImage> m_unreadImages;
    int m_checkedApps = 0;
    QSet<QString> m_installing;
    QSet<QString> m_selection;
    QMap<QString, QString> m_installErrors;
    std::shared_ptr<Run> m_currentRun;
    QTimer m_daily;
    QTimer m_catchUp;
    QMetaObject::Connection m_returnWatch;
    bool m_checkedThisLaunch = false;
    bool m_handedOff = false;
    bool m_loadedCache = false;
    std::optional<AppInventory::Roots> m_roots;
    PackageChannel m_packages;
    quint64 m_packageGeneration = 0;
    ToolRunner m_run;
    SerialQueue m_saves{QStringLiteral("com.quillmar.apps.updates.cache")};
};

}  // namespace quillmar
