#include "Features/Files/Shelf/ShelfStore.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Base/MainThread.h"
#include "Base/SerialQueue.h"
#include "Core/StoreNotice.h"
#include "Core/StoreWrite.h"
#include "Features/Clipboard/URLCleaner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <deque>

namespace quillmar {

namespace {

bool exists(const QString& path) { return QFileInfo::exists(path); }

/// A path on a removable volume whose mount folder is absent: the volume is
/// away, not the file.
bool onUnmountedVolume(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString mount;
    if (parts.size() >= 4 && parts[0] == QLatin1String("media"))
        mount = QStringLiteral("/media/%1/%2").arg(parts[1], parts[2]);
    else if (parts.size() >= 5 && parts[0] == QLatin1String("run") && parts[1] == QLatin1String("media"))
        mount = QStringLiteral("/run/media/%1/%2").arg(parts[2], parts[3]);
    return !mount.isEmpty() && !exists(mount);
}

QString unixSeconds() { return QString::number(QDateTime::currentSecsSinceEpoch()); }

/// The set-aside name in the shelf's folder, numbered when one of that second exists.
QString asideName(const QString& folder) {
    QString aside = folder + QStringLiteral("/shelf-unreadable-") + unixSeconds() + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = folder + QStringLiteral("/shelf-unreadable-") + unixSeconds() + QLatin1Char('-') +
                QString::number(n) + QStringLiteral(".json");
    return aside;
}

/// A free name in `folder` for `name`, reserved by creating the file exclusively,
/// so two writes at once never share one; empty when none is free.
QString reserveName(const QString& folder, const QString& name) {
    for (int attempt = 1; attempt <= 10000; ++attempt) {
        const QString path = folder + QLatin1Char('/') + FileNaming::candidate(name, attempt);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
        if (!QFileInfo::exists(path)) return {};  // the folder itself is unusable
    }
    return {};
}

}  // namespace

// --- bookmarks ---------------------------------------------------------------------

namespace ShelfBookmark {

std::optional<QByteArray> make(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    Json j = Json::object();
    j["path"] = path;
    j["dev"] = quint64(st.st_dev);
    j["ino"] = quint64(st.st_ino);
    return toBytes(j);
}

std::optional<Resolved> resolve(const QByteArray& bookmark) {
    const std::optional<Json> j = parseJson(bookmark);
    if (!j || !j->is_object() || !j->contains("path") || !(*j)["path"].is_string() ||
        !(*j)["dev"].is_number_unsigned() || !(*j)["ino"].is_number_unsigned())
        return std::nullopt;
    const QString path = QString::fromStdString((*j)["path"].get<std::string>());
    const quint64 dev = (*j)["dev"].get<quint64>();
    const quint64 ino = (*j)["ino"].get<quint64>();
    if (exists(path)) return Resolved{path, false};
    // Renamed in its folder or moved nearby: looked for by identity two levels
    // under the folder's parent, within a bound.
    const QString parent = QFileInfo(path).absolutePath();
    const QString top = QFileInfo(parent).absolutePath();
    std::deque<std::pair<QString, int>> pending{{parent, 0}, {top, 0}};
    int visited = 0;
    while (!pending.empty() && visited < 20000) {
        const auto [dir, depth] = pending.front();
        pending.pop_front();
        QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext() && visited < 20000) {
            const QString entry = it.next();
            ++visited;
            struct stat st {};
            if (::lstat(QFile::encodeName(entry).constData(), &st) != 0) continue;
            if (quint64(st.st_dev) == dev && quint64(st.st_ino) == ino) return Resolved{entry, true};
            if (S_ISDIR(st.st_mode) && depth < 2 && entry != parent) pending.emplace_back(entry, depth + 1);
        }
    }
    return std::nullopt;
}

}  // namespace ShelfBookmark

// --- the store -------------------------------------------------------------------

ShelfStore::Folders ShelfStore::defaultFolders() {
    const QString folder = AppPaths::applicationSupport() + QStringLiteral("/Shelf");
    return {folder, folder + QStringLiteral("/Files"),
            AppPaths::temporary() + QStringLiteral("/QuillmarShelfIncoming")};
}

ShelfStore::ShelfStore(Folders folders, QObject* parent)
    : QObject(parent),
      m_folders(std::move(folders)),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.shelf.save"))),
      m_save(500, CoalescedSave::kDeadlineMs, [this] { save(); }) {
    load();
}

ShelfStore::~ShelfStore() = default;

const ShelfItem* ShelfStore::item(const QUuid& id) const {
    for (const ShelfItem& i : m_items)
        if (i.id == id) return &i;
    return nullptr;
}

int ShelfStore::generatedCount() const {
    return int(
        std::count_if(m_items.begin(), m_items.end(), [](const ShelfItem& i) { return i.isGenerated; }));
}

