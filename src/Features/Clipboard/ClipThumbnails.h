#pragma once

#include <QCache>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quillmar {

class SerialQueue;

/// File thumbnails at a point size and the desktop's file icons, cached.
/// Thumbnails are made off the main thread at 2 pixels per point. Main thread only.
class ClipThumbnails : public QObject {
    Q_OBJECT
public:
    ClipThumbnails();
    ~ClipThumbnails() override;
    static ClipThumbnails& shared();

    static constexpr int kCacheLimit = 400;
    static constexpr int kIconLimit = 300;
    /// Every size at which thumbnails are asked for; `forget` clears these.
    static const std::vector<int>& sizes();

    /// The cached thumbnail, or null (makes nothing).
    QImage cachedThumbnail(const QString& path, double points) const;
    /// The thumbnail, from the cache or made in the background; `done` runs on
    /// the main thread with it (null when none can be made; failures are not cached).
    void thumbnail(const QString& path, double points, std::function<void(QImage)> done);
    /// The desktop's icon for the file.
    QIcon icon(const QString& path);
    void forget(const QString& path);
    static QString key(const QString& path, double points);
    /// Whether the path's extension names an image type.
    static bool isImageFile(const QString& path);
    /// Downsamples an image file so its longer side is at most `maxPixels`.
    static QImage downsample(const QString& path, int maxPixels);
    int iconCount() const { return int(m_icons.size()); }

private:
    QCache<QString, QImage> m_cache;
    QHash<QString, QIcon> m_icons;
    std::unique_ptr<SerialQueue> m_queue;
};

}  // namespace quillmar
