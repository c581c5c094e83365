#include "Features/Clipboard/ClipboardStore.h"

#include "Base/Shell.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Features/Clipboard/LinkPreviews.h"
#include "Features/Clipboard/Paster.h"
#include "Features/Clipboard/URLCleaner.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSet>

#include <algorithm>
#include <limits>

namespace quillmar {
namespace {

using Platform::Pasteboard;
using Platform::PasteboardItem;

const QString kAnotherDevice = QStringLiteral("Another device");

/// Queues stuck in a hung pasteboard owner when the store goes away: they are
/// left to finish on their own rather than waited for.
void leave(std::vector<std::shared_ptr<SerialQueue>>& queues) {
    static auto* graveyard = new std::vector<std::shared_ptr<SerialQueue>>;
    for (auto& q : queues) graveyard->push_back(std::move(q));
    queues.clear();
}

std::optional<QString> nameOfApplication(const QString& bundleID) {
    const auto& workspace = Platform::services().workspace;
    if (!workspace) return std::nullopt;
    for (const Platform::AppRef& app : workspace->runningApplications())
        if (app && app->bundleIdentifier() == bundleID && !app->localizedName().isEmpty())
            return QString(app->localizedName()).remove(QStringLiteral(".app"));
    return std::nullopt;
}

}  // namespace

ClipboardStore::ClipboardStore() : ClipboardStore(Setup{}) {}

ClipboardStore::ClipboardStore(Setup setup)
    : m_pasteboard(setup.pasteboard ? std::move(setup.pasteboard) : Platform::services().pasteboard),
      m_preferences(setup.preferences ? *setup.preferences : Preferences::shared()),
      m_files(m_preferences.defaults, m_preferences),
      m_frontmost(setup.frontmost),
      m_folder(setup.folder),
      m_fileQueue(std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.clipboard.files"))),
      m_saveQueue(std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.clipboard.save"))) {
    lastChangeCount = m_pasteboard->changeCount();
    m_lastSweep = QDateTime::fromMSecsSinceEpoch(0);
    m_autoClearReference = {0, QDateTime::currentDateTimeUtc()};
    m_save = new CoalescedSave(
        kSaveDelayMs, CoalescedSave::kDeadlineMs, [this] { save(false); }, this);
    load();
    QPointer<ClipboardStore> self(this);
    LinkPreviews::shared().previewsEnabled = [self] {
        return self && self->m_files.clipboardLinkPreviews.get();
    };
}

ClipboardStore::~ClipboardStore() {
    delete m_timer.data();
    leave(m_abandoned);
    if (m_readQueue) {
        std::vector<std::shared_ptr<SerialQueue>> current{m_readQueue};
        // A read in flight may be stuck too; never wait for it here.
        if (m_isReading) leave(current);
    }
}

// --- the history -----------------------------------------------------------------

void ClipboardStore::setItems(std::vector<ClipItem> items) {
    if (items == m_items) return;
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

std::optional<ClipItem> ClipboardStore::item(const QUuid& id) const {
    for (const ClipItem& c : m_items)
        if (c.id == id) return c;
    return std::nullopt;
}

namespace {

/// Equality that answers at once for the usual case, where the cached value
/// shares its data with the clip's (a search asks this of every clip).
template <typename T>
bool sameClipField(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->size() == b->size() && a->constData() == b->constData()) return true;
    return *a == *b;
}

}  // namespace

bool ClipboardStore::Analysed::isFor(const ClipItem& item) const {
    return kind == item.kind && sameClipField(text, item.text) &&
           sameClipField(sourceName, item.sourceName) && sameClipField(filePaths, item.filePaths);
}

ClipboardStore::Analysed ClipboardStore::analyse(const ClipItem& item) {
    Analysed a;
    a.text = item.text;
    a.filePaths = item.filePaths;
    a.sourceName = item.sourceName;
    a.kind = item.kind;
    const QString text = item.text.value_or(QString());
    ClipInfo& info = a.info;
    switch (item.kind) {
        case ClipItem::Kind::link:
            info.domain = ClipAnalysis::domain(text);
            info.category = ClipCategory::links;
            break;
        case ClipItem::Kind::image: info.category = ClipCategory::images; break;
        case ClipItem::Kind::files: info.category = ClipCategory::files; break;
        case ClipItem::Kind::text:
            if (auto color = ClipAnalysis::color(text)) {
                info.color = color;
                info.category = ClipCategory::colors;
            } else {
                info.code = ClipAnalysis::codeKind(text);
                info.category = ClipCategory::text;
                const QString head = text.left(20000);
                int lines = 1;
                for (int i = 0; i < head.size(); ++i) {
                    if (!ClipAnalysis::isLineBreak(head[i])) continue;
                    if (head[i] == QLatin1Char('\r') && i + 1 < head.size() &&
                        head[i + 1] == QLatin1Char('\n'))
                        ++i;
                    ++lines;
                }
                info.lineCount = lines;
            }
            break;
    }
    // The same fields as ClipItem::matches; a NUL between them keeps a match
    // from spanning two (a query holding a NUL is searched the slow way).
    QStringList fields;
    if (item.text) fields.append(*item.text);
    if (item.filePaths) fields.append(*item.filePaths);
    if (item.kind == ClipItem::Kind::image) fields << QStringLiteral("image") << QStringLiteral("photo");
    if (item.sourceName) fields.append(*item.sourceName);
    a.folded = fields.join(QChar(0)).toCaseFolded();
    return a;
}

const ClipboardStore::Analysed& ClipboardStore::analysed(const ClipItem& item) {
    auto it = m_infoCache.find(item.id);
    if (it == m_infoCache.end() || !it->isFor(item)) it = m_infoCache.insert(item.id, analyse(item));
    return *it;
}

ClipInfo ClipboardStore::info(const ClipItem& item) { return analysed(item).info; }

bool ClipboardStore::matches(const ClipItem& item, const QString& query) {
    if (query.isEmpty()) return true;
    if (query.contains(QChar(0))) return item.matches(query);
    // A filter asks for every clip with the same query: fold it once.
    if (query != m_foldedQuery.first) m_foldedQuery = {query, query.toCaseFolded()};
    return analysed(item).folded.contains(m_foldedQuery.second);
}

std::vector<ClipItem> ClipboardStore::items(ClipCategory category, const QString& query) {
    std::vector<ClipItem> out;
    if (query.isEmpty() && category == ClipCategory::all) return m_items;
    // One cache look-up per clip serves both tests (this runs on every keystroke).
    const bool slowQuery = query.contains(QChar(0));
    if (!slowQuery && query != m_foldedQuery.first) m_foldedQuery = {query, query.toCaseFolded()};
    for (const ClipItem& c : m_items) {
        const Analysed& a = analysed(c);
        if (category != ClipCategory::all && a.info.category != category) continue;
        if (!query.isEmpty() && !(slowQuery ? c.matches(query) : a.folded.contains(m_foldedQuery.second)))
            continue;
        out.push_back(c);
    }
    return out;
}

// --- watching ----------------------------------------------------------------------

void ClipboardStore::start() {
    if (m_timer) return;
    lastChangeCount = m_pasteboard->changeCount();
    m_autoClearReference = {lastChangeCount, QDateTime::currentDateTimeUtc()};
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &ClipboardStore::poll);
    if (m_pasteboard->announcesChanges()) {
        // Followed at once, queued so that our own writes (announced while they
        // are made) are recorded as ours first; the timer keeps only the deadlines.
        m_timer->setSingleShot(true);
        m_pasteboard->watchEveryCopy(true);
        connect(m_pasteboard.get(), &Pasteboard::changed, m_timer, [this] { schedulePoll(); });
        connect(&m_files.autoClearChanged, &SettingSignals::changed, m_timer, [this] { armDeadline(); });
    } else {
        m_timer->setInterval(kPollIntervalMs);
        m_timer->start();
    }
    updateAutoClearObservers();
    sweepExpired();
    armDeadline();
    Q_EMIT watchingChanged(true);
}

void ClipboardStore::stopWatching() {
    if (!m_timer) return;
    m_timer->stop();
    m_pasteboard->watchEveryCopy(false);
    disconnect(m_pasteboard.get(), nullptr, m_timer, nullptr);
    disconnect(&m_files.autoClearChanged, nullptr, m_timer, nullptr);
    m_timer->deleteLater();
    m_timer = nullptr;
    Q_EMIT watchingChanged(false);
}

void ClipboardStore::schedulePoll() {
    if (m_pollQueued) return;
    m_pollQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pollQueued = false;
            poll();
        },
        Qt::QueuedConnection);
}