ShelfStore::Restored ShelfStore::restore(const QString& file, const QString& payload, const QString& folder) {
    Restored out;
    QFile f(file);
    std::optional<ShelfFile::Decoded> decoded;
    if (!f.exists()) {
        decoded = ShelfFile::Decoded{};
    } else if (f.size() > kMaxFileBytes) {
        out.setAsideReason = QStringLiteral("it is far larger than a shelf can be");
    } else if (!f.open(QIODevice::ReadOnly)) {
        out.setAsideReason = QStringLiteral("it can't be read");
    } else {
        decoded = ShelfFile::decode(f.readAll());
        f.close();
        if (!decoded) out.setAsideReason = QStringLiteral("it is damaged");
    }
    if (!decoded) {
        // Moved aside before the next save can replace it.
        const QString aside = asideName(folder);
        if (QFile::rename(file, aside)) {
            out.setAsideCopy = aside;
        } else {
            out.setAsideCopy = file;
            out.keepFile = true;
        }
        return out;
    }
    if (decoded->unreadable > 0) {
        // The readable items stay; the whole file is kept aside for the others.
        const QString aside = asideName(folder);
        if (QFile::copy(file, aside)) {
            out.setAsideCopy = aside;
        } else {
            out.setAsideCopy = file;
            out.keepFile = true;
        }
        out.setAsideReason = QStringLiteral("part of it is damaged");
        out.lostItems = decoded->unreadable;
    }
    std::set<QString> kept;
    for (ShelfItem item : decoded->items) {
        if (item.kind == ShelfItem::Kind::file && item.path && !exists(*item.path) &&
            !onUnmountedVolume(*item.path)) {
            if (!item.bookmark) continue;
            const std::optional<ShelfBookmark::Resolved> found = ShelfBookmark::resolve(*item.bookmark);
            if (!found || !exists(found->path)) continue;
            item.path = found->path;
            if (found->stale) item.bookmark = ShelfBookmark::make(found->path);
        }
        if (item.path) kept.insert(*item.path);
        out.items.push_back(std::move(item));
    }
    out.changed = out.items != decoded->items;
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-kSweepAgeSeconds);
    const QDir dir(payload);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = payload + QLatin1Char('/') + name;
        if (kept.count(path)) continue;
        const QFileInfo info(path);
        const QDateTime modified = info.lastModified().toUTC();
        if (!modified.isValid() || modified >= cutoff) continue;
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    return out;
}

void ShelfStore::load() {
    AtomicFile::makePrivateDirectory(m_folders.folder);
    AtomicFile::makePrivateDirectory(m_folders.payload);
    const QString file = filePath(), payload = m_folders.payload, folder = m_folders.folder;
    m_queue->async<Restored>(
        [file, payload, folder] { return restore(file, payload, folder); }, this,
        [this, file](Restored restored) {
            std::set<QUuid> ids;
            for (const ShelfItem& i : restored.items) ids.insert(i.id);
            std::vector<ShelfItem> merged = std::move(restored.items);
            bool pending = false;
            for (const ShelfItem& i : m_items)
                if (!ids.count(i.id)) {
                    merged.push_back(i);
                    pending = true;
                }
            m_keepFile = restored.keepFile;
            m_items = std::move(merged);
            m_loaded = true;
            if (!restored.setAsideReason.isEmpty())
                StoreNotice::setAside(
                    storeName, file, restored.setAsideReason,
                    restored.lostItems > 0
                        ? QStringLiteral("%1 items of the shelf couldn't be read and are left out.")
                              .arg(restored.lostItems)
                        : QStringLiteral("The shelf starts empty; your own files are untouched."),
                    restored.setAsideCopy);
            Q_EMIT itemsChanged();
            Q_EMIT loaded();
            if (restored.changed || pending || m_saveRequested) scheduleSave();
        });
}

void ShelfStore::save() {
    if (!m_loaded) {
        // Written once loading has merged the saved items.
        m_saveRequested = true;
        return;
    }
    m_saveRequested = false;
    const QString path = filePath();
    if (m_keepFile) {
        StoreNotice::cannotWrite(storeName, path,
                                 QStringLiteral("the damaged shelf there can't be set aside"));
        return;
    }
    const QByteArray bytes = ShelfFile::encode(m_items);
    // The shelf stays in memory when the write fails; the retry or the next change writes it whole.
    writeStoreInBackground(*m_queue, this, storeName, path, bytes, [this] { m_save.failed(); });
}

void ShelfStore::flush() {
    if (!m_loaded) return;
    m_save.flush();
    m_queue->drain();
}

void ShelfStore::drainForTesting() {
    m_queue->drain();
    QCoreApplication::sendPostedEvents();
}

