#include "Features/Cleaner/Cleaner.h"

#include "Core/Format.h"
#include "Core/HUD.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Platform/Workspace/FreedesktopTrash.h"
#include "Settings/SettingsEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <sys/stat.h>

namespace quillmar {

namespace {
constexpr int kBatch = 40;
constexpr int kEmptyTrashTimeoutMs = 600 * 1000;
}  // namespace

struct Cleaner::ScanRun {
    std::shared_ptr<CancelFlag> cancel;
    /// Per category in display order, the paths to go through.
    std::vector<std::pair<CategoryID, QStringList>> plan;
    size_t category = 0;
    int item = 0;
    int handled = 0;
    int total = 1;
    std::function<void()> completion;
};

std::vector<Cleaner::Item> Cleaner::Category::selectedItems() const {
    std::vector<Item> out;
    // An item in use or only an administrator's keeps its stored choice but is never cleaned.
    for (const Item& i : items)
        if (i.isSelected && i.canClean()) out.push_back(i);
    return out;
}

qint64 Cleaner::Category::selectedSize() const {
    qint64 sum = 0;
    for (const Item& i : items)
        if (i.isSelected && i.canClean()) sum += i.freeable();
    return sum;
}

qint64 Cleaner::Category::size() const {
    qint64 sum = 0;
    for (const Item& i : items) sum += i.freeable();
    return sum;
}

Cleaner::Cleaner(QObject* parent) : QObject(parent), m_job(QStringLiteral("cleaner")) {
    m_job.catchUpDelay = 180;
    emptyTrash = &Cleaner::emptyTrashEntries;
    m_trashSettle = new QTimer(this);
    m_trashSettle->setSingleShot(true);
    // A file manager trashing a selection writes many records: one look after it settles.
    m_trashSettle->setInterval(300);
    connect(m_trashSettle, &QTimer::timeout, this, [this] { refreshTrash(); });
}

void Cleaner::emptyTrashEntries(QObject* context, const TrashEntries& entries,
                                std::function<void(TrashEmptying)> done) {
    using Platform::FreedesktopTrash::Emptying;
    DiskUsage::background<Emptying>(
        context, [entries] { return Platform::FreedesktopTrash::emptyEntriesMeasured(entries); },
        [done](Emptying e) {
            TrashEmptying r;
            r.freed = e.freed;
            r.ok = e.ok();
            r.left = e.left.items;
            r.firstLeft = e.left.firstItem;
            if (!r.ok) r.problem = Format::trashLeft(e.left.items, e.left.firstItem, r.freed);
            done(r);
        });
}

Cleaner::~Cleaner() {
    if (m_scanCancel) m_scanCancel->cancel();
}

QString Cleaner::title(CategoryID id) {
    switch (id) {
        case CategoryID::caches: return QStringLiteral("App caches");
        case CategoryID::browsers: return QStringLiteral("Browser caches");
        case CategoryID::logs: return QStringLiteral("Logs and crash reports");
        case CategoryID::developer: return QStringLiteral("Developer caches");
        case CategoryID::packages: return QStringLiteral("Package managers");
        case CategoryID::runtimes: return QStringLiteral("Flatpak runtimes");
        case CategoryID::downloads: return QStringLiteral("Large and old downloads");
        case CategoryID::trash: return QStringLiteral("Trash");
    }
    return {};
}

QString Cleaner::freedText(qint64 bytes) {
    return QStringLiteral("Freed ") +
           Format::bytes(uint64_t(std::max<qint64>(bytes, 0)), Format::ByteStyle::file);
}

QString Cleaner::movedText(qint64 bytes) {
    return QStringLiteral("Moved ") +
           Format::bytes(uint64_t(std::max<qint64>(bytes, 0)), Format::ByteStyle::file) +
           QStringLiteral(" to the Trash");
}

QString Cleaner::lastResultText(const Tally& tally) {
    if (tally.freed > 0 && tally.moved > 0)
        return freedText(tally.freed) + QStringLiteral(" · ") + movedText(tally.moved);
    if (tally.freed > 0) return freedText(tally.freed);
    if (tally.moved > 0) return movedText(tally.moved);
    return QStringLiteral("Nothing to clean");
}

Cleaner::Result Cleaner::result(const Tally& tally, int failures, const std::optional<TrashEmptying>& trash,
                                const QString& flatpakProblem, const QString& failureReason) {
    const QString warning = QStringLiteral("exclamationmark.triangle");
    // One message for the whole clean: a failure shown first and then replaced at once by
    // "Freed …" would never be read.
    if (trash && !trash->ok) {
        QString detail =
            trash->left > 0 ? Format::trashLeft(trash->left, trash->firstLeft, tally.freed) : trash->problem;
        if (tally.moved > 0)
            detail += QStringLiteral(" · moved ") +
                      Format::bytes(uint64_t(tally.moved), Format::ByteStyle::file) +
                      QStringLiteral(" to the Trash");
        if (failures > 0 || !flatpakProblem.isEmpty())
            detail += QStringLiteral(" · some other items couldn't be removed");
        return {QStringLiteral("Couldn't empty the Trash"), warning, detail, true};
    }
    if (!flatpakProblem.isEmpty())
        return {QStringLiteral("Flatpak couldn't remove the unused runtimes"), warning, flatpakProblem, true};
    // The Trash's own reason (a broken Trash folder, a file gone) where it gave one; a guess only without.
    // Nothing moved at all: the title says so, not "some".
    if (failures > 0 && tally.moved <= 0 && tally.freed <= 0)
        return {QStringLiteral("Couldn't move to the Trash"), warning,
                failureReason.isEmpty() ? QStringLiteral("They may be in use") : failureReason, true};
    if (failures > 0)
        return {QStringLiteral("Some items couldn't be moved"), warning,
                failureReason.isEmpty() ? QStringLiteral("They may be in use") : failureReason, true};
    // Moving to the Trash keeps every byte on the disk: it is moved, not freed.
    const QString sparkles = QStringLiteral("sparkles");
    if (tally.freed > 0)
        return {freedText(tally.freed), sparkles,
                tally.moved > 0 ? std::optional<QString>(movedText(tally.moved)) : std::nullopt, false};
    if (tally.moved > 0) return {movedText(tally.moved), sparkles, std::nullopt, false};
    return {freedText(0), sparkles, std::nullopt, false};
}

// ---- derived

qint64 Cleaner::Category::cleanableSize() const {
    qint64 sum = 0;
    for (const Item& i : items)
        if (i.action != Item::Action::readOnly) sum += i.freeable();
    return sum;
}

qint64 Cleaner::totalSize() const {
    qint64 sum = 0;
    for (const Category& c : m_categories)
        if (canClean(c)) sum += c.cleanableSize();
    return sum;
}

bool Cleaner::canClean(const Category& c) const {
    if (c.note && c.items.empty()) return false;  // locked or unavailable
    // Nothing in it a clean may touch: everything is in use or only an administrator's.
    if (!c.items.empty() && std::ranges::none_of(c.items, [](const Item& i) { return i.canClean(); }))
        return false;
    // Runtimes are removed, not moved: the only ones a Trash that takes nothing leaves to clean.
    const Category* trash = category(CategoryID::trash);
    return !(trash && trash->takesNothing) || c.id == CategoryID::runtimes;
}

qint64 Cleaner::cleanableSelectedSize() const {
    qint64 sum = 0;
    for (const Category& c : m_categories)
        if (canClean(c)) sum += c.selectedSize();
    return sum;
}

qint64 Cleaner::administratorSize() const {
    qint64 sum = 0;
    for (const Category& c : m_categories)
        for (const Item& i : c.items)
            if (i.action == Item::Action::readOnly) sum += i.freeable();
    return sum;
}

qint64 Cleaner::selectedSize() const { return cleanableSelectedSize(); }

qint64 Cleaner::selectedSize(const Category& c) const { return canClean(c) ? c.selectedSize() : 0; }

std::vector<Cleaner::Item> Cleaner::selectedItems(const Category& c) const {
    return canClean(c) ? c.selectedItems() : std::vector<Item>{};
}

int Cleaner::selectedCount() const {
    int n = 0;
    for (const Category& c : m_categories) n += int(selectedItems(c).size());
    return n;
}

bool Cleaner::isTrashSelected() const {
    const Category* trash = category(CategoryID::trash);
    return trash && !selectedItems(*trash).empty();
}

const Cleaner::Category* Cleaner::category(CategoryID id) const {
    for (const Category& c : m_categories)
        if (c.id == id) return &c;
    return nullptr;
}

Cleaner::Category* Cleaner::find(CategoryID id) {
    for (Category& c : m_categories)
        if (c.id == id) return &c;
    return nullptr;
}

// ---- scan

void Cleaner::scan(std::function<void()> completion) {
    if (m_isScanning || m_isCleaning) return;
    m_isScanning = true;
    m_trashChanged = false;
    m_lastFreed.reset();
    m_scanFraction = 0;
    m_scanDetail = QStringLiteral("Looking around your home folder");
    auto run = std::make_shared<ScanRun>();
    run->cancel = m_scanCancel = std::make_shared<CancelFlag>();
    run->completion = std::move(completion);
    Q_EMIT changed();
    auto& prefs = AppsPreferences::shared();
    const CleanerCatalog::Options options{prefs.cleanerExcluded.get(), prefs.cleanerDownloadsMB.get(),
                                          prefs.cleanerDownloadsDays.get()};
    DiskUsage::background<std::vector<CleanerCatalog::Discovery>>(
        this, [options, places = places()] { return CleanerCatalog::discover(options, places); },
        [this, run](std::vector<CleanerCatalog::Discovery> found) {
            std::vector<Category> categories;
            for (auto& d : found)
                categories.push_back({d.id, std::move(d.items), false, d.note, d.takesNothing});
            const auto position = [](CategoryID id) {
                const auto& all = CleanerCatalog::allCategories();
                return std::find(all.begin(), all.end(), id) - all.begin();
            };
            std::stable_sort(categories.begin(), categories.end(), [&](const Category& a, const Category& b) {
                return position(a.id) < position(b.id);
            });
            m_categories = std::move(categories);
            int total = 0;
            for (const Category& c : m_categories) {
                QStringList paths;
                for (const Item& i : c.items) paths << i.path;
                total += int(paths.size());
                run->plan.push_back({c.id, paths});
            }
            run->total = std::max(total, 1);
            Q_EMIT changed();
            step(run);
        });
}

void Cleaner::step(std::shared_ptr<ScanRun> run) {
    while (run->category < run->plan.size()) {
        const auto& [id, paths] = run->plan[run->category];
        if (run->item == 0 && !run->cancel->isCancelled()) {
            const QString detail = title(id);
            if (m_scanDetail != detail) {
                m_scanDetail = detail;
                Q_EMIT changed();
            }
        }
        if (run->item < paths.size() && !run->cancel->isCancelled()) {
            const QString path = paths[run->item];
            ++run->item;
            // Found again by its path: an exclusion meanwhile may have removed it.
            Category* c = find(id);
            const auto it = c ? std::find_if(c->items.begin(), c->items.end(),
                                             [&](const Item& i) { return i.path == path; })
                              : std::vector<Item>::iterator{};
            const auto advance = [this, run] {
                ++run->handled;
                const double fraction = double(run->handled) / run->total;
                if (m_scanFraction != fraction) {
                    m_scanFraction = fraction;
                    Q_EMIT changed();
                }
            };
            // Flatpak's runtimes come with its own sizes; their folders are never walked.
            if (!c || it == c->items.end() || it->size > 0 || !it->runtimes.empty()) {
                advance();
                continue;
            }
            const std::shared_ptr<CancelFlag> cancel = run->cancel;
            const Item measured = *it;
            DiskUsage::background<qint64>(
                this,
                [path, cancel, measured] {
                    // The Trash is what its listed items hold, in every Trash folder of the user.
                    if (!measured.trashEntries.empty())
                        return Platform::FreedesktopTrash::measureEntries(measured.trashEntries).bytes;
                    // Folders that stay keep their own blocks: only what is inside them is freed, and
                    // a file another name keeps outside it frees nothing.
                    qint64 kept = 0;
                    for (const QString& folder : CleanerCatalog::keptFolders(measured)) {
                        struct stat st {};
                        if (::lstat(QFile::encodeName(folder).constData(), &st) == 0)
                            kept += qint64(st.st_blocks) * 512;
                    }
                    return std::max<qint64>(DiskUsage::freeable(path, cancel.get()) - kept, 0);
                },
                [this, run, id = id, path, advance](qint64 size) {
                    if (Category* c = find(id))
                        for (Item& i : c->items)
                            if (i.path == path) i.size = size;
                    advance();
                    step(run);
                });
            return;
        }
        if (run->cancel->isCancelled()) break;
        // The category is measured: empty locations go, the largest come first.
        if (Category* c = find(id)) {
            std::erase_if(c->items, [](const Item& i) { return i.size == 0; });
            std::stable_sort(c->items.begin(), c->items.end(),
                             [](const Item& a, const Item& b) { return a.size > b.size; });
            c->isMeasured = true;
            Q_EMIT changed();
        }
        ++run->category;
        run->item = 0;
    }
    removeEmpty();
    m_isScanning = false;
    m_scanFraction.reset();
    m_scanDetail.reset();
    if (m_scanCancel == run->cancel) m_scanCancel.reset();
    m_lastScan = QDateTime::currentDateTime();
    Q_EMIT changed();
    watchTrash();
    // The Trash changed while it was being measured: look again.
    if (m_trashChanged) m_trashSettle->start();
    if (run->completion) run->completion();
}

void Cleaner::cancelScan() {
    if (m_scanCancel) m_scanCancel->cancel();
}

void Cleaner::removeEmpty() {
    std::erase_if(m_categories, [](const Category& c) { return c.items.empty() && !c.note; });
}

// ---- the Trash as it changes

Cleaner::TrashEntries Cleaner::trashEntries() const {
    TrashEntries all;
    if (const Category* trash = category(CategoryID::trash))
        for (const Item& i : trash->items)
            if (i.isSelected) all.insert(all.end(), i.trashEntries.begin(), i.trashEntries.end());
    return all;
}

void Cleaner::watchTrash() {
    const CleanerCatalog::Places where = places();
    QStringList paths;
    for (const QString& folder : CleanerCatalog::trashFolders(where))
        for (const QString& path : {folder, folder + QStringLiteral("/files")})
            if (QFileInfo(path).isDir()) paths << path;
    // The folder that holds the home Trash sees it made, when the desktop makes it first later;
    // watched only until then, as many programs write there.
    if (!QFileInfo(where.data + QStringLiteral("/Trash")).isDir() && QFileInfo(where.data).isDir())
        paths << where.data;
    if (!m_trashWatch) {
        m_trashWatch = new QFileSystemWatcher(this);
        connect(m_trashWatch, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (m_isScanning || m_isCleaning)
                m_trashChanged = true;  // the scan that is running, or that follows a clean, sees it
            else
                m_trashSettle->start();
        });
    }
    const QStringList watched = m_trashWatch->directories();
    QStringList gone, added;
    for (const QString& p : watched)
        if (!paths.contains(p)) gone << p;
    for (const QString& p : paths)
        if (!watched.contains(p)) added << p;
    if (!gone.isEmpty()) m_trashWatch->removePaths(gone);
    if (!added.isEmpty()) m_trashWatch->addPaths(added);
}

