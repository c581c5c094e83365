#pragma once

#include "Core/CoalescedSave.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class CaptureItem;
class SerialQueue;

/// The twelve most recent screenshots and recordings, kept across launches:
/// an index file and one PNG per image in a folder of the store's own. Main
/// thread only; encoding, writing and decoding run on one serial worker.
class RecentCaptures : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QUuid id;
        QDateTime date;  ///< when the capture was taken
        QString name;
        bool isVideo = false;
        double scale = 1;  ///< pixels per point; 1 for recordings
        QString path;      ///< the store's own PNG, or the recording's own file
        bool operator==(const Entry&) const = default;
    };

    static constexpr int limit = 12;
    /// The largest index read; what the store writes stays far below it.
    static constexpr qint64 kMaxIndexBytes = 4 * 1024 * 1024;
    /// What the user calls this store in notices.
    static inline const QString storeName = QStringLiteral("recent captures");
    /// Longer side of a poster made from a file, in pixels.
    static constexpr int posterSide = 480;

    /// The application's store, in "Recent Captures" under Application Support.
    static RecentCaptures& shared();
    /// A store over `folder`; loads its index at once.
    explicit RecentCaptures(QString folder, QObject* parent = nullptr);
    ~RecentCaptures() override;

    const std::vector<Entry>& entries() const { return m_entries; }
    const QString& folder() const { return m_folder; }
    QString indexPath() const;

    /// Records a new capture. An image appears once its PNG is on disk; a
    /// capture whose PNG cannot be written is not recorded.
    void add(CaptureItem* item);
    /// Rewrites the linked entry's PNG after an edit of the item.
    void update(CaptureItem* item);
    void remove(const QUuid& id);
    void clear();

    /// The entry a live item belongs to, if it is linked to one.
    std::optional<QUuid> linkedEntry(const CaptureItem* item) const;
    /// Forgets the item's link (before its capture is deleted).
    std::optional<QUuid> unlink(const CaptureItem* item);

    /// The cached poster, if any.
    std::optional<QPixmap> poster(const QUuid& id) const;
    /// The entry's poster: from memory, else made from its file (at most 480
    /// pixels on the longer side, point size half the pixel size). `done` runs
    /// on the main thread unless `context` is gone by then.
    void loadPoster(const Entry& entry, QObject* context, std::function<void(std::optional<QPixmap>)> done);

    /// The palette's actions. Open: the editor on a new item linked to the
    /// entry (a recording: the recording editor). Copy: to the clipboard. Pin:
    /// on screen (images only). An entry whose file no longer loads does nothing.
    void open(const Entry& entry);
    void copy(const Entry& entry);
    void pin(const Entry& entry);

    /// Whether `path` is one of the store's own image files, the only files it
    /// ever deletes: "<UUID>.png" directly inside the folder.
    bool ownsFile(const QString& path) const;

    /// The index as written: a compact JSON array, solidus escaped.
    static QByteArray encodeIndex(const std::vector<Entry>& entries);
    /// The entries of an index; elements that do not decode are skipped, so one
    /// bad element loses only itself. Nothing for text that is not an array.
    static std::optional<std::vector<Entry>> decodeIndex(const QByteArray& bytes);
    /// Upper-case identifier text, as the index and file names keep it.
    static QString uuidText(const QUuid& id);
    /// The store's own file name of an image entry.
    static QString fileName(const QUuid& id);

    /// Blocks until queued writes have finished (tests).
    void drain();

Q_SIGNALS:
    void entriesChanged();

private:
    void insert(const Entry& entry);
    void saveIndex();
    void setEntries(std::vector<Entry> entries);
    void deleteOwnFile(const Entry& entry);
    void link(CaptureItem* item, const QUuid& id);
    /// Loads the entry's image off the main thread, then hands it over.
    void loadImage(const Entry& entry, std::function<void(QImage)> done);

    QString m_folder;
    std::vector<Entry> m_entries;
    std::map<QUuid, QPixmap> m_posters;
    std::map<const CaptureItem*, QUuid> m_itemIDs;
    std::unique_ptr<SerialQueue> m_queue;
    /// The index could not be read nor set aside: it is never saved over this session.
    bool m_keepIndex = false;
    /// Tries a failed index write again.
    CoalescedSave m_retry;
};

/// Writes `image` as PNG with 72 × `scale` dots per inch, atomically (0600 in a
/// private folder). False when encoding or writing fails.
bool writeCapturePNG(const QImage& image, double scale, const QString& path);
/// The first image of a file with its orientation applied; null when unreadable.
QImage readUprightImage(const QString& path);

}  // namespace quillmar