SerialQueue& ClipboardStore::readQueue() {
    if (!m_readQueue) m_readQueue = std::make_shared<SerialQueue>(QStringLiteral("com.quillmar.pasteboard"));
    return *m_readQueue;
}

void ClipboardStore::armDeadline() {
    if (!m_timer || !m_timer->isSingleShot()) return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 due = qint64(kSweepIntervalSeconds) * 1000 - m_lastSweep.msecsTo(now) + 1000;
    const qint64 seconds = m_files.clipboardAutoClearSeconds();
    const bool cleared = m_lastClearCount && *m_lastClearCount == m_autoClearReference.first;
    if (seconds >= 1 && !cleared)
        due = std::min(due, seconds * 1000 - m_autoClearReference.second.msecsTo(now));
    m_timer->start(int(std::clamp<qint64>(due, 0, std::numeric_limits<int>::max())));
}

void ClipboardStore::poll() {
    if (!m_timer) return;
    const qint64 changeCount = m_pasteboard->changeCount();
    checkAutoClear(changeCount);
    if (m_lastSweep.secsTo(QDateTime::currentDateTimeUtc()) > kSweepIntervalSeconds) sweepExpired();
    armDeadline();
    if (changeCount == lastChangeCount || m_isReading) return;
    // Too many readers already hang in a pasteboard owner: wait for one to come
    // back before another thread is spent on it.
    if (int(m_abandoned.size()) >= kMaxAbandonedReads) return;
    // A pasteboard that keeps each copy as it came is read copy by copy, the oldest unread
    // first, so a burst of copies loses none that can still be read; elsewhere the current one.
    const std::vector<qint64> unread = m_pasteboard->changesSince(lastChangeCount);
    const qint64 readChange = unread.empty() ? changeCount : unread.front();
    lastChangeCount = readChange;

    const std::vector<Platform::AppRef> activations =
        m_frontmost ? m_frontmost->drainActivations() : std::vector<Platform::AppRef>{};
    const QStringList excludedList = m_preferences.clipboardExcludedApps.get();
    const QSet<QString> excluded(excludedList.begin(), excludedList.end());
    for (const Platform::AppRef& app : activations)
        if (app && excluded.contains(app->bundleIdentifier())) return;

    std::optional<QString> activeID, activeName;
    if (activations.size() == 1 && activations.front()) {
        if (!activations.front()->bundleIdentifier().isEmpty())
            activeID = activations.front()->bundleIdentifier();
        if (!activations.front()->localizedName().isEmpty())
            activeName = activations.front()->localizedName();
    }
    const int activationCount = int(activations.size());
    const bool includeImages = m_preferences.clipboardSaveImages.get();
    const bool skipTransient = m_files.clipboardSkipTransient.get();
    const QString dir = folder();

    m_isReading = true;
    const qint64 token = ++m_readToken;
    std::shared_ptr<Platform::PasteboardReader> reader = m_pasteboard->readerAt(readChange);
    if (!reader) reader = m_pasteboard->reader();
    SerialQueue* queue = &readQueue();
    QPointer<ClipboardStore> self(this);
    queue->async([=] {
        PasteboardSnapshot snapshot =
            PasteboardSnapshot::read(*reader, includeImages, skipTransient, excluded, dir);
        MainThread::post([=] {
            if (!self) {
                snapshot.discardImageFile(dir);
                return;
            }
            // An abandoned queue that came back frees its slot.
            auto& abandoned = self->m_abandoned;
            const auto returned = std::remove_if(abandoned.begin(), abandoned.end(),
                                                 [queue](const auto& q) { return q.get() == queue; });
            if (returned != abandoned.end()) {
                abandoned.erase(returned, abandoned.end());
                // A change that waited for a free reader is read now.
                if (self->m_pasteboard->changeCount() != self->lastChangeCount) self->schedulePoll();
            }
            // A read that outlived its wait is still the copy the user made while nothing newer
            // came: a busy machine or an owner slow with a large picture loses no copy.
            const bool late = token != self->m_readToken;
            if (late && !self->takesLateRead(readChange)) {
                snapshot.discardImageFile(dir);
                return;
            }
            if (late) self->m_abandonedChange = -1;
            self->m_isReading = false;
            self->handle(snapshot, activeID, activeName, activationCount, readChange);
            // A change announced while this read ran waits for no timer.
            if (self->m_pasteboard->changeCount() != self->lastChangeCount) self->schedulePoll();
        });
    });
    QTimer::singleShot(kReadTimeoutMs, this, [this, token] {
        if (token == m_readToken && m_isReading) abandonRead();
    });
}