void Cleaner::refreshTrash() {
    if (m_isScanning || m_isCleaning) {
        m_trashChanged = true;
        return;
    }
    // Only a Trash the last scan could read is followed; a locked one waits for a scan.
    if (const Category* trash = category(CategoryID::trash); trash && trash->note) return;
    struct Look {
        std::optional<Item> item;
    };
    DiskUsage::background<Look>(
        this,
        [where = places()] {
            Look look{CleanerCatalog::trashItem(where)};
            if (look.item)
                look.item->size = Platform::FreedesktopTrash::measureEntries(look.item->trashEntries).bytes;
            return look;
        },
        [this](Look look) {
            // A scan or a clean started meanwhile measures the Trash itself.
            if (m_isScanning || m_isCleaning) return;
            watchTrash();
            Category* trash = find(CategoryID::trash);
            if (!look.item || look.item->size == 0) {
                if (!trash) return;
                std::erase_if(m_categories, [](const Category& c) { return c.id == CategoryID::trash; });
                Q_EMIT changed();
                return;
            }
            if (!trash) {
                // The Trash comes last in the display order.
                m_categories.push_back({CategoryID::trash, {}, true, std::nullopt});
                trash = &m_categories.back();
            }
            // The user's choice stays with the Trash as its contents change.
            look.item->isSelected = !trash->items.empty() && trash->items.front().isSelected;
            if (trash->items.size() == 1 && trash->items.front() == *look.item) return;
            trash->items = {*look.item};
            trash->isMeasured = true;
            Q_EMIT changed();
        });
}

