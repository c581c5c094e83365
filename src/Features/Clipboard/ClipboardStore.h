#pragma once

#include "Core/CoalescedSave.h"
#include "Features/Clipboard/ClipAnalysis.h"
#include "Features/Clipboard/ClipItem.h"
#include "Features/Clipboard/PasteboardSnapshot.h"
#include "Features/Files/FilesPreferences.h"
#include "Platform/Events/KeyboardHold.h"
#include "Platform/Workspace/Workspace.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {
namespace Platform {
class Pasteboard;
class PasteboardReader;
}  // namespace Platform

class FrontmostApp;
class Preferences;
class SerialQueue;

/// The clipboard history: watches the general pasteboard while the feature is
/// on, turns every new copy into a clip at the top of `items`, keeps the
/// history file, and puts clips back on the pasteboard. Main thread only;
/// pasteboard content is read on the read queue, the file written on the save queue.
class ClipboardStore : public QObject {
    Q_OBJECT
public:
    /// Anything left empty is the process's own.
    struct Setup {
        std::shared_ptr<Platform::Pasteboard> pasteboard;
        Preferences* preferences = nullptr;
        FrontmostApp* frontmost = nullptr;
        /// The store folder; the application's "Clipboard" folder when empty.
        QString folder;
    };
    ClipboardStore();
    explicit ClipboardStore(Setup setup);
    ~ClipboardStore() override;

    /// The look at a pasteboard that does not announce its changes.
    static constexpr int kPollIntervalMs = 500;
    static constexpr int kReadTimeoutMs = 2000;
    static constexpr int kSaveDelayMs = 800;
    /// Readers stuck in a hung pasteboard owner that may exist at once; while
    /// this many hang, no further read starts.
    static constexpr int kMaxAbandonedReads = 3;
    static constexpr int kMinimumLimit = 10;
    static constexpr int kSweepIntervalSeconds = 3600;
    static inline const QString historyFileName = QStringLiteral("history.json");
    /// Where an unreadable history file is put aside before anything is saved.
    static inline const QString setAsideSuffix = QStringLiteral(".unreadable");
    /// What the user calls this store in notices.
    static inline const QString storeName = QStringLiteral("clipboard history");

    // --- the history ---
    const std::vector<ClipItem>& items() const { return m_items; }
    /// The filtered history in history order: search first, then category.
    std::vector<ClipItem> items(ClipCategory category, const QString& query);
    /// The clip with this id, if it is in the history.
    std::optional<ClipItem> item(const QUuid& id) const;
    /// The cached analysis of a clip.
    ClipInfo info(const ClipItem& item);
    /// `ClipItem::matches` through the clip's cached folded text, so searching a
    /// long history costs one plain substring search per clip.
    bool matches(const ClipItem& item, const QString& query);

    /// Whether the history file has been read (it is decoded on the file queue
    /// and published on the main thread in one step, with `loaded`).
    bool isLoaded() const { return m_loaded; }

    Preferences& preferences() const { return m_preferences; }
    FilesPreferences& filesPreferences() { return m_files; }
    Platform::Pasteboard& pasteboard() const { return *m_pasteboard; }

    /// The store folder (created 0700 on every use).
    QString folder() const;
    QString historyPath() const;
    /// Writes a history file durably (0600); false with the reason in `error` when it fails.
    static bool write(const std::vector<ClipItem>& items, const QString& path, QString* error = nullptr);

    // --- watching ---
    /// Starts watching from the pasteboard's current change count; nothing when
    /// the watch already runs.
    void start();
    /// The poll timer, or null when not watching.
    QTimer* timer() const { return m_timer; }
    /// Stops the watch (the container's stop); the history stays.
    void stopWatching();
    /// A read is out whose result will be taken: one under way, or one that outlived its wait
    /// while nothing newer was copied.
    bool isReading() const;
    /// Abandoned reads still stuck in their pasteboard owner.
    int abandonedReads() const { return int(m_abandoned.size()); }

    /// Whether tracking parameters are removed from links copied while watching.
    bool cleanLinks = false;
    /// The last pasteboard change count the watch has seen or this program
    /// caused. Whoever writes the pasteboard on the user's behalf sets it right
    /// after the write, so the write is not taken as a copy.
    qint64 lastChangeCount = 0;

    /// Reads the pasteboard on the read queue; `completion` runs once on the main
    /// thread, with the value, or with nothing when `timeoutMs` passed first.
    template <typename T>
    void readPasteboard(int timeoutMs, std::function<T(Platform::PasteboardReader&)> read,
                        std::function<void(std::optional<T>)> completion);

    // --- using clips ---
    /// A keyboard hold taken as the user chose (`hold`) keeps what they type on until the paste
    /// has landed, and types it after the clip. The paste goes into `target`, by default the
    /// last window the user typed in.
    using Hold = std::shared_ptr<Platform::KeyboardHold::Ticket>;
    void use(const ClipItem& item, bool paste, Hold hold = {},
             std::optional<Platform::InputTarget> target = {});
    void usePlainText(const ClipItem& item, bool paste, Hold hold = {},
                      std::optional<Platform::InputTarget> target = {});
    void remove(const ClipItem& item);
    void togglePin(const ClipItem& item);
    /// The clip's image file, when it names one (existing or not).
    std::optional<QString> imagePath(const ClipItem& item) const;
    /// The clip's image, null when it has none or the file is unreadable.
    QImage image(const ClipItem& item) const;

