#include "Features/Clipboard/ClipThumbnails.h"

#include "Base/SerialQueue.h"
#include "Features/Clipboard/PasteboardSnapshot.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>

#include <cmath>

namespace quillmar {

ClipThumbnails::ClipThumbnails()
    : m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.clipboard.thumbnails"))) {
    m_cache.setMaxCost(kCacheLimit);
}

ClipThumbnails::~ClipThumbnails() = default;

ClipThumbnails& ClipThumbnails::shared() {
    static ClipThumbnails* thumbnails = new ClipThumbnails;
    return *thumbnails;
}

const std::vector<int>& ClipThumbnails::sizes() {
    static const std::vector<int> list = {28, 34, 40, 44, 48, 64, 72, 96, 120, 160, 220, 320, 560};
    return list;
}

QString ClipThumbnails::key(const QString& path, double points) {
    return path + QLatin1Char('#') + QString::number(qint64(std::trunc(points)));
}

bool ClipThumbnails::isImageFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty()) return false;
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + suffix);
    for (const QMimeType& type : types)
        if (type.name().startsWith(QLatin1String("image/"))) return true;
    return false;
}

QImage ClipThumbnails::downsample(const QString& path, int maxPixels) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(PasteboardSnapshot::kDecoderAllocationLimitMB);
    QSize size = reader.size();
    if (size.isValid() && maxPixels > 0 && std::max(size.width(), size.height()) > maxPixels)
        reader.setScaledSize(size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull() && std::max(image.width(), image.height()) > maxPixels)
        image = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage ClipThumbnails::cachedThumbnail(const QString& path, double points) const {
    if (const QImage* hit = m_cache.object(key(path, points))) return *hit;
    return {};
}

void ClipThumbnails::thumbnail(const QString& path, double points, std::function<void(QImage)> done) {
    const QString k = key(path, points);
    if (const QImage* hit = m_cache.object(k)) {
        done(*hit);
        return;
    }
    // Only images have thumbnails here; other files keep their icon.
    if (!isImageFile(path)) {
        done({});
        return;
    }
    const int maxPixels = int(points * 2);
    m_queue->async<QImage>([path, maxPixels] { return downsample(path, maxPixels); }, this,
                           [this, k, done = std::move(done)](QImage image) {
                               if (!image.isNull()) {
                                   image.setDevicePixelRatio(2.0);
                                   m_cache.insert(k, new QImage(image));
                               }
                               done(image);
                           });
}

QIcon ClipThumbnails::icon(const QString& path) {
    auto it = m_icons.find(path);
    if (it != m_icons.end()) return *it;
    static QFileIconProvider provider;
    const QIcon icon = provider.icon(QFileInfo(path));
    if (m_icons.size() > kIconLimit) m_icons.clear();
    m_icons.insert(path, icon);
    return icon;
}

void ClipThumbnails::forget(const QString& path) {
    for (int size : sizes()) m_cache.remove(key(path, size));
}

}  // namespace quillmar