bool ClipboardStore::isReading() const { return m_isReading || takesLateRead(m_abandonedChange); }

bool ClipboardStore::takesLateRead(qint64 changeCount) const {
    return !m_isReading && changeCount == m_abandonedChange && changeCount == lastChangeCount &&
           m_pasteboard->changeCount() == changeCount;
}

void ClipboardStore::abandonRead() {
    m_abandonedChange = lastChangeCount;
    m_isReading = false;
    ++m_readToken;
    if (m_readQueue) m_abandoned.push_back(std::move(m_readQueue));
    m_readQueue.reset();
    // A change that came while it hung waits for no timer.
    if (m_pasteboard->changeCount() != lastChangeCount) schedulePoll();
}

void ClipboardStore::handle(PasteboardSnapshot snapshot, std::optional<QString> activeBundleID,
                            std::optional<QString> activeName, int activationCount, qint64 changeCount) {
    const QString dir = folder();
    if (snapshot.isPrivate || snapshot.isExcluded) {
        snapshot.discardImageFile(dir);
        return;
    }
    std::optional<QString> sourceID, sourceName;
    if (snapshot.isRemote) {
        sourceName = kAnotherDevice;
    } else if (snapshot.declaredSource) {
        sourceID = snapshot.declaredSource;
        sourceName = nameOfApplication(*snapshot.declaredSource);
    } else if (activationCount == 1) {
        sourceID = activeBundleID;
        sourceName = activeName;
    }

    ClipItem clip;
    if (!snapshot.filePaths.isEmpty()) {
        clip.kind = ClipItem::Kind::files;
        clip.filePaths = snapshot.filePaths;
    } else if (!snapshot.imageFile && !snapshot.text) {
        return;
    } else if (snapshot.imageFile && (!snapshot.text || snapshot.preferImage)) {
        clip.kind = ClipItem::Kind::image;
        clip.imageFile = snapshot.imageFile;
        clip.imageSize = snapshot.imageSize;
        clip.imageBytes = snapshot.imageBytes;
        clip.imageHash = snapshot.imageHash;
    } else {
        snapshot.discardImageFile(dir);
        QString text = *snapshot.text;
        if (cleanLinks && snapshot.isTextOnly) {
            const std::optional<QString> cleaned = URLCleaner::clean(text);
            // Never overwrite a copy made after the one that was read.
            if (cleaned && *cleaned != text && m_pasteboard->changeCount() == changeCount) {
                writeLink(*cleaned);
                countCleaning();
                HUD::show(QStringLiteral("Link cleaned"), QStringLiteral("link"),
                          QStringLiteral("Tracking removed"));
                text = *cleaned;
            }
        }
        clip.kind = URLCleaner::isSingleLink(text) ? ClipItem::Kind::link : ClipItem::Kind::text;
        clip.text = text;
    }
    clip.sourceBundleID = sourceID;
    clip.sourceName = sourceName;
    insert(std::move(clip));
}