// ---- selection

void Cleaner::toggle(CategoryID id) {
    Category* c = find(id);
    if (!c || !canClean(*c)) return;
    std::vector<Item*> choosable;
    for (Item& i : c->items)
        if (i.canClean()) choosable.push_back(&i);
    if (choosable.empty()) return;
    const bool all = std::all_of(choosable.begin(), choosable.end(), [](Item* i) { return i->isSelected; });
    for (Item* i : choosable) i->isSelected = !all;
    Q_EMIT changed();
}

void Cleaner::toggle(const Item& item, CategoryID id) {
    Category* c = find(id);
    if (!c || !canClean(*c)) return;
    for (Item& i : c->items)
        if (i.path == item.path) {
            if (!i.canClean()) return;  // shown for its command or while in use; never chosen
            i.isSelected = !i.isSelected;
            Q_EMIT changed();
            return;
        }
}

void Cleaner::selectDefaults() {
    for (Category& c : m_categories)
        for (Item& i : c.items) i.isSelected = i.isDefault;
    Q_EMIT changed();
}

void Cleaner::selectNone() {
    for (Category& c : m_categories)
        for (Item& i : c.items) i.isSelected = false;
    Q_EMIT changed();
}

void Cleaner::exclude(const Item& item) {
    auto& prefs = AppsPreferences::shared();
    const QString path = QDir::cleanPath(item.path);
    QStringList excluded = prefs.cleanerExcluded.get();
    if (!excluded.contains(path)) {
        excluded << path;
        prefs.cleanerExcluded.set(excluded);
    }
    for (Category& c : m_categories)
        std::erase_if(c.items, [&](const Item& i) { return i.path == item.path; });
    removeEmpty();
    Q_EMIT changed();
}

