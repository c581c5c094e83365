#pragma once

#include "Core/StreamingProcess.h"
#include "Features/AppUpdates/Shared/ToolOperations.h"
#include "Features/Homebrew/BrewJson.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

/// The package manager front end: where `brew` is, its version, the installed and outdated
/// formulae and casks, the search, the details and the queue of operations that install,
/// upgrade and remove packages one at a time. Created once by the service container; everything
/// runs on the main thread, `brew` itself in child processes.
class Homebrew : public QObject {
    Q_OBJECT
public:
    using Package = BrewPackage;
    using Details = BrewDetails;

    /// One queued run of `brew`.
    struct Operation {
        enum class State { queued, running, succeeded, failed, cancelled };
        QUuid id = QUuid::createUuid();
        QString title;
        QStringList arguments;
        QStringList packages;  ///< package ids, "brew:update", or empty for everything
        QString doneMessage;
        State state = State::queued;
        QString phase = QStringLiteral("Waiting");
        std::optional<double> progress;
        bool needsTerminal = false;
        std::optional<QString> summary;
        std::optional<QDateTime> finishedAt;
        OutputLines output{1500};
        QString log;
        QPointer<StreamingProcess> process;
        std::function<void(bool)> onFinish;
        bool hasEnded() const {
            return state == State::succeeded || state == State::failed || state == State::cancelled;
        }
    };
    using OperationRef = std::shared_ptr<Operation>;

    struct Inventory {
        QDateTime date;
        std::vector<Package> formulae, casks;
    };
    /// How long runs may take (tests shorten the silence limit and its check).
    struct Limits {
        double interactive = 60, loaders = 120, silence = 900, watchInterval = 30;
    };

    explicit Homebrew(QObject* parent = nullptr);
    ~Homebrew() override;
    void setLimits(Limits limits) { m_limits = limits; }

    // --- state
    const std::optional<QString>& brewPath() const { return m_brewPath; }
    /// Looks for `brew` again; true when it is found.
    bool locate();
    const std::optional<QString>& version() const { return m_version; }
    const std::vector<Package>& installed() const { return m_installed; }
    const std::vector<Package>& outdated() const { return m_outdated; }
    const std::vector<Package>& searchResults() const { return m_searchResults; }
    bool isLoading() const { return m_isLoading; }
    bool isSearching() const { return m_isSearching; }
    const std::optional<QDateTime>& lastRefresh() const { return m_lastRefresh; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    /// The last refresh could not read which packages are outdated.
    bool updatesCheckFailed() const { return m_updatesCheckFailed; }
    const std::vector<OperationRef>& operations() const { return m_operations; }
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    std::vector<Package> installedApps() const;
    std::vector<Package> installedTools() const;
    /// What the queue works on: package ids, "brew:update", and "all" for everything.
    QSet<QString> busy() const;
    bool isBusy(const Package& package) const;
    /// Whether `package` has an update to offer: it is among `outdated()` (newer, not pinned).
    bool offersUpdate(const Package& package) const;

    // --- lists
    void refresh();
    /// The installed packages, from a cache younger than `maxAge` seconds or from `brew`; none on failure.
    void loadInventory(double maxAge, QObject* context, std::function<void(std::optional<Inventory>)> done);
    /// The outdated packages (pinned ones too), sorted by name; none on failure.
    void loadOutdated(bool greedy, QObject* context,
                      std::function<void(std::optional<std::vector<Package>>)> done);
    /// Hands the official installer to a terminal; reloads when the user comes back.
    void installHomebrewInTerminal();
    /// The address of the project's website and of its install script.
    /// Whether an outdated entry is an offer at all: not pinned, with an offered version that
    /// names one (not empty, not "latest"). The package window and App updates both keep to it.
    static bool isOffer(const Package& outdated);
    static QUrl website();
    static QUrl installScript();

    // --- queue
    void install(const Package& package);
    void uninstall(const Package& package);
    void updateHomebrew();
    /// Everything outdated.
    void upgradeAll();
    void upgrade(const Package& package);
    /// One operation for the formulae and one for the casks; `onFinish` once, after both, with
    /// whether all succeeded. False (and no callback) when no name is valid.
    bool upgrade(const std::vector<Package>& packages, bool greedy, std::function<void(bool)> onFinish);
    void cancel(const QUuid& id);
    void clearFinished();
    void continueInTerminal(const QUuid& id);
    /// An operation as the operation bars show it; its id is the uuid's hash with the top bit set.
    static ToolOperations::Operation barOperation(const Operation& op);
    /// The operation that `barOperation` gave `id`; none when it is no longer queued.
    QUuid operationFor(quint64 id) const;
    /// The failure lines worth showing: the last six lines, or those of them that say "error".
    static QString summarize(const OutputLines& output);
    /// The last percentage of a chunk, as a fraction; none when there is none up to 100.
    static std::optional<double> progressIn(const QString& chunk);

    // --- search and details
    void search();
    void clearSearch();
    void details(const Package& package, QObject* context, std::function<void(std::optional<Details>)> done);

Q_SIGNALS:
    /// Lists, search, loading state or the queue changed.
    void changed();

private:
    void enqueue(const QString& title, const QStringList& arguments, const QStringList& packages,
                 const QString& done, std::function<void(bool)> onFinish = {});
    void pump();
    void receive(const OperationRef& op, const QString& chunk);
    void finish(const OperationRef& op, const StreamingProcess::Ending& ending);
    void refreshWhenBack();
    OperationRef find(const QUuid& id) const;

    Limits m_limits;
    std::optional<QString> m_brewPath;
    std::optional<QString> m_version;
    std::vector<Package> m_installed, m_outdated, m_searchResults;
    bool m_isLoading = false;
    bool m_isSearching = false;
    std::optional<QDateTime> m_lastRefresh;
    std::optional<QString> m_lastError;
    bool m_updatesCheckFailed = false;
    std::vector<OperationRef> m_operations;
    QString m_query;
    quint64 m_searchGeneration = 0;
    std::optional<Inventory> m_inventoryCache;
    QMetaObject::Connection m_activation;
    QMap<QString, Details> m_detailsCache;
};

}  // namespace quillmar
