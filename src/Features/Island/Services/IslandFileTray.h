#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <memory>

namespace quillmar {

class DefaultsStore;
class SerialQueue;

/// The island's file tray: a short, persistent list of files parked on the
/// island, kept by path (never copied) under the preference "island.tray",
/// oldest first, at most 60. Forgets files that no longer exist when asked to
/// prune. Supplies a picture per file: a thumbnail for images, made off the main
/// thread once per path, else the file's icon. Main thread only.
class IslandFileTray : public QObject {
    Q_OBJECT
public:
    struct Item {
        QUrl url;
        QString id() const { return url.path(); }
        bool operator==(const Item&) const = default;
    };

    static constexpr int kLimit = 60;
    static inline const QString kKey = QStringLiteral("island.tray");

    /// Loads the tray from `store` and drops files that are gone.
    explicit IslandFileTray(DefaultsStore& store, QObject* parent = nullptr);
    ~IslandFileTray() override;

    const QList<Item>& items() const { return m_items; }
    QList<QUrl> urls() const;

    /// Appends the files not yet held (first occurrence wins), keeps the newest 60,
    /// saves, and returns how many were new (0 changes nothing and saves nothing).
    int add(const QList<QUrl>& urls);
    /// The URLs of `urls` worth adding: file URLs, standardised, not in `existing`, once each.
    static QList<QUrl> newItems(const QList<QUrl>& urls, const QStringList& existing);
    /// Drops items whose file or folder is gone; saves when that changed anything.
    void pruneMissing();
    /// Drops the item with the same path and its thumbnail; always saves.
    void remove(const Item& item);
    /// Empties the tray and its thumbnails; saves.
    void clear();

    /// The picture of a file: its thumbnail once made, else its icon (a thumbnail
    /// is asked for once per path).
    QImage thumbnail(const QUrl& url, int pixels = 96);

    /// Sending files to a nearby device: not offered on this desktop.
    static bool canShareNearby() { return false; }
    static QString shareNearbyUnavailableReason();

Q_SIGNALS:
    void itemsChanged();
    void thumbnailsChanged();

private:
    void save();
    void setItems(QList<Item> items);
    void requestThumbnail(const QString& path, int pixels);

    DefaultsStore& m_store;
    QList<Item> m_items;
    QHash<QString, QImage> m_thumbnails;
    QSet<QString> m_pending;
    std::unique_ptr<SerialQueue> m_queue;
};

}  // namespace quillmar
