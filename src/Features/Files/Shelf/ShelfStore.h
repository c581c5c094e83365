#pragma once

#include "Core/CoalescedSave.h"
#include "Features/Files/Shelf/ShelfItem.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>

namespace quillmar {

class SerialQueue;

/// The shelf's contents, oldest first, kept in "shelf.json" in the shelf's
/// folder. Loading runs in the background: file items whose file moved are
/// found again, those whose file is gone are dropped, damaged data is set
/// aside (never saved over) and orphaned files of the shelf's own are swept.
/// Changes are saved shortly after, through the durable write. Main thread.
class ShelfStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kLimit = 200;
    static constexpr int kMaxTextLength = 400000;
    /// An owned file outlives its item this long, so an undo by drag still finds it.
    static constexpr int kRemoveDelayMs = 600 * 1000;
    /// Orphans in the payload folder younger than this are kept at load.
    static constexpr int kSweepAgeSeconds = 3600;
    /// A shelf file far larger than anything the store writes is not read.
    static constexpr qint64 kMaxFileBytes = qint64(64) << 20;
    static inline const QString storeName = QStringLiteral("shelf");

    struct Folders {
        QString folder;    ///< the shelf file and set-aside copies
        QString payload;   ///< files the shelf owns
        QString incoming;  ///< files other programs hand over, before they move into the payload
    };
    static Folders defaultFolders();

    explicit ShelfStore(Folders folders = defaultFolders(), QObject* parent = nullptr);
    ~ShelfStore() override;

    const std::vector<ShelfItem>& items() const { return m_items; }
    const std::set<QUuid>& missing() const { return m_missing; }
    bool isLoaded() const { return m_loaded; }
    const Folders& folders() const { return m_folders; }
    QString filePath() const { return m_folders.folder + QStringLiteral("/shelf.json"); }
    const ShelfItem* item(const QUuid& id) const;
    int generatedCount() const;

    /// Adds the files not on the shelf yet, up to the limit; how many were added.
    int addFiles(const QStringList& paths);
    void addLink(const QString& link, const std::optional<QString>& title);
    /// Trimmed empty text adds nothing; a text that is one web link becomes a link.
    void addText(const QString& text);
    /// Writes the image into the payload folder in the background, then adds it.
    /// `extension` names the format ("png", "jpg", "gif", "tiff").
    void addImageData(const QByteArray& data, const QString& extension, const std::optional<QString>& name);
    /// Copies a file into the payload folder as `name` in the background, then adds it.
    void addCopyOf(const QString& path, const QString& name);
    /// Moves a file another program wrote into the incoming folder into the payload folder,
    /// under a free name, in the background, then adds it; false to `done` when it could not.
    void addDelivered(const QString& path, std::function<void(bool)> done);
    /// Adds a file the shelf owns already (in the payload folder).
    void addGeneratedFile(const QString& path, const std::optional<QString>& name);
    void remove(const std::set<QUuid>& ids);

    /// Rechecks in the background which items' files are gone.
    void refreshAvailability();
    /// Writes a pending save now and waits for it (quitting).
    void flush();
    /// Whether `path` lies in the payload folder: only such files are ever deleted.
    bool ownsFile(const QString& path) const;

    /// Waits for background work queued so far (tests).
    void drainForTesting();

    /// What loading made of the saved file (public for tests).
    struct Restored {
        std::vector<ShelfItem> items;
        bool changed = false;
        /// The saved file could not be used as a whole or in part: why, and where it went.
        QString setAsideReason;
        QString setAsideCopy;
        int lostItems = 0;
        /// The damaged file could not be moved aside: never save over it.
        bool keepFile = false;
    };
    static Restored restore(const QString& file, const QString& payload, const QString& folder);

Q_SIGNALS:
    void itemsChanged();
    void missingChanged();
    void loaded();

private:
    void load();
    void save();
    void scheduleSave() { m_save.schedule(); }
    void append(std::vector<ShelfItem> items);
    void makeBookmarks(const std::vector<ShelfItem>& items);
    void removeLater(const QStringList& paths);
    bool isFull() const { return int(m_items.size()) >= kLimit; }

    Folders m_folders;
    std::unique_ptr<SerialQueue> m_queue;
    std::vector<ShelfItem> m_items;
    std::set<QUuid> m_missing;
    bool m_loaded = false;
    bool m_keepFile = false;
    bool m_saveRequested = false;
    CoalescedSave m_save;
};

/// Where a file item's file went: the file's identity on its volume, from which
/// it is found again after a rename or a move nearby. Any thread.
namespace ShelfBookmark {
std::optional<QByteArray> make(const QString& path);
struct Resolved {
    QString path;
    bool stale = false;  ///< found elsewhere than the bookmark says
};
std::optional<Resolved> resolve(const QByteArray& bookmark);
}  // namespace ShelfBookmark

}  // namespace quillmar
