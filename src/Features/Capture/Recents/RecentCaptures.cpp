#include "Features/Capture/Recents/RecentCaptures.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Base/MainThread.h"
#include "Base/SerialQueue.h"
#include "Core/StoreNotice.h"
#include "Core/StoreWrite.h"
#include "Features/Capture/CaptureImaging.h"
#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CapturePasteboard.h"
#include "Features/Capture/Pin/PinWindows.h"
#include "Features/Capture/VideoFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace quillmar {

namespace {

/// A recording's poster is only ever shown in its tile and as its drag image, both smaller than
/// a poster read from a file: it is kept at that size (at most `posterSide` pixels on its longer
/// side) and the same size in points, so that twelve recordings hold a few megabytes less.
QPixmap recordingPoster(const QPixmap& poster) {
    const int longer = std::max(poster.width(), poster.height());
    if (longer <= RecentCaptures::posterSide) return poster;
    const double factor = double(RecentCaptures::posterSide) / longer;
    QPixmap out = poster.scaled(std::max(1, int(std::lround(poster.width() * factor))),
                                std::max(1, int(std::lround(poster.height() * factor))),
                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.setDevicePixelRatio(poster.devicePixelRatio() * out.width() / poster.width());
    return out;
}

/// A poster image (at most 480 pixels on its longer side) from the entry's file.
QImage posterImage(const RecentCaptures::Entry& entry) {
    if (entry.isVideo) return VideoFile::firstFrame(entry.path, RecentCaptures::posterSide);
    QImage image = readUprightImage(entry.path);
    if (image.isNull()) return {};
    const int longer = std::max(image.width(), image.height());
    if (longer > RecentCaptures::posterSide) {
        const std::optional<QImage> small =
            ImageEffects::scaled(image, double(RecentCaptures::posterSide) / longer);
        if (!small) return {};
        image = *small;
    }
    return image;
}

}  // namespace

bool writeCapturePNG(const QImage& image, double scale, const QString& path) {
    const std::optional<QByteArray> png = ImageCodec::encode(image, ImageFormat::png, 0.85, scale);
    return png && !png->isEmpty() && AtomicFile::write(path, *png);
}

QImage readUprightImage(const QString& path) { return ImageCodec::upright(path).value_or(QImage()); }

RecentCaptures& RecentCaptures::shared() {
    static RecentCaptures* store =
        new RecentCaptures(AppPaths::applicationSupport() + QStringLiteral("/Recent Captures"));
    return *store;
}

RecentCaptures::RecentCaptures(QString folder, QObject* parent)
    : QObject(parent),
      m_folder(QDir::cleanPath(std::move(folder))),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.capture.recents"))),
      m_retry(0, CoalescedSave::kDeadlineMs, [this] { saveIndex(); }) {
    QFile file(indexPath());
    if (!file.open(QIODevice::ReadOnly)) return;
    // Far larger than any index the store writes: not read at all.
    const bool tooLarge = file.size() > kMaxIndexBytes;
    const std::optional<std::vector<Entry>> decoded =
        tooLarge ? std::nullopt : decodeIndex(file.read(kMaxIndexBytes));
    file.close();
    if (!decoded) {
        // Moved aside before the first save can replace it; the captures themselves stay where they are.
        QString aside = indexPath() + QStringLiteral(".unreadable");
        for (int n = 2; QFile::exists(aside); ++n)
            aside = indexPath() + QStringLiteral(".unreadable") + QString::number(n);
        const bool moved = QFile::rename(indexPath(), aside);
        if (!moved) m_keepIndex = true;
        StoreNotice::setAside(
            storeName, indexPath(),
            tooLarge ? QStringLiteral("it is far larger than a list of recent captures can be")
                     : QStringLiteral("it is damaged"),
            QStringLiteral("Recent captures start empty; the captured files are untouched."),
            moved ? aside : indexPath());
        return;
    }
    for (const Entry& entry : *decoded) {
        if (int(m_entries.size()) >= limit) break;
        if (QFileInfo::exists(entry.path)) m_entries.push_back(entry);
    }
}

RecentCaptures::~RecentCaptures() = default;

QString RecentCaptures::indexPath() const { return m_folder + QStringLiteral("/index.json"); }

bool RecentCaptures::ownsFile(const QString& path) const {
    static const QRegularExpression ownName(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"));
    const QFileInfo info(QDir::cleanPath(path));
    if (!info.isAbsolute()) return false;
    if (!ownName.match(info.fileName()).hasMatch()) return false;
    // The folder as written, and as resolved, so a folder reached through a
    // link still counts but "..", links and other folders never do.
    const QString parent = info.absolutePath();
    if (parent == m_folder) return true;
    const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
    const QString canonicalFolder = QFileInfo(m_folder).canonicalFilePath();
    return !canonicalParent.isEmpty() && canonicalParent == canonicalFolder;
}

void RecentCaptures::deleteOwnFile(const Entry& entry) {
    if (entry.isVideo || !ownsFile(entry.path)) return;
    const QString path = entry.path;
    m_queue->async([path] { QFile::remove(path); });
}

void RecentCaptures::setEntries(std::vector<Entry> entries) {
    if (entries == m_entries) return;
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void RecentCaptures::link(CaptureItem* item, const QUuid& id) {
    if (!m_itemIDs.count(item))
        connect(item, &QObject::destroyed, this, [this, item] { m_itemIDs.erase(item); });
    m_itemIDs[item] = id;
}

std::optional<QUuid> RecentCaptures::linkedEntry(const CaptureItem* item) const {
    const auto it = m_itemIDs.find(item);
    if (it == m_itemIDs.end()) return std::nullopt;
    return it->second;
}

std::optional<QUuid> RecentCaptures::unlink(const CaptureItem* item) {
    const auto it = m_itemIDs.find(item);
    if (it == m_itemIDs.end()) return std::nullopt;
    const QUuid id = it->second;
    m_itemIDs.erase(it);
    return id;
}

void RecentCaptures::add(CaptureItem* item) {
    if (!item) return;
    const QUuid id = QUuid::createUuid();
    link(item, id);
    const CaptureItem::Content& content = item->content();
    if (item->poster())
        m_posters[id] = content.isVideo() ? recordingPoster(*item->poster()) : *item->poster();
    Entry entry{id, item->createdAt(), item->name(), content.isVideo(), 1.0, {}};
    if (content.isVideo()) {
        entry.path = content.videoPath;
        insert(entry);
        return;
    }
    entry.scale = content.scale;
    entry.path = m_folder + QLatin1Char('/') + RecentCaptures::fileName(id);
    const QImage image = content.image;
    m_queue->async<bool>(
        [image, scale = entry.scale, path = entry.path] { return writeCapturePNG(image, scale, path); }, this,
        [this, entry](bool written) {
            if (written)
                insert(entry);
            else
                m_posters.erase(entry.id);
        });
}

void RecentCaptures::insert(const Entry& entry) {
    std::vector<Entry> entries = m_entries;
    entries.insert(entries.begin(), entry);
    while (int(entries.size()) > limit) {
        const Entry oldest = entries.back();
        entries.pop_back();
        m_posters.erase(oldest.id);
        deleteOwnFile(oldest);
    }
    setEntries(std::move(entries));
    saveIndex();
}

void RecentCaptures::update(CaptureItem* item) {
    const std::optional<QUuid> id = linkedEntry(item);
    if (!id) return;
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.id == *id; });
    if (it == m_entries.end()) return;
    if (item->content().isVideo()) return;
    if (item->poster()) m_posters[*id] = *item->poster();
    if (it->isVideo || !ownsFile(it->path)) return;
    const QImage image = item->content().image;
    const double scale = item->content().scale;
    const QString path = it->path;
    m_queue->async([image, scale, path] { writeCapturePNG(image, scale, path); });
}

void RecentCaptures::remove(const QUuid& id) {
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.id == id; });
    if (found == m_entries.end()) return;
    const Entry entry = *found;
    std::vector<Entry> entries;
    for (const Entry& e : m_entries)
        if (e.id != id) entries.push_back(e);
    m_posters.erase(id);
    deleteOwnFile(entry);
    setEntries(std::move(entries));
    saveIndex();
}