// ---- cleaning

void Cleaner::clean(bool automatic, std::function<void(Tally)> completion,
                    std::optional<TrashEntries> trashShown) {
    if (m_isCleaning || m_isScanning) return;
    std::vector<std::pair<CategoryID, Item>> picked;
    for (const Category& c : m_categories)
        for (const Item& i : selectedItems(c)) picked.push_back({c.id, i});
    if (picked.empty()) return;
    m_isCleaning = true;
    cleanCancelled = false;
    m_cleanFraction = 0;
    Q_EMIT changed();
    const QStringList excluded = AppsPreferences::shared().cleanerExcluded.get();
    bool emptiesTrash = false;
    std::vector<Item> toMove;
    std::vector<FlatpakRuntimes::Runtime> runtimes;
    for (const auto& [id, item] : picked) {
        if (id == CategoryID::trash) {
            emptiesTrash = emptiesTrash || !automatic;
        } else if (item.action == Item::Action::uninstallUnused) {
            runtimes.insert(runtimes.end(), item.runtimes.begin(), item.runtimes.end());
        } else {
            toMove.push_back(item);
        }
    }

    struct Found {
        std::vector<std::pair<qint64, QStringList>> items;  // size, targets
    };
    // Last: the chosen files and folders go to the Trash. `problem` is why Flatpak failed, if it did.
    const auto move = [this, automatic, toMove, excluded, completion](qint64 freedSoFar, QString problem,
                                                                      std::optional<TrashEmptying> trash) {
        DiskUsage::background<Found>(
            this,
            [toMove, excluded] {
                Found found;
                for (const Item& i : toMove)
                    found.items.push_back({i.freeable(), CleanerCatalog::targets(i, excluded)});
                return found;
            },
            [this, automatic, freedSoFar, problem, trash, completion](Found found) {
                QStringList all;
                for (const auto& [size, targets] : found.items) all << targets;
                Recycler::recycle(
                    all, kBatch, this,
                    [this](double fraction) {
                        m_cleanFraction = fraction;
                        Q_EMIT changed();
                    },
                    [this] { return cleanCancelled; },
                    [this, automatic, freedSoFar, problem, trash, completion,
                     found](Recycler::Outcome outcome) {
                        Tally tally{freedSoFar, 0};
                        const QSet<QString> trashed(outcome.trashed.begin(), outcome.trashed.end());
                        for (const auto& [size, targets] : found.items)
                            if (!targets.isEmpty() &&
                                std::all_of(targets.begin(), targets.end(),
                                            [&](const QString& t) { return trashed.contains(t); }))
                                tally.moved += size;
                        m_lastFailures = int(outcome.failed.size());
                        m_isCleaning = false;
                        m_cleanFraction.reset();
                        m_lastFreed = tally.freed;
                        m_lastMoved = tally.moved;
                        Q_EMIT changed();
                        if (!automatic) {
                            SettingsEnvironment::current().playHaptic(HapticPattern::generic);
                            const Result said =
                                result(tally, m_lastFailures, trash, problem, outcome.firstError);
                            HUD::show(said.title, said.symbol, said.detail,
                                      said.failed ? HUD::Stay::failure : HUD::Stay::result);
                        }
                        if (completion) completion(tally);
                        if (!automatic) scan();
                    });
            });
    };
    // Then Flatpak removes the unused runtimes; what it freed is what is no longer installed.
    const auto removeRuntimes = [this, runtimes, move, program = places().flatpak](
                                    qint64 freedSoFar, std::optional<TrashEmptying> trash) {
        if (runtimes.empty()) {
            move(freedSoFar, {}, trash);
            return;
        }
        DiskUsage::background<FlatpakRuntimes::Removal>(
            this,
            [program, runtimes] {
                return FlatpakRuntimes::removeUnused(program, FlatpakRuntimes::Installation::user, runtimes);
            },
            [move, freedSoFar, trash](FlatpakRuntimes::Removal removal) {
                move(freedSoFar + removal.freed, removal.problem, trash);
            });
    };
    if (!emptiesTrash) {
        removeRuntimes(0, std::nullopt);
        return;
    }
    // What was freed is what the Trash no longer holds of what the user saw, measured; an item
    // trashed while the confirmation was open is not part of what they agreed to delete.
    emptyTrash(this, trashShown ? *trashShown : trashEntries(),
               [removeRuntimes](TrashEmptying r) { removeRuntimes(r.freed, r); });
}