void ClipboardStore::merge(std::vector<ClipItem>& list, ClipItem item) {
    auto duplicate = std::find_if(list.begin(), list.end(), [&](const ClipItem& c) {
        if (c.kind != item.kind) return false;
        if (item.kind == ClipItem::Kind::image)
            return c.imageHash && item.imageHash && *c.imageHash == *item.imageHash;
        const auto canonical = [](const std::optional<QString>& s) {
            return s ? std::optional(s->normalized(QString::NormalizationForm_C)) : std::nullopt;
        };
        return canonical(c.text) == canonical(item.text) && c.filePaths == item.filePaths;
    });
    if (duplicate != list.end()) {
        ClipItem merged = *duplicate;
        list.erase(duplicate);
        merged.date = item.date;
        if (item.sourceBundleID) merged.sourceBundleID = item.sourceBundleID;
        if (item.sourceName) merged.sourceName = item.sourceName;
        if (item.kind == ClipItem::Kind::image && item.imageFile != merged.imageFile) deleteImage(item);
        if (item.id != merged.id) m_infoCache.remove(item.id);
        list.insert(list.begin(), std::move(merged));
    } else {
        list.insert(list.begin(), std::move(item));
    }
}

void ClipboardStore::insert(ClipItem item) {
    merge(m_items, std::move(item));
    trim();
    Q_EMIT itemsChanged();
    scheduleSave();
}

