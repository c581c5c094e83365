#include "Features/AppUpdates/Messaging/MessagingDownloads.h"

#include "Core/Format.h"
#include "Core/HUD.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Platform/Workspace/FreedesktopTrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include <algorithm>

#include <sys/stat.h>

namespace quillmar {
namespace {

QString sizeText(qint64 bytes) {
    return Format::bytes(uint64_t(std::max<qint64>(bytes, 0)), Format::ByteStyle::file);
}

void sortLatestFirst(std::vector<ChatFile>& files) {
    std::stable_sort(files.begin(), files.end(),
                     [](const ChatFile& a, const ChatFile& b) { return a.downloaded > b.downloaded; });
}

const ScheduleRule& dailyRule() {
    static const ScheduleRule rule{ScheduleFrequency::daily, 9, 0, 1};
    return rule;
}

constexpr int kRetryMs = 600 * 1000;
constexpr int kBatch = 40;

}  // namespace

MessagingDownloads::MessagingDownloads(QObject* parent)
    : QObject(parent), m_job(QStringLiteral("messaging")) {
    m_job.catchUpDelay = 180;
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(kRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &MessagingDownloads::runAutomatic);
    for (auto signal : {&MessagingDownloads::filesChanged, &MessagingDownloads::duplicateExtrasChanged,
                        &MessagingDownloads::scanningChanged, &MessagingDownloads::workingChanged,
                        &MessagingDownloads::readableChanged, &MessagingDownloads::lastResultChanged,
                        &MessagingDownloads::selectionChanged})
        connect(this, signal, this, &MessagingDownloads::changed);
}

MessagingDownloads::~MessagingDownloads() {
    if (m_scanCancel) m_scanCancel->cancel();
}

AppsPreferences& MessagingDownloads::prefs() const { return AppsPreferences::shared(); }

// ---- derived state

RetentionRules MessagingDownloads::rules() const {
    const auto& p = prefs();
    RetentionRules r;
    if (p.messagingAgeOn.get()) r.ageDays = std::max(p.messagingAgeDays.get(), 1);
    if (p.messagingSizeOn.get()) r.minBytes = qint64(std::max(p.messagingSizeMB.get(), 1)) * 1000000;
    r.duplicates = p.messagingDuplicatesOn.get();
    r.matchAll = p.messagingMatchAll.get();
    return r;
}

std::set<ChatApp> MessagingDownloads::enabledApps() const {
    std::set<ChatApp> apps;
    for (const QString& raw : prefs().messagingApps.get())
        if (const auto app = chatAppFromRaw(raw)) apps.insert(*app);
    return apps;
}

std::set<ChatFileKind> MessagingDownloads::enabledKinds() const {
    std::set<ChatFileKind> kinds;
    for (const QString& raw : prefs().messagingKinds.get())
        if (const auto kind = chatFileKindFromRaw(raw)) kinds.insert(*kind);
    return kinds;
}

std::vector<ChatFile> MessagingDownloads::shown() const {
    const auto kinds = enabledKinds();
    const QStringList& excludedList = prefs().messagingExcluded.get();
    const QSet<QString> excluded(excludedList.begin(), excludedList.end());
    std::vector<ChatFile> out;
    for (const ChatFile& f : m_files)
        if (kinds.count(f.kind) && !excluded.contains(exclusionKey(f))) out.push_back(f);
    return out;
}

std::vector<ChatFile> MessagingDownloads::suggested() const {
    std::vector<ChatFile> out;
    for (const ChatFile& f : shown())
        if (rules().matches(f, m_duplicateExtras.contains(f.id()), clock())) out.push_back(f);
    return out;
}

std::vector<ChatFile> MessagingDownloads::selectedFiles(std::optional<ChatApp> app) const {
    std::vector<ChatFile> out;
    for (const ChatFile& f : shown())
        if (m_selection.contains(f.id()) && (!app || f.app == *app)) out.push_back(f);
    return out;
}

qint64 MessagingDownloads::selectedSize(std::optional<ChatApp> app) const {
    return spaceFreed(selectedFiles(app));
}

void MessagingDownloads::clearSelection(ChatApp app) {
    QSet<QString> kept = m_selection;
    for (const ChatFile& f : selectedFiles(app)) kept.remove(f.id());
    setSelection(std::move(kept));
}

std::optional<QString> MessagingDownloads::badge() const {
    if (!m_lastScan) return std::nullopt;
    const qint64 sum = spaceFreed(suggested());
    if (sum < 1) return QStringLiteral("Nothing to clean");
    return sizeText(sum) + QStringLiteral(" to review");
}

// ---- setters that announce real changes only

void MessagingDownloads::setScanning(bool on) {
    if (m_isScanning == on) return;
    m_isScanning = on;
    Q_EMIT scanningChanged();
}

void MessagingDownloads::setWorking(bool on, std::optional<double> fraction) {
    if (m_isWorking == on && m_workFraction == fraction) return;
    m_isWorking = on;
    m_workFraction = fraction;
    Q_EMIT workingChanged();
}

void MessagingDownloads::setFiles(std::vector<ChatFile> files) {
    if (files == m_files) return;
    m_files = std::move(files);
    Q_EMIT filesChanged();
}

void MessagingDownloads::setDuplicateExtras(QSet<QString> extras) {
    if (extras == m_duplicateExtras) return;
    m_duplicateExtras = std::move(extras);
    Q_EMIT duplicateExtrasChanged();
}

void MessagingDownloads::setSelection(QSet<QString> selection) {
    if (selection == m_selection) return;
    m_selection = std::move(selection);
    Q_EMIT selectionChanged();
}

void MessagingDownloads::setLastResult(const QString& text, std::optional<QString> reason, bool failed) {
    if (m_lastResult == text && m_lastResultReason == reason && m_lastResultFailed == failed) return;
    m_lastResult = text;
    m_lastResultReason = std::move(reason);
    m_lastResultFailed = failed;
    Q_EMIT lastResultChanged();
}

// ---- scanning

void MessagingDownloads::scan(bool selectSuggestedAfter) {
    if (m_isScanning) return;
    // The last move's outcome belongs to the list it changed; a new scan gives a new list.
    if (m_lastResult) {
        m_lastResult.reset();
        m_lastResultReason.reset();
        m_lastResultFailed = false;
        Q_EMIT lastResultChanged();
    }
    setScanning(true);
    auto cancel = std::make_shared<CancelFlag>();
    m_scanCancel = cancel;
    const auto apps = enabledApps();

    DiskUsage::background<ChatScanner::Result>(
        this, [apps, cancel] { return ChatScanner::scan(apps, *cancel); },
        [this, cancel, selectSuggestedAfter](ChatScanner::Result result) {
            const auto publish = [this, cancel, selectSuggestedAfter](ChatScanner::Result result,
                                                                      QSet<QString> extras) {
                setScanning(false);
                if (m_scanCancel == cancel) m_scanCancel.reset();
                if (cancel->isCancelled()) return;
                sortLatestFirst(result.files);
                // The files the list showed before, by path, with the file each path was.
                QHash<QString, std::optional<FileIdentity>> before;
                for (const ChatFile& f : m_files) before.insert(f.id(), f.identity);
                setFiles(std::move(result.files));
                setDuplicateExtras(std::move(extras));
                if (m_downloadsReadable != result.downloadsReadable) {
                    m_downloadsReadable = result.downloadsReadable;
                    Q_EMIT readableChanged();
                }
                m_lastScan = clock();
                if (result.downloadsReadable) prefs().messagingHasScanned.set(true);
                if (selectSuggestedAfter) {
                    // What the user chose or left among files still there stays chosen or left;
                    // only files the list did not show before take the suggestion.
                    QSet<QString> s;
                    const auto known = [&](const ChatFile& f) {
                        const auto it = before.constFind(f.id());
                        return it != before.constEnd() && *it == f.identity;
                    };
                    for (const ChatFile& f : shown())
                        if (known(f) && m_selection.contains(f.id())) s.insert(f.id());
                    for (const ChatFile& f : suggested())
                        if (!known(f)) s.insert(f.id());
                    setSelection(std::move(s));
                }
                Q_EMIT changed();
            };
            if (!prefs().messagingDuplicatesOn.get() || cancel->isCancelled()) {
                publish(std::move(result), {});
                return;
            }
            const auto files = result.files;
            DiskUsage::background<QSet<QString>>(
                this, [files, cancel] { return ChatScanner::duplicateExtras(files, *cancel); },
                [publish, result = std::move(result)](QSet<QString> extras) mutable {
                    publish(std::move(result), std::move(extras));
                });
        });
}

void MessagingDownloads::cancelScan() {
    if (m_scanCancel) m_scanCancel->cancel();
}

void MessagingDownloads::reviewOpened() {
    reviewOpen = true;
    if (!m_lastScan || m_lastScan->secsTo(clock()) > 300) scan(true);
}

void MessagingDownloads::reviewClosed() {
    reviewOpen = false;
    cancelScan();
}

// ---- selection and exclusion

void MessagingDownloads::toggle(const ChatFile& file) {
    QSet<QString> s = m_selection;
    if (!s.remove(file.id())) s.insert(file.id());
    setSelection(std::move(s));
}

void MessagingDownloads::select(const std::vector<ChatFile>& files, bool on) {
    QSet<QString> s = m_selection;
    for (const ChatFile& f : files) on ? (void)s.insert(f.id()) : (void)s.remove(f.id());
    setSelection(std::move(s));
}

void MessagingDownloads::selectSuggested() {
    QSet<QString> s;
    for (const ChatFile& f : suggested()) s.insert(f.id());
    setSelection(std::move(s));
}

void MessagingDownloads::exclude(const ChatFile& file) {
    const QString key = exclusionKey(file);
    if (key.isEmpty()) return;
    QStringList list = prefs().messagingExcluded.get();
    if (list.contains(key)) return;
    list << key;
    prefs().messagingExcluded.set(list);
    QSet<QString> s = m_selection;
    s.remove(file.id());
    setSelection(std::move(s));
    Q_EMIT changed();
}

void MessagingDownloads::rulesChanged() {
    if (!prefs().messagingDuplicatesOn.get()) return;
    if (!m_duplicateExtras.isEmpty() || m_files.empty() || m_isScanning) return;
    auto cancel = std::make_shared<CancelFlag>();
    const auto files = m_files;
    DiskUsage::background<QSet<QString>>(
        this, [files, cancel] { return ChatScanner::duplicateExtras(files, *cancel); },
        [this](QSet<QString> extras) {
            setDuplicateExtras(std::move(extras));
            Q_EMIT changed();
        });
}

// ---- moving away

MessagingDownloads::Verified MessagingDownloads::verify(const std::vector<ChatFile>& files) {
    Verified v;
    for (const ChatFile& f : files) {
        const QString parent = QDir::cleanPath(QFileInfo(f.path).path());
        if (parent != QDir::cleanPath(f.root)) continue;
        const auto now = FileIdentity::of(f.path);
        if (!now) continue;
        if (f.identity && !(*f.identity == *now)) continue;
        v.valid.push_back(f);
    }
    v.changed = int(files.size() - v.valid.size());
    return v;
}

QString MessagingDownloads::noun(int count) {
    return count == 1 ? QStringLiteral("file") : QStringLiteral("files");
}

namespace {
QString failureSuffix(int failed) {
    return failed > 0 ? QStringLiteral(", %1 couldn't move").arg(failed) : QString();
}
}  // namespace

QString MessagingDownloads::trashResultText(int moved, qint64 bytes, int failed) {
    // Nothing moved is a failure, never a count of nothing.
    if (moved == 0 && failed > 0)
        return QStringLiteral("Couldn't move %1 %2 to the Trash").arg(failed).arg(noun(failed));
    return QStringLiteral("Moved %1 %2 (%3) to the Trash%4")
        .arg(moved)
        .arg(noun(moved), sizeText(bytes), failureSuffix(failed));
}

QString MessagingDownloads::folderResultText(int moved, qint64 bytes, const QString& folderName, int failed) {
    if (moved == 0 && failed > 0)
        return QStringLiteral("Couldn't move %1 %2 to %3").arg(failed).arg(noun(failed), folderName);
    return QStringLiteral("Moved %1 %2 (%3) to %4%5")
        .arg(moved)
        .arg(noun(moved), sizeText(bytes), folderName, failureSuffix(failed));
}

QString MessagingDownloads::renamedText(const QStringList& newNames) {
    const auto quoted = [](const QString& name) { return QStringLiteral("“") + name + QStringLiteral("”"); };
    if (newNames.size() == 1)
        return QStringLiteral("1 was renamed %1 because its name was taken").arg(quoted(newNames.front()));
    // The first two new names; the rest are counted.
    QStringList shown;
    for (const QString& name : newNames.mid(0, 2)) shown << quoted(name);
    QString names = shown.join(QStringLiteral(", "));
    if (newNames.size() > 2) names += QStringLiteral(" and %1 more").arg(newNames.size() - 2);
    return QStringLiteral("%1 were renamed because their names were taken: %2")
        .arg(newNames.size())
        .arg(names);
}

std::pair<QString, QString> MessagingDownloads::trashHUDText(int moved, qint64 bytes, int failed,
                                                             const QString& reason) {
    if (moved == 0 && failed > 0) return {QStringLiteral("Couldn't move to the Trash"), reason};
    QString detail = QStringLiteral("%1 %2").arg(moved).arg(noun(moved));
    if (failed > 0) detail += failureSuffix(failed);
    return {QStringLiteral("Moved %1 to the Trash").arg(sizeText(bytes)), detail};
}

MessagingDownloads::TrashOutcome MessagingDownloads::finishMove(const QStringList& done,
                                                                const Verified& verified) {
    const QSet<QString> moved(done.begin(), done.end());
    std::vector<ChatFile> gone;
    for (const ChatFile& f : verified.valid)
        if (moved.contains(f.id())) gone.push_back(f);
    // What moved, counted once per file: into the Trash a file of several names frees less (the
    // question said how much), but the whole of it went there.
    const TrashOutcome outcome{int(moved.size()), spaceTaken(gone)};
    std::vector<ChatFile> kept;
    for (const ChatFile& f : m_files)
        if (!moved.contains(f.id())) kept.push_back(f);
    setFiles(std::move(kept));
    setSelection(m_selection - moved);
    setWorking(false, std::nullopt);
    return outcome;
}

std::optional<QString> MessagingDownloads::trashRefusal(const std::vector<ChatFile>& files) {
    for (const ChatFile& f : files) {
        QString problem;
        if (Platform::FreedesktopTrash::folderFor(f.path, &problem).isEmpty() && !problem.isEmpty())
            return problem;
    }
    return std::nullopt;
}

bool MessagingDownloads::refuseTrash(const std::vector<ChatFile>& files) {
    const auto why = trashRefusal(files);
    if (!why) return false;
    const int count = int(files.size());
    setLastResult(trashResultText(0, 0, count), *why, true);
    const auto [title, detail] = trashHUDText(0, 0, count, *why);
    HUD::show(title, QStringLiteral("exclamationmark.triangle"), detail, HUD::Stay::failure);
    Q_EMIT changed();
    return true;
}

void MessagingDownloads::trashSelected(std::optional<ChatApp> app) {
    const auto files = selectedFiles(app);
    if (files.empty() || m_isWorking) return;
    // Taken now, not when the move starts, so a second request in between is refused.
    setWorking(true, 0.0);
    trash(files, false, {});
}

void MessagingDownloads::trash(std::vector<ChatFile> files, bool automatic,
                               std::function<void(TrashOutcome)> done) {
    setWorking(true, 0.0);
    DiskUsage::background<Verified>(
        this, [files] { return verify(files); },
        [this, automatic, done](Verified verified) {
            QStringList paths;
            for (const ChatFile& f : verified.valid) paths << f.path;
            Recycler::recycle(
                paths, kBatch, this, [this](double fraction) { setWorking(true, fraction); }, {},
                [this, automatic, done, verified](Recycler::Outcome outcome) {
                    const TrashOutcome moved = finishMove(outcome.trashed, verified);
                    const int failed = int(outcome.failed.size()) + verified.changed;
                    // The Trash's own words first (a broken Trash folder says so); a file that
                    // changed since the scan stays for that reason.
                    const QString reason = !outcome.firstError.isEmpty()
                                               ? outcome.firstError
                                               : QStringLiteral("It changed since the scan");
                    const bool none = moved.count == 0 && failed > 0;
                    setLastResult(trashResultText(moved.count, moved.bytes, failed),
                                  failed > 0 ? std::optional<QString>(reason) : std::nullopt, none);
                    if (!automatic) {
                        const auto [title, detail] = trashHUDText(moved.count, moved.bytes, failed, reason);
                        HUD::show(title,
                                  none ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("trash"),
                                  detail, failed > 0 ? HUD::Stay::failure : HUD::Stay::result);
                    }
                    Q_EMIT changed();
                    if (done) done(moved);
                });
        });
}

void MessagingDownloads::moveSelected(const QString& folder, std::optional<ChatApp> app) {
    const auto files = selectedFiles(app);
    if (files.empty() || m_isWorking) return;
    setWorking(true, std::nullopt);
    DiskUsage::background<Verified>(
        this, [files] { return verify(files); },
        [this, folder](Verified verified) {
            QStringList paths;
            for (const ChatFile& f : verified.valid) paths << f.path;
            FileMover::move(paths, folder, this, [this, folder, verified](FileMover::Outcome outcome) {
                const TrashOutcome moved = finishMove(outcome.moved, verified);
                const int failed = int(outcome.failed.size()) + verified.changed;
                const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
                // The file that stayed and why (no permission, no space, …), as the Trash moves say it.
                const QString reason = !outcome.firstError.isEmpty()
                                           ? outcome.firstError
                                           : QStringLiteral("It changed since the scan");
                const bool none = moved.count == 0 && failed > 0;
                // A file stored under a numbered name is not where a person would look for it: said.
                std::optional<QString> note;
                if (failed > 0) note = reason;
                if (!outcome.renamedTo.isEmpty())
                    note = (note ? *note + QStringLiteral(". ") : QString()) + renamedText(outcome.renamedTo);
                setLastResult(folderResultText(moved.count, moved.bytes, name, failed), note, none);
                HUD::show(none ? QStringLiteral("Couldn't move to %1").arg(name)
                               : QStringLiteral("Moved %1 %2").arg(moved.count).arg(noun(moved.count)),
                          none ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("folder"),
                          failed > 0 ? reason : name, failed > 0 ? HUD::Stay::failure : HUD::Stay::result);
                Q_EMIT changed();
            });
        });
}

// ---- automatic clean-up

void MessagingDownloads::applySchedule(bool enabled) {
    auto& p = prefs();
    const bool arm =
        enabled && p.messagingAutomatic.get() && p.messagingHasScanned.get() && rules().hasRule();
    if (!arm) {
        m_job.stop();
        m_retryTimer.stop();
        return;
    }
    if (!p.messagingAutomaticSince.get()) p.messagingAutomaticSince.set(clock());
    if (p.messagingNotify.get()) AppsNotifier::requestAuthorization();
    QPointer<MessagingDownloads> self(this);
    m_job.configure(
        dailyRule(),
        [] {
            const auto& p = AppsPreferences::shared();
            return p.messagingLastRun.get() ? p.messagingLastRun.get() : p.messagingAutomaticSince.get();
        },
        [self] {
            if (self) self->runAutomatic();
        });
}

void MessagingDownloads::stop() {
    cancelScan();
    m_job.stop();
    m_retryTimer.stop();
}

void MessagingDownloads::scheduleRetry() { m_retryTimer.start(kRetryMs); }

void MessagingDownloads::runAutomatic() {
    if (reviewOpen || m_isScanning || m_isWorking) {
        scheduleRetry();
        return;
    }
    // A pending retry would run this due time a second time.
    m_retryTimer.stop();
    const RetentionRules r = rules();
    if (!r.hasRule()) return;
    auto apps = enabledApps();
    // Attachments of the messages app are only ever removed by hand.
    apps.erase(ChatApp::messages);
    const auto kinds = enabledKinds();
    const QStringList& excludedList = prefs().messagingExcluded.get();
    const QSet<QString> excluded(excludedList.begin(), excludedList.end());
    const std::optional<QDateTime> since =
        prefs().messagingIncludeExisting.get() ? std::nullopt : prefs().messagingAutomaticSince.get();

    setScanning(true);
    auto cancel = std::make_shared<CancelFlag>();
    const bool duplicates = r.duplicates;
    struct Found {
        ChatScanner::Result result;
        QSet<QString> extras;
    };
    DiskUsage::background<Found>(
        this,
        [apps, duplicates, cancel] {
            Found found{ChatScanner::scan(apps, *cancel), {}};
            if (duplicates) found.extras = ChatScanner::duplicateExtras(found.result.files, *cancel);
            return found;
        },
        [this, r, kinds, excluded, since](Found found) {
            setScanning(false);
            const QDateTime now = clock();
            std::vector<ChatFile> chosen;
            for (const ChatFile& f : found.result.files) {
                if (!kinds.count(f.kind) || excluded.contains(exclusionKey(f))) continue;
                if (since && f.downloaded < *since) continue;
                if (r.matches(f, found.extras.contains(f.id()), now)) chosen.push_back(f);
            }
            sortLatestFirst(found.result.files);
            setFiles(std::move(found.result.files));
            setDuplicateExtras(std::move(found.extras));
            m_lastScan = now;
            Q_EMIT changed();

            const auto finish = [this](int count, qint64 bytes) {
                prefs().messagingLastRun.set(clock());
                if (!prefs().messagingNotify.get()) return;
                AppsNotifier::post(QStringLiteral("messaging"), QStringLiteral("Chat downloads tidied"),
                                   count > 0 ? QStringLiteral("Moved %1 %2 (%3) to the Trash.")
                                                   .arg(count)
                                                   .arg(noun(count), sizeText(bytes))
                                             : QStringLiteral("Nothing matched your rules today."));
            };
            if (chosen.empty()) {
                finish(0, 0);
                return;
            }
            // A move the user started meanwhile finishes first; this run comes back later.
            if (m_isWorking) {
                scheduleRetry();
                return;
            }
            trash(std::move(chosen), true, [finish](TrashOutcome o) { finish(o.count, o.bytes); });
        });
}

}  // namespace quillmar