void RecentCaptures::clear() {
    for (const Entry& e : m_entries) deleteOwnFile(e);
    m_posters.clear();
    setEntries({});
    saveIndex();
}

void RecentCaptures::saveIndex() {
    // One serial worker writes every file, so the last snapshot asked for is
    // the one left on disk.
    const QString path = indexPath();
    if (m_keepIndex) {
        StoreNotice::cannotWrite(storeName, path,
                                 QStringLiteral("the damaged list there can't be set aside"));
        return;
    }
    const QByteArray bytes = encodeIndex(m_entries);
    // The list stays in memory when the write fails; the next change or the retry writes it whole.
    writeStoreInBackground(*m_queue, this, storeName, path, bytes, [this] { m_retry.failed(); });
}

std::optional<QPixmap> RecentCaptures::poster(const QUuid& id) const {
    const auto it = m_posters.find(id);
    if (it == m_posters.end()) return std::nullopt;
    return it->second;
}

void RecentCaptures::loadPoster(const Entry& entry, QObject* context,
                                std::function<void(std::optional<QPixmap>)> done) {
    if (std::optional<QPixmap> cached = poster(entry.id)) {
        done(cached);
        return;
    }
    QPointer<QObject> guard(context);
    m_queue->async<QImage>([entry] { return posterImage(entry); }, this,
                           [this, id = entry.id, guard, done = std::move(done)](QImage image) {
                               if (image.isNull()) {
                                   if (guard) done(std::nullopt);
                                   return;
                               }
                               const QPixmap pixmap = CaptureOutput::halfSizePixmap(image);
                               m_posters[id] = pixmap;
                               if (guard) done(pixmap);
                           });
}

