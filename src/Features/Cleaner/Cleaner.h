#pragma once

#include "Features/AppUpdates/Shared/AppsFiles.h"
#include "Features/AppUpdates/Shared/AppsSchedule.h"
#include "Features/Cleaner/CleanerCatalog.h"

#include <QObject>
class QFileSystemWatcher;
class QTimer;
#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

/// The disk cleaner: measures the catalogue's locations, keeps the user's
/// choice, moves the chosen ones to the Trash (emptying the Trash when it is
/// chosen) and cleans on a daily or weekly schedule. Created once by the
/// service container; lives on the main thread, its walks run on workers.
class Cleaner : public QObject {
    Q_OBJECT
public:
    using CategoryID = CleanerCatalog::CategoryID;
    using Item = CleanerCatalog::Item;

    struct Category {
        CategoryID id;
        std::vector<Item> items;
        bool isMeasured = false;
        std::optional<QString> note;
        /// The Trash itself is unusable (the note says why): nothing can be moved to it.
        bool takesNothing = false;
        std::vector<Item> selectedItems() const;
        qint64 selectedSize() const;
        qint64 size() const;
        /// Without the locations only an administrator can clear.
        qint64 cleanableSize() const;
        bool operator==(const Category&) const = default;
    };

    explicit Cleaner(QObject* parent = nullptr);
    ~Cleaner() override;

    static QString title(CategoryID id);

    // Observed state.
    const std::vector<Category>& categories() const { return m_categories; }
    bool isScanning() const { return m_isScanning; }
    bool isCleaning() const { return m_isCleaning; }
    std::optional<double> scanFraction() const { return m_scanFraction; }
    std::optional<QString> scanDetail() const { return m_scanDetail; }
    std::optional<double> cleanFraction() const { return m_cleanFraction; }
    /// What the last clean deleted for good (emptying the Trash, removed runtimes).
    std::optional<qint64> lastFreed() const { return m_lastFreed; }
    /// What the last clean moved to the Trash and left there: still on the disk.
    qint64 lastMoved() const { return m_lastMoved; }
    std::optional<QDateTime> lastScan() const { return m_lastScan; }
    int lastFailures() const { return m_lastFailures; }
    /// The running scan's stop flag; none while no scan runs.
    std::shared_ptr<CancelFlag> scanCancel() const { return m_scanCancel; }
    /// Stops a running clean before its next batch.
    bool cleanCancelled = false;

    // Derived on every read.
    /// What this user can clean; locations only an administrator can clear are counted apart,
    /// and what sits in categories that cannot be cleaned now is not counted.
    qint64 totalSize() const;
    qint64 administratorSize() const;
    /// What a clean would act on: only in categories it can clean, and the choices kept in the
    /// others are shown and counted as not chosen.
    qint64 selectedSize() const;
    qint64 selectedSize(const Category& c) const;
    std::vector<Item> selectedItems(const Category& c) const;
    /// A category a clean can act on: not locked or unavailable, not only in use or an administrator's,
    /// and, while the Trash takes nothing, one whose items do not go to the Trash.
    bool canClean(const Category& c) const;
    /// The chosen bytes of the categories a clean can act on.
    qint64 cleanableSelectedSize() const;
    int selectedCount() const;
    bool isTrashSelected() const;
    const Category* category(CategoryID id) const;

    /// Starts a scan unless a scan or a clean runs; `completion` runs when it ends.
    void scan(std::function<void()> completion = {});
    /// Raises the running scan's flag.
    void cancelScan();
    void toggle(CategoryID id);
    void toggle(const Item& item, CategoryID id);
    void selectDefaults();
    void selectNone();
    /// Never lists or cleans the location again.
    void exclude(const Item& item);