void ClipboardStore::trim() {
    const qint64 limit = std::max<qint64>(m_preferences.clipboardLimit.get(), kMinimumLimit);
    // Most copies leave a long history within its limit: no copy of it then.
    if (std::count_if(m_items.begin(), m_items.end(), [](const ClipItem& c) { return !c.isPinned; }) <= limit)
        return;
    std::vector<ClipItem> kept;
    qint64 unpinned = 0;
    for (const ClipItem& c : m_items) {
        if (c.isPinned || ++unpinned <= limit) {
            kept.push_back(c);
        } else {
            deleteImage(c);
        }
    }
    setItems(std::move(kept));
}

// --- using clips ---------------------------------------------------------------------

std::optional<QString> ClipboardStore::imagePath(const ClipItem& item) const {
    if (!item.imageFile) return std::nullopt;
    return QDir(folder()).filePath(*item.imageFile);
}

QImage ClipboardStore::image(const ClipItem& item) const {
    const auto path = imagePath(item);
    if (!path) return {};
    QImageReader reader(*path);
    reader.setAllocationLimit(PasteboardSnapshot::kDecoderAllocationLimitMB);
    return reader.read();
}

void ClipboardStore::use(const ClipItem& item, bool paste, Hold hold,
                         std::optional<Platform::InputTarget> target) {
    std::vector<PasteboardItem> content;
    switch (item.kind) {
        case ClipItem::Kind::text:
            content.push_back({{Pasteboard::stringType, item.text.value_or(QString()).toUtf8()}});
            break;
        case ClipItem::Kind::link: {
            const QByteArray bytes = item.text.value_or(QString()).toUtf8();
            content.push_back({{Pasteboard::stringType, bytes}, {Pasteboard::urlType, bytes}});
            break;
        }
        case ClipItem::Kind::image: {
            // Read the file before touching the clipboard: a missing image must not
            // empty what the user has there now.
            QByteArray png;
            if (const auto path = imagePath(item)) {
                QFile file(*path);
                if (file.open(QIODevice::ReadOnly)) png = file.readAll();
            }
            if (png.isEmpty()) {
                HUD::show(QStringLiteral("Image is missing"), QStringLiteral("exclamationmark.triangle"),
                          QStringLiteral("Its file was removed from the clipboard folder"));
                return;
            }
            content.push_back({{Pasteboard::pngType, png}});
            break;
        }
        case ClipItem::Kind::files: {
            PasteboardItem files;
            for (const QString& path : item.filePaths.value_or(QStringList()))
                content.push_back({{Pasteboard::fileURLType, QUrl::fromLocalFile(path).toEncoded()}});
            break;
        }
    }
    m_pasteboard->clearContents();
    if (!content.empty()) m_pasteboard->writeItems(content);
    lastChangeCount = m_pasteboard->changeCount();

    auto it =
        std::find_if(m_items.begin(), m_items.end(), [&](const ClipItem& c) { return c.id == item.id; });
    if (it != m_items.end() && !item.isPinned) {
        ClipItem moved = *it;
        m_items.erase(it);
        moved.date = QDateTime::currentDateTimeUtc();
        m_items.insert(m_items.begin(), moved);
        Q_EMIT itemsChanged();
        scheduleSave();
    }
    // The text form is what a terminal gets: the paths as a shell reads them back, so that a
    // name with a space, a quote or a line break stays one argument and runs nothing.
    std::optional<QString> asText = item.text;
    if (item.kind == ClipItem::Kind::files)
        asText = Shell::quotedLine(item.filePaths.value_or(QStringList()));
    if (item.kind == ClipItem::Kind::image) asText.reset();
    pasteOrConfirm(paste, QStringLiteral("Copied"), QStringLiteral("doc.on.doc"), asText, std::move(hold),
                   std::move(target));
}