void ShelfStore::append(std::vector<ShelfItem> items) {
    if (items.empty()) return;
    for (ShelfItem& i : items) m_items.push_back(std::move(i));
    Q_EMIT itemsChanged();
    scheduleSave();
}

int ShelfStore::addFiles(const QStringList& paths) {
    std::set<QString> onShelf;
    for (const ShelfItem& i : m_items)
        if (i.path) onShelf.insert(i.path->normalized(QString::NormalizationForm_C));
    int room = std::max(0, kLimit - int(m_items.size()));
    std::vector<ShelfItem> added;
    std::set<QString> taken;
    for (const QString& raw : paths) {
        if (room == 0) break;
        const QString path = QDir::cleanPath(raw);
        const QString key = path.normalized(QString::NormalizationForm_C);
        if (path.isEmpty() || onShelf.count(key) || taken.count(key)) continue;
        taken.insert(key);
        ShelfItem item;
        item.kind = ShelfItem::Kind::file;
        item.path = path;
        added.push_back(std::move(item));
        --room;
    }
    const int count = int(added.size());
    const std::vector<ShelfItem> copies = added;
    append(std::move(added));
    makeBookmarks(copies);
    return count;
}

void ShelfStore::addLink(const QString& link, const std::optional<QString>& title) {
    if (isFull()) return;
    const QString key = link.normalized(QString::NormalizationForm_C);
    for (const ShelfItem& i : m_items)
        if (i.kind == ShelfItem::Kind::link && i.text &&
            i.text->normalized(QString::NormalizationForm_C) == key)
            return;
    ShelfItem item;
    item.kind = ShelfItem::Kind::link;
    item.text = link;
    item.name = title;
    append({std::move(item)});
}

void ShelfStore::addText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || isFull()) return;
    if (URLCleaner::isSingleLink(trimmed)) {
        addLink(trimmed, std::nullopt);
        return;
    }
    const QString key = text.normalized(QString::NormalizationForm_C);
    for (const ShelfItem& i : m_items)
        if (i.kind == ShelfItem::Kind::text && i.text &&
            i.text->normalized(QString::NormalizationForm_C) == key)
            return;
    ShelfItem item;
    item.kind = ShelfItem::Kind::text;
    // Cut at a character boundary, never inside a surrogate pair.
    QString kept = text.left(kMaxTextLength);
    if (kept.size() == kMaxTextLength && kept.back().isHighSurrogate()) kept.chop(1);
    item.text = kept;
    append({std::move(item)});
}

void ShelfStore::addImageData(const QByteArray& data, const QString& extension,
                              const std::optional<QString>& name) {
    if (isFull()) return;
    const QString ext = extension.isEmpty() ? QStringLiteral("png") : extension;
    QString base;
    if (name) {
        const QString e = FileNaming::extension(*name);
        base = e.isEmpty() ? *name : name->left(name->size() - e.size() - 1);
    } else {
        base = FileNaming::pastedImageName(QDateTime::currentDateTime(), QTimeZone::systemTimeZone())
                   .remove(QStringLiteral(".png"));
    }
    if (!FileNaming::isSafe(base + QLatin1Char('.') + ext)) base = QStringLiteral("Image");
    const QString folder = m_folders.payload;
    const QString fileName = base + QLatin1Char('.') + ext;
    m_queue->async<QString>(
        [folder, fileName, data] {
            AtomicFile::makePrivateDirectory(folder);
            const QString path = reserveName(folder, fileName);
            if (path.isEmpty()) return QString();
            if (!AtomicFile::write(path, data)) {
                QFile::remove(path);
                return QString();
            }
            return path;
        },
        this,
        [this](QString path) {
            if (!path.isEmpty()) addGeneratedFile(path, std::nullopt);
        });
}

void ShelfStore::addCopyOf(const QString& source, const QString& name) {
    if (isFull()) return;
    const QString folder = m_folders.payload;
    const QString safeName = FileNaming::isSafe(name) ? name : QFileInfo(source).fileName();
    m_queue->async<QString>(
        [folder, source, safeName] {
            AtomicFile::makePrivateDirectory(folder);
            const QString path = reserveName(folder, safeName);
            if (path.isEmpty()) return QString();
            // The reservation is replaced by the copy; a failed copy leaves nothing behind.
            QFile::remove(path);
            if (!QFile::copy(source, path)) return QString();
            return path;
        },
        this,
        [this](QString path) {
            if (!path.isEmpty()) addGeneratedFile(path, std::nullopt);
        });
}