// ---- schedule

void Cleaner::applySchedule(bool enabled) {
    auto& prefs = AppsPreferences::shared();
    const ScheduleRule rule = prefs.cleanerSchedule();
    if (rule.frequency == ScheduleFrequency::off || !enabled) {
        m_job.stop();
        return;
    }
    if (!prefs.cleanerScheduleSince.get()) prefs.cleanerScheduleSince.set(QDateTime::currentDateTime());
    if (prefs.cleanerNotify.get()) AppsNotifier::requestAuthorization();
    QPointer<Cleaner> self(this);
    m_job.configure(
        rule,
        [] {
            auto& p = AppsPreferences::shared();
            return p.cleanerLastRun.get() ? p.cleanerLastRun.get() : p.cleanerScheduleSince.get();
        },
        [self] {
            if (self) self->runScheduled();
        });
}

void Cleaner::runScheduled() {
    if (m_isScanning || m_isCleaning) return;
    QPointer<Cleaner> self(this);
    scan([self] {
        if (!self) return;
        const auto record = [self](Tally tally) {
            if (!self) return;
            auto& prefs = AppsPreferences::shared();
            prefs.cleanerLastRun.set(QDateTime::currentDateTime());
            prefs.cleanerLastResult.set(lastResultText(tally));
            const auto size = [](qint64 b) { return Format::bytes(uint64_t(b), Format::ByteStyle::file); };
            QString body = QStringLiteral("Your computer was already tidy.");
            if (tally.moved > 0)
                body = QStringLiteral("Moved ") + size(tally.moved) +
                       QStringLiteral(" of caches and logs to the Trash.");
            else if (tally.freed > 0)
                body = freedText(tally.freed) + QStringLiteral(".");
            if (prefs.cleanerNotify.get())
                AppsNotifier::post(QStringLiteral("cleaner"), QStringLiteral("Scheduled clean finished"),
                                   body);
            self->scan();
        };
        self->selectDefaults();
        for (Category& c : self->m_categories)
            if (c.id == CategoryID::downloads || c.id == CategoryID::trash)
                for (Item& i : c.items) i.isSelected = false;
        Q_EMIT self->changed();
        if (self->selectedCount() > 0)
            self->clean(true, record);
        else
            record({});
    });
}

void Cleaner::stop() {
    cancelScan();
    cleanCancelled = true;
    m_job.stop();
}

}  // namespace quillmar