void RecentCaptures::loadImage(const Entry& entry, std::function<void(QImage)> done) {
    m_queue->async<QImage>([path = entry.path] { return readUprightImage(path); }, this,
                           [done = std::move(done)](QImage image) {
                               if (!image.isNull()) done(std::move(image));
                           });
}

void RecentCaptures::open(const Entry& entry) {
    if (entry.isVideo) {
        auto* item = new CaptureItem(CaptureItem::Content::fromVideo(entry.path), CaptureMode::record,
                                     std::nullopt, entry.name, this);
        if (CaptureOutput::hooks().openRecordingEditor) CaptureOutput::hooks().openRecordingEditor(item);
        return;
    }
    loadImage(entry, [this, entry](QImage image) {
        auto* item = new CaptureItem(CaptureItem::Content::fromImage(std::move(image), entry.scale),
                                     CaptureMode::area, std::nullopt, entry.name, this);
        item->setPoster(poster(entry.id));
        link(item, entry.id);
        if (CaptureOutput::hooks().openEditor) CaptureOutput::hooks().openEditor(item);
    });
}

void RecentCaptures::copy(const Entry& entry) {
    if (entry.isVideo) {
        CaptureItem item(CaptureItem::Content::fromVideo(entry.path), CaptureMode::record, std::nullopt,
                         entry.name);
        CaptureOutput::copy(&item);
        return;
    }
    loadImage(entry, [entry](QImage image) {
        CaptureItem item(CaptureItem::Content::fromImage(std::move(image), entry.scale), CaptureMode::area,
                         std::nullopt, entry.name);
        CaptureOutput::copy(&item);
    });
}

void RecentCaptures::pin(const Entry& entry) {
    if (entry.isVideo) return;
    loadImage(entry, [entry](QImage image) { PinWindows::shared().pin(image, entry.scale, entry.name); });
}

void RecentCaptures::drain() { m_queue->drain(); }

}  // namespace quillmar