void ClipboardStore::pasteOrConfirm(bool paste, const QString& copied, const QString& symbol,
                                    const std::optional<QString>& text, Hold hold,
                                    std::optional<Platform::InputTarget> target) {
    if (paste && !Paster::canPostKeys()) {
        // The clip is on the clipboard; no permission would let us paste it here.
        Paster::showCopied();
    } else if (paste && Paster::pastesAutomatically()) {
        Paster::pasteClipboard(target ? *target : Paster::lastTarget(), text, std::move(hold));
    } else if (paste) {
        HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"),
                  QStringLiteral("Allow window control to paste automatically"));
    } else {
        HUD::show(copied, symbol);
    }
}

void ClipboardStore::usePlainText(const ClipItem& item, bool paste, Hold hold,
                                  std::optional<Platform::InputTarget> target) {
    QString text;
    if (item.text)
        text = *item.text;
    else if (item.filePaths)
        text = item.filePaths->join(QLatin1Char('\n'));
    else
        return;
    m_pasteboard->setString(text);
    lastChangeCount = m_pasteboard->changeCount();
    pasteOrConfirm(paste, QStringLiteral("Copied as plain text"), QStringLiteral("doc.plaintext"), text,
                   std::move(hold), std::move(target));
}

void ClipboardStore::remove(const ClipItem& item) {
    deleteImage(item);
    std::vector<ClipItem> list = m_items;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const ClipItem& c) { return c.id == item.id; }),
               list.end());
    m_infoCache.remove(item.id);
    setItems(std::move(list));
    scheduleSave();
}

void ClipboardStore::togglePin(const ClipItem& item) {
    auto it =
        std::find_if(m_items.begin(), m_items.end(), [&](const ClipItem& c) { return c.id == item.id; });
    if (it == m_items.end()) return;
    it->isPinned = !it->isPinned;
    // No haptic device on this platform: the feedback is simply absent.
    Q_EMIT itemsChanged();
    scheduleSave();
}

// --- retention and clearing ---------------------------------------------------------

void ClipboardStore::deleteImage(const ClipItem& item) {
    if (auto path = imagePath(item)) removeFileLater(*path);
}

void ClipboardStore::sweepExpired() {
    m_lastSweep = QDateTime::currentDateTimeUtc();
    const qint64 days = m_files.clipboardRetentionDays.get();
    if (days < 1) return;
    const QDateTime cutoff = m_lastSweep.addSecs(-days * 86400);
    std::vector<ClipItem> kept;
    bool expired = false;
    for (const ClipItem& c : m_items) {
        if (!c.isPinned && c.date < cutoff) {
            deleteImage(c);
            expired = true;
        } else {
            kept.push_back(c);
        }
    }
    if (!expired) return;
    setItems(std::move(kept));
    scheduleSave();
}

void ClipboardStore::clear(bool keepPinned) {
    if (!m_loaded) m_clearedWhileLoading = m_clearedWhileLoading.value_or(true) && keepPinned;
    std::vector<ClipItem> kept;
    for (const ClipItem& c : m_items) {
        if (keepPinned && c.isPinned)
            kept.push_back(c);
        else
            deleteImage(c);
    }
    QSet<QUuid> ids;
    for (const ClipItem& c : kept) ids.insert(c.id);
    m_infoCache.removeIf([&](auto it) { return !ids.contains(it.key()); });
    setItems(std::move(kept));
    scheduleSave();
}

void ClipboardStore::clearSystemClipboard() {
    const qint64 count = m_pasteboard->changeCount();
    if (m_lastClearCount && *m_lastClearCount == count) return;
    const qint64 cleared = m_pasteboard->clearContents();
    lastChangeCount = cleared;
    m_lastClearCount = cleared;
    m_autoClearReference = {cleared, QDateTime::currentDateTimeUtc()};
}