    // --- retention and clearing ---
    void clear(bool keepPinned);
    void clearSystemClipboard();
    void updateAutoClearObservers();
    void removeAutoClearObservers();
    bool hasAutoClearObservers() const { return m_autoClearObservers; }
    void sweepExpired();
    void checkAutoClear(qint64 changeCount);
    void sweepOrphanImages();
    void deleteImage(const ClipItem& item);
    /// Applies the history limit (pinned clips never count).
    void trim();

    // --- link cleaning ---
    int cleanedLinkCount() const { return m_cleanedLinkCount; }
    /// Cleans the link now on the pasteboard and says how it went in the HUD.
    void cleanCurrentLink();
    /// Cleans one link clip and puts the result on the pasteboard.
    void clean(const ClipItem& item);

    // --- persistence ---
    void scheduleSave();
    /// Writes a pending save at once and waits for it; nothing when none is pending.
    void flush();
    bool isSavePending() const;
    /// Waits for the history file to be read and publishes it now (shutdown).
    void finishLoading();
    /// Whether the history file could not be read at start (it was put aside).
    bool historyWasUnreadable() const { return m_unreadable; }
    /// Clips of the history file that could not be decoded at start.
    int skippedClips() const { return m_skipped; }
    /// Waits for the background file work (tests and shutdown).
    void drainForTesting();

Q_SIGNALS:
    void itemsChanged();
    void cleanedLinkCountChanged(int count);
    void watchingChanged(bool watching);
    /// The history file has been read and `items` holds it.
    void loaded();

public:
    /// What the analysis and the search of one clip derive from its content,
    /// kept until that content changes.
    struct Analysed {
        std::optional<QString> text;
        std::optional<QStringList> filePaths;
        std::optional<QString> sourceName;
        ClipItem::Kind kind = ClipItem::Kind::text;
        ClipInfo info;
        /// The searchable fields, case-folded and joined by NUL characters.
        QString folded;
        bool isFor(const ClipItem& item) const;
    };
    /// Analyses one clip; pure, so the file queue runs it for a whole history.
    static Analysed analyse(const ClipItem& item);

private:
    struct LoadSlot;
    void load();
    void publishLoad();
    /// Writes the history now, on the save queue (waited for when `synchronously`).
    void save(bool synchronously);
    /// Tells the user when the write failed, and tries again later.
    void finishSave(const QString& path, const QString& error);
    /// Puts `item` at the top of `list`, merged with an earlier copy of the same content.
    void merge(std::vector<ClipItem>& list, ClipItem item);
    const Analysed& analysed(const ClipItem& item);
    void setItems(std::vector<ClipItem> items);
    void poll();
    void schedulePoll();
    /// Where changes are announced, the timer wakes only for what is due by time
    /// (the auto-clear, the hourly expiry sweep): idle, nothing runs.
    void armDeadline();
    void handle(PasteboardSnapshot snapshot, std::optional<QString> activeBundleID,
                std::optional<QString> activeName, int activationCount, qint64 changeCount);
    void insert(ClipItem item);
    /// Clears the pasteboard and writes `link` as text and as a link.
    void writeLink(const QString& link);
    void countCleaning();
    /// Pastes into the front application when asked and allowed; otherwise says
    /// what happened (`copied` with `symbol` when no paste was asked for).
    /// `text`: the content as text, what a terminal gets as its selection for the paste.
    void pasteOrConfirm(bool paste, const QString& copied, const QString& symbol,
                        const std::optional<QString>& text, Hold hold = {},
                        std::optional<Platform::InputTarget> target = {});
    void removeFileLater(const QString& path);
    SerialQueue& readQueue();
    void abandonRead();
    /// Whether the abandoned read of `changeCount`, back now, is still the newest copy.
    bool takesLateRead(qint64 changeCount) const;

    std::shared_ptr<Platform::Pasteboard> m_pasteboard;
    Preferences& m_preferences;
    FilesPreferences m_files;
    FrontmostApp* m_frontmost;
    QString m_folder;
    std::vector<ClipItem> m_items;
    std::unique_ptr<SerialQueue> m_fileQueue;
    QHash<QUuid, Analysed> m_infoCache;
    std::shared_ptr<LoadSlot> m_loadSlot;
    /// The last query and its case-folded form.
    std::pair<QString, QString> m_foldedQuery;
    bool m_loaded = false;
    bool m_saveAfterLoad = false;
    /// A clear asked for before the history was read: applied to it on arrival
    /// (the value says whether pinned clips stay).
    std::optional<bool> m_clearedWhileLoading;
    QPointer<QTimer> m_timer;
    bool m_pollQueued = false;
    CoalescedSave* m_save = nullptr;
    /// The history file could not be read nor set aside: it is never saved over.
    bool m_keepFile = false;
    std::unique_ptr<SerialQueue> m_saveQueue;
    std::shared_ptr<SerialQueue> m_readQueue;
    std::vector<std::shared_ptr<SerialQueue>> m_abandoned;
    qint64 m_readToken = 0;
    bool m_isReading = false;
    /// The change whose read was abandoned last: taken still if it comes back before anything newer.
    qint64 m_abandonedChange = -1;
    QDateTime m_lastSweep;
    std::pair<qint64, QDateTime> m_autoClearReference;
    std::optional<qint64> m_lastClearCount;
    bool m_autoClearObservers = false;
    QList<QMetaObject::Connection> m_sessionObservers;
    int m_cleanedLinkCount = 0;
    bool m_unreadable = false;
    int m_skipped = 0;
};

}  // namespace quillmar

#include "Features/Clipboard/ClipboardStoreRead.h"
