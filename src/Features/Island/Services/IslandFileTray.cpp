#include "Features/Island/Services/IslandFileTray.h"

#include "Base/SerialQueue.h"
#include "Core/DefaultsRules.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>

namespace quillmar {

namespace {
[[maybe_unused]] const bool s_trayDeclared =
    DefaultsStore::declare(IslandFileTray::kKey, DefaultsRules::textList());
}  // namespace

IslandFileTray::IslandFileTray(DefaultsStore& store, QObject* parent) : QObject(parent), m_store(store) {
    QList<Item> items;
    for (const QString& path : m_store.stringArray(kKey).value_or(QStringList()))
        items.append(Item{QUrl::fromLocalFile(path)});
    m_items = std::move(items);
    pruneMissing();
}

IslandFileTray::~IslandFileTray() = default;

QList<QUrl> IslandFileTray::urls() const {
    QList<QUrl> list;
    for (const Item& item : m_items) list.append(item.url);
    return list;
}

QList<QUrl> IslandFileTray::newItems(const QList<QUrl>& urls, const QStringList& existing) {
    QSet<QString> seen(existing.begin(), existing.end());
    QList<QUrl> fresh;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QUrl standard = QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
        if (seen.contains(standard.path())) continue;
        seen.insert(standard.path());
        fresh.append(standard);
    }
    return fresh;
}

int IslandFileTray::add(const QList<QUrl>& urls) {
    QStringList existing;
    for (const Item& item : m_items) existing << item.id();
    const QList<QUrl> fresh = newItems(urls, existing);
    if (fresh.isEmpty()) return 0;
    QList<Item> items = m_items;
    for (const QUrl& url : fresh) items.append(Item{url});
    if (items.size() > kLimit) items.erase(items.begin(), items.begin() + (items.size() - kLimit));
    setItems(std::move(items));
    save();
    return int(fresh.size());
}

void IslandFileTray::pruneMissing() {
    QList<Item> kept;
    for (const Item& item : m_items)
        if (QFileInfo::exists(item.url.toLocalFile())) kept.append(item);
    if (kept.size() == m_items.size()) return;
    setItems(std::move(kept));
    save();
}

void IslandFileTray::remove(const Item& item) {
    QList<Item> kept;
    for (const Item& i : m_items)
        if (i.id() != item.id()) kept.append(i);
    setItems(std::move(kept));
    if (m_thumbnails.remove(item.id())) Q_EMIT thumbnailsChanged();
    save();
}

void IslandFileTray::clear() {
    setItems({});
    if (!m_thumbnails.isEmpty()) {
        m_thumbnails.clear();
        Q_EMIT thumbnailsChanged();
    }
    save();
}

void IslandFileTray::setItems(QList<Item> items) {
    if (items == m_items) return;
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

void IslandFileTray::save() {
    QStringList paths;
    for (const Item& item : m_items) paths << item.id();
    m_store.set(kKey, paths);
}

QImage IslandFileTray::thumbnail(const QUrl& url, int pixels) {
    const QString path = url.path();
    if (auto it = m_thumbnails.constFind(path); it != m_thumbnails.constEnd()) return *it;
    if (!m_pending.contains(path)) requestThumbnail(path, pixels);
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(path)).pixmap(pixels, pixels).toImage();
}

void IslandFileTray::requestThumbnail(const QString& path, int pixels) {
    m_pending.insert(path);
    // Only pictures have a thumbnail of their own here; everything else keeps its icon.
    if (QImageReader::imageFormat(path).isEmpty()) return;
    if (!m_queue) m_queue = std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.island.thumbnails"));
    m_queue->async<QImage>(
        [path, pixels] {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            if (size.isValid()) reader.setScaledSize(size.scaled(pixels, pixels, Qt::KeepAspectRatio));
            return reader.read();
        },
        this,
        [this, path](QImage image) {
            m_pending.remove(path);
            if (image.isNull()) {
                m_pending.insert(path);  // not asked again while the process runs
                return;
            }
            for (const Item& item : m_items)
                if (item.id() == path) {
                    m_thumbnails.insert(path, image);
                    Q_EMIT thumbnailsChanged();
                    return;
                }
        });
}

QString IslandFileTray::shareNearbyUnavailableReason() {
    return QStringLiteral("Sending to nearby devices isn’t available on this desktop.");
}

}  // namespace quillmar