void ClipboardStore::checkAutoClear(qint64 changeCount) {
    if (changeCount != m_autoClearReference.first) {
        m_autoClearReference = {changeCount, QDateTime::currentDateTimeUtc()};
        return;
    }
    const qint64 seconds = m_files.clipboardAutoClearSeconds();
    if (seconds < 1) return;
    if (m_lastClearCount && *m_lastClearCount == changeCount) return;
    if (m_autoClearReference.second.msecsTo(QDateTime::currentDateTimeUtc()) >= seconds * 1000)
        clearSystemClipboard();
}

void ClipboardStore::updateAutoClearObservers() {
    removeAutoClearObservers();
    if (!m_timer) return;
    const bool onSleep = m_files.clipboardClearOnSleep.get();
    const bool onLock = m_files.clipboardClearOnLock.get();
    m_autoClearObservers = onSleep || onLock;
    const auto& workspace = Platform::services().workspace;
    if (!workspace) return;
    using W = Platform::Workspace;
    const auto clear = [this] { clearSystemClipboard(); };
    if (onSleep) {
        m_sessionObservers.append(connect(workspace.get(), &W::willSleep, this, clear));
        m_sessionObservers.append(connect(workspace.get(), &W::screensDidSleep, this, clear));
    }
    if (onLock) m_sessionObservers.append(connect(workspace.get(), &W::screenDidLock, this, clear));
}

void ClipboardStore::removeAutoClearObservers() {
    for (const QMetaObject::Connection& c : m_sessionObservers) disconnect(c);
    m_sessionObservers.clear();
    m_autoClearObservers = false;
}

// --- link cleaning ----------------------------------------------------------------------

void ClipboardStore::writeLink(const QString& link) {
    const QByteArray bytes = link.toUtf8();
    m_pasteboard->clearContents();
    m_pasteboard->writeItems({PasteboardItem{{Pasteboard::stringType, bytes}, {Pasteboard::urlType, bytes}}});
    lastChangeCount = m_pasteboard->changeCount();
}

void ClipboardStore::countCleaning() {
    ++m_cleanedLinkCount;
    Q_EMIT cleanedLinkCountChanged(m_cleanedLinkCount);
}

void ClipboardStore::cleanCurrentLink() {
    const std::optional<QString> current = m_pasteboard->string();
    const std::optional<QString> cleaned = current ? URLCleaner::clean(*current) : std::nullopt;
    // Text that is not a link has no link to clean, so it is not "already clean".
    if (!cleaned) {
        HUD::show(QStringLiteral("No link in the clipboard"), QStringLiteral("link"));
        return;
    }
    if (*cleaned == *current) {
        HUD::show(QStringLiteral("Link is already clean"), QStringLiteral("checkmark"));
        return;
    }
    writeLink(*cleaned);
    countCleaning();
    auto it =
        std::find_if(m_items.begin(), m_items.end(), [&](const ClipItem& c) { return c.text == *current; });
    if (it != m_items.end()) {
        it->text = *cleaned;
        Q_EMIT itemsChanged();
        scheduleSave();
    }
    HUD::show(QStringLiteral("Link cleaned"), QStringLiteral("link"), *cleaned);
}

void ClipboardStore::clean(const ClipItem& item) {
    if (item.kind != ClipItem::Kind::link || !item.text) return;
    const std::optional<QString> cleaned = URLCleaner::clean(*item.text);
    if (!cleaned) return;
    if (*cleaned == *item.text) {
        HUD::show(QStringLiteral("Link is already clean"), QStringLiteral("checkmark"));
        return;
    }
    auto it =
        std::find_if(m_items.begin(), m_items.end(), [&](const ClipItem& c) { return c.id == item.id; });
    if (it != m_items.end()) {
        it->text = *cleaned;
        m_infoCache.remove(item.id);
        Q_EMIT itemsChanged();
        scheduleSave();
    }
    writeLink(*cleaned);
    countCleaning();
    HUD::show(QStringLiteral("Link cleaned"), QStringLiteral("link"), *cleaned);
}

}  // namespace quillmar