void ShelfStore::addDelivered(const QString& path, std::function<void(bool)> done) {
    const QString folder = m_folders.payload;
    m_queue->async<QString>(
        [folder, path] {
            AtomicFile::makePrivateDirectory(folder);
            const QString target = reserveName(folder, QFileInfo(path).fileName());
            if (target.isEmpty()) return QString();
            // The reservation gives way to the delivered file; a failed move leaves it where it was.
            QFile::remove(target);
            if (!QFile::rename(path, target)) return QString();
            // The delivery folder goes once its last file moved on.
            QDir().rmdir(QFileInfo(path).path());
            return target;
        },
        this,
        [this, done = std::move(done)](QString target) {
            if (!target.isEmpty()) addGeneratedFile(target, std::nullopt);
            if (done) done(!target.isEmpty());
        });
}

void ShelfStore::addGeneratedFile(const QString& path, const std::optional<QString>& name) {
    if (isFull()) {
        removeLater({path});
        return;
    }
    ShelfItem item;
    item.kind = ShelfItem::Kind::file;
    item.path = path;
    item.name = name;
    item.isGenerated = true;
    append({std::move(item)});
}

void ShelfStore::remove(const std::set<QUuid>& ids) {
    QStringList owned;
    std::vector<ShelfItem> kept;
    bool removed = false;
    for (ShelfItem& i : m_items) {
        if (!ids.count(i.id)) {
            kept.push_back(std::move(i));
            continue;
        }
        removed = true;
        if (i.isGenerated && i.path) owned << *i.path;
    }
    if (!removed) {
        // Nothing moved out of m_items: put the moved-from list back.
        m_items = std::move(kept);
        return;
    }
    m_items = std::move(kept);
    bool missingChanged_ = false;
    for (const QUuid& id : ids) missingChanged_ |= m_missing.erase(id) > 0;
    Q_EMIT itemsChanged();
    if (missingChanged_) Q_EMIT missingChanged();
    removeLater(owned);
    scheduleSave();
}

bool ShelfStore::ownsFile(const QString& path) const {
    const QFileInfo info(QDir::cleanPath(path));
    if (!info.isAbsolute()) return false;
    const QString parent = info.absolutePath();
    if (parent == QDir::cleanPath(m_folders.payload)) return true;
    const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
    const QString canonicalPayload = QFileInfo(m_folders.payload).canonicalFilePath();
    return !canonicalParent.isEmpty() && canonicalParent == canonicalPayload;
}

void ShelfStore::removeLater(const QStringList& paths) {
    // Only the shelf's own copies are ever deleted, whatever a saved item claims.
    QStringList owned;
    for (const QString& p : paths)
        if (ownsFile(p)) owned << p;
    if (owned.isEmpty()) return;
    QPointer<ShelfStore> self(this);
    QTimer::singleShot(kRemoveDelayMs, this, [self, owned] {
        if (!self) return;
        std::set<QString> onShelf;
        for (const ShelfItem& i : self->m_items)
            if (i.path) onShelf.insert(*i.path);
        QStringList gone;
        for (const QString& p : owned)
            if (!onShelf.count(p)) gone << p;
        if (gone.isEmpty()) return;
        self->m_queue->async([gone] {
            for (const QString& p : gone) {
                const QFileInfo info(p);
                if (info.isDir() && !info.isSymLink())
                    QDir(p).removeRecursively();
                else
                    QFile::remove(p);
            }
        });
    });
}

void ShelfStore::makeBookmarks(const std::vector<ShelfItem>& items) {
    std::vector<std::pair<QUuid, QString>> pairs;
    for (const ShelfItem& i : items)
        if (i.path) pairs.emplace_back(i.id, *i.path);
    if (pairs.empty()) return;
    using Made = std::vector<std::pair<QUuid, QByteArray>>;
    m_queue->async<Made>(
        [pairs] {
            Made made;
            for (const auto& [id, path] : pairs)
                if (std::optional<QByteArray> b = ShelfBookmark::make(path)) made.emplace_back(id, *b);
            return made;
        },
        this,
        [this](Made made) {
            bool set = false;
            for (const auto& [id, bookmark] : made)
                for (ShelfItem& i : m_items)
                    if (i.id == id) {
                        i.bookmark = bookmark;
                        set = true;
                        break;
                    }
            if (set) scheduleSave();
        });
}

void ShelfStore::refreshAvailability() {
    std::vector<std::pair<QUuid, QString>> pairs;
    for (const ShelfItem& i : m_items)
        if (i.path) pairs.emplace_back(i.id, *i.path);
    if (pairs.empty()) {
        if (!m_missing.empty()) {
            m_missing.clear();
            Q_EMIT missingChanged();
        }
        return;
    }
    m_queue->async<std::set<QUuid>>(
        [pairs] {
            std::set<QUuid> gone;
            for (const auto& [id, path] : pairs)
                if (!exists(path)) gone.insert(id);
            return gone;
        },
        this,
        [this](std::set<QUuid> gone) {
            if (gone == m_missing) return;
            m_missing = std::move(gone);
            Q_EMIT missingChanged();
        });
}

}  // namespace quillmar