    /// What a clean did with the disk: bytes deleted, and bytes that went to the Trash and stay there.
    struct Tally {
        qint64 freed = 0;
        qint64 moved = 0;
        bool operator==(const Tally&) const = default;
    };
    /// What of the Trash a confirmation showed: emptying deletes these and nothing put there since.
    using TrashEntries = std::vector<Platform::FreedesktopTrash::Entry>;
    /// Moves the chosen items to the Trash; a manual clean also empties the
    /// Trash when it is chosen (first, so that what this clean moves stays recoverable).
    /// `trashShown` is what the user agreed to delete; without it, the Trash as last looked at.
    void clean(bool automatic, std::function<void(Tally)> completion = {},
               std::optional<TrashEntries> trashShown = std::nullopt);
    /// The Trash item's entries as they are now (what a confirmation shows).
    TrashEntries trashEntries() const;
    /// Arms the scheduled clean while the feature is on and a frequency is set.
    void applySchedule(bool enabled);
    /// The scheduled run: scan, choose the recommended items (never large
    /// downloads or the Trash), clean, record, notify, scan again.
    void runScheduled();
    /// Stops everything (the feature went off, or the application quits).
    void stop();

    ScheduledJob& job() { return m_job; }
    /// Where the catalogue looks (tests point it at a generated home).
    std::function<CleanerCatalog::Places()> places = &CleanerCatalog::Places::current;
    /// How emptying the Trash ended: `freed` is measured on disk, `ok` only when nothing is left.
    struct TrashEmptying {
        bool ok = false;
        qint64 freed = 0;
        /// What stayed in the Trash: how many items, and the first of them by its name.
        int left = 0;
        QString firstLeft;
        QString problem;
    };
    /// The one message that ends a manual clean: title, symbol, detail and how long it stays.
    struct Result {
        QString title;
        QString symbol;
        std::optional<QString> detail;
        bool failed = false;
        bool operator==(const Result&) const = default;
    };
    /// What a manual clean says: a Trash that kept items, Flatpak's refusal or items that
    /// could not be moved come before what was freed, which they then name. Only what left the
    /// disk is "freed"; what went to the Trash is said to be moved there.
    /// `failureReason` is why the first item that stayed was refused, when the Trash said.
    static Result result(const Tally& tally, int failures, const std::optional<TrashEmptying>& trash,
                         const QString& flatpakProblem, const QString& failureReason = {});
    /// What empties the Trash (tests replace it).
    std::function<void(QObject* context, const TrashEntries& entries,
                       std::function<void(TrashEmptying)> done)>
        emptyTrash;
    /// Deletes exactly these items of the Trash and their records, off the main thread; what
    /// was put into the Trash since stays. Not the desktop's tool, which empties all of it.
    static void emptyTrashEntries(QObject* context, const TrashEntries& entries,
                                  std::function<void(TrashEmptying)> done);

    static QString freedText(qint64 bytes);
    /// "Moved 2.1 MB to the Trash".
    static QString movedText(qint64 bytes);
    /// The one-line result of a scheduled run, kept in the settings.
    static QString lastResultText(const Tally& tally);

Q_SIGNALS:
    void changed();

private:
    struct ScanRun;
    /// Measures the run's next item, or closes its category, or ends the scan.
    void step(std::shared_ptr<ScanRun> run);
    Category* find(CategoryID id);
    void removeEmpty();
    /// Watches the Trash folders, so the Trash category follows what they hold.
    void watchTrash();
    /// Lists and measures the Trash again and puts the result into its category.
    void refreshTrash();

    std::vector<Category> m_categories;
    bool m_isScanning = false;
    bool m_isCleaning = false;
    std::optional<double> m_scanFraction;
    std::optional<QString> m_scanDetail;
    std::optional<double> m_cleanFraction;
    std::optional<qint64> m_lastFreed;
    qint64 m_lastMoved = 0;
    std::optional<QDateTime> m_lastScan;
    int m_lastFailures = 0;
    std::shared_ptr<CancelFlag> m_scanCancel;
    ScheduledJob m_job;
    QFileSystemWatcher* m_trashWatch = nullptr;
    QTimer* m_trashSettle = nullptr;
    bool m_trashChanged = false;
};

}  // namespace quillmar
