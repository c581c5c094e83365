// The clipboard history's file: where it lives, reading it (putting a damaged one aside),
// writing it, and removing the image files no clip names any more.

#include "Features/Clipboard/ClipboardStore.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Core/StoreNotice.h"
#include "Features/Clipboard/ClipThumbnails.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <mutex>

namespace quillmar {

// --- files -------------------------------------------------------------------

QString ClipboardStore::folder() const {
    const QString dir =
        m_folder.isEmpty() ? AppPaths::applicationSupport() + QStringLiteral("/Clipboard") : m_folder;
    AtomicFile::makePrivateDirectory(dir);
    QFile::setPermissions(QFileInfo(dir).absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

QString ClipboardStore::historyPath() const { return QDir(folder()).filePath(historyFileName); }

bool ClipboardStore::write(const std::vector<ClipItem>& items, const QString& path, QString* error) {
    int leftOut = 0;
    const QByteArray data = ClipHistoryFile::encode(items, &leftOut);
    if (leftOut > 0) qWarning("quillmar: %d clips were too large to fit in the history file", leftOut);
    return AtomicFile::write(path, data, error);
}

/// The history file as the file queue read it, waiting for the main thread.
struct ClipboardStore::LoadSlot {
    std::mutex mutex;
    bool ready = false;
    std::vector<ClipItem> items;
    QHash<QUuid, Analysed> analysed;
    int skipped = 0;
    bool unreadable = false;
    /// Where the damaged file's bytes were kept, and why it was set aside.
    QString aside;
    QString reason;
};

void ClipboardStore::load() {
    // Reading, decoding and analysing a long history takes far longer than a
    // frame, so it happens on the file queue; the main thread only takes the result.
    const QString path = historyPath();
    auto slot = std::make_shared<LoadSlot>();
    m_loadSlot = slot;
    QPointer<ClipboardStore> self(this);
    m_fileQueue->async([path, slot, self] {
        std::vector<ClipItem> items;
        QHash<QUuid, Analysed> analysed;
        int skipped = 0;
        bool unreadable = false;
        QString aside, reason;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // Never more than the largest file the store writes: a far larger one
            // would take gigabytes to decode. It is set aside like a damaged one.
            const bool tooLarge = file.size() > ClipHistoryFile::kMaxFileBytes;
            const QByteArray data = tooLarge ? QByteArray() : file.read(ClipHistoryFile::kMaxFileBytes);
            file.close();
            ClipHistoryFile::Decoded decoded;
            if (!tooLarge) decoded = ClipHistoryFile::decode(data);
            skipped = decoded.skipped;
            if (!decoded.readable || decoded.skipped > 0) {
                // Keep the original bytes aside before any save can replace them
                // (saves wait for this load); while such a copy exists, no image
                // file counts as an orphan.
                aside = path + setAsideSuffix;
                for (int n = 2; QFile::exists(aside); ++n) aside = path + setAsideSuffix + QString::number(n);
                // A copy needs room; a rename never does, so it is the fallback on a full disk.
                const bool kept =
                    (decoded.readable && AtomicFile::write(aside, data)) || QFile::rename(path, aside);
                if (!kept) aside.clear();
                reason = tooLarge ? QStringLiteral("it is far larger than a clipboard history can be")
                         : decoded.readable ? QStringLiteral("some clips in it are damaged")
                                            : QStringLiteral("it is damaged");
            }
            unreadable = !decoded.readable;
            if (decoded.readable) {
                items = std::move(decoded.items);
                analysed.reserve(items.size());
                for (const ClipItem& c : items) analysed.insert(c.id, analyse(c));
            }
        }
        {
            std::lock_guard lock(slot->mutex);
            slot->items = std::move(items);
            slot->analysed = std::move(analysed);
            slot->skipped = skipped;
            slot->unreadable = unreadable;
            slot->aside = aside;
            slot->reason = reason;
            slot->ready = true;
        }
        MainThread::post(self.data(), [self] {
            if (self) self->publishLoad();
        });
    });
}

void ClipboardStore::finishLoading() {
    if (m_loaded) return;
    m_fileQueue->drain();
    publishLoad();
}

void ClipboardStore::publishLoad() {
    if (m_loaded || !m_loadSlot) return;
    std::vector<ClipItem> loadedItems;
    QHash<QUuid, Analysed> analysedItems;
    QString aside, reason;
    {
        std::lock_guard lock(m_loadSlot->mutex);
        if (!m_loadSlot->ready) return;
        loadedItems = std::move(m_loadSlot->items);
        analysedItems = std::move(m_loadSlot->analysed);
        m_skipped = m_loadSlot->skipped;
        m_unreadable = m_loadSlot->unreadable;
        aside = m_loadSlot->aside;
        reason = m_loadSlot->reason;
    }
    if (!reason.isEmpty()) {
        const QString lost = m_unreadable     ? QStringLiteral("Your clipboard history starts empty.")
                             : m_skipped == 1 ? QStringLiteral("1 clip was left out.")
                                              : QStringLiteral("%1 clips were left out.").arg(m_skipped);
        if (!aside.isEmpty()) {
            StoreNotice::setAside(storeName, historyPath(), reason, lost, aside);
        } else {
            // Neither copied nor moved: it must not be saved over this session.
            m_keepFile = true;
            StoreNotice::setAside(storeName, historyPath(), reason, lost, historyPath());
        }
    }
    m_loadSlot.reset();
    m_loaded = true;
    // Clips copied meanwhile have their own entries; the file's are all new ids.
    if (m_infoCache.isEmpty())
        m_infoCache = std::move(analysedItems);
    else
        m_infoCache.insert(analysedItems);

    // A clear asked for while the file was read applies to what it held.
    if (m_clearedWhileLoading) {
        std::vector<ClipItem> kept;
        for (ClipItem& c : loadedItems) {
            if (*m_clearedWhileLoading && c.isPinned) {
                kept.push_back(std::move(c));
            } else {
                m_infoCache.remove(c.id);
                deleteImage(c);
            }
        }
        loadedItems = std::move(kept);
        m_clearedWhileLoading.reset();
    }
    // Copies taken while the file was read go on top, oldest first, merged
    // with the same content from the file as any later copy would be.
    std::vector<ClipItem> captured = std::move(m_items);
    m_items = std::move(loadedItems);
    for (auto it = captured.rbegin(); it != captured.rend(); ++it) merge(m_items, std::move(*it));
    // Trimming only removes, and says so itself when it does.
    const size_t count = m_items.size();
    if (!captured.empty()) trim();
    if (m_items.size() == count) Q_EMIT itemsChanged();
    // A damaged history left where it was (no room to set it aside) may name any image.
    if (!m_keepFile) sweepOrphanImages();
    // Expiry at start saw only the copies taken meanwhile.
    if (m_timer) sweepExpired();
    Q_EMIT loaded();
    if (m_saveAfterLoad) {
        m_saveAfterLoad = false;
        scheduleSave();
    }
}

void ClipboardStore::removeFileLater(const QString& path) {
    ClipThumbnails::shared().forget(path);
    m_fileQueue->async([path] { QFile::remove(path); });
}

void ClipboardStore::drainForTesting() {
    m_fileQueue->drain();
    m_saveQueue->drain();
    if (m_readQueue) m_readQueue->drain();
}

void ClipboardStore::sweepOrphanImages() {
    QSet<QString> referenced;
    for (const ClipItem& c : m_items)
        if (c.imageFile) referenced.insert(*c.imageFile);
    const QString dir = folder();
    m_fileQueue->async([referenced = std::move(referenced), dir]() mutable {
        const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        // A history copy kept aside keeps the image files it names, read from its
        // bytes however damaged it is; every other unused one goes as usual.
        static const QRegularExpression imageName(QStringLiteral("\"imageFile\"\\s*:\\s*\"([^\"/\\\\]+)\""));
        for (const QString& name : names) {
            if (!name.startsWith(historyFileName + setAsideSuffix)) continue;
            QFile aside(QDir(dir).filePath(name));
            if (!aside.open(QIODevice::ReadOnly)) return;  // unreadable: it may name any of them
            const QString text = QString::fromLatin1(aside.read(ClipHistoryFile::kMaxFileBytes));
            for (auto it = imageName.globalMatch(text); it.hasNext();)
                referenced.insert(it.next().captured(1));
        }
        const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-3600);
        for (const QString& name : names) {
            if (!name.endsWith(QLatin1String(".png")) || referenced.contains(name)) continue;
            const QFileInfo info(QDir(dir).filePath(name));
            const QDateTime modified = info.lastModified();
            if (modified.isValid() && modified < cutoff) QFile::remove(info.filePath());
        }
    });
}

// --- persistence ---------------------------------------------------------------------------

void ClipboardStore::scheduleSave() {
    // Saving before the file is read would replace it with a partial history.
    if (!m_loaded) {
        m_saveAfterLoad = true;
        return;
    }
    m_save->schedule();
}

bool ClipboardStore::isSavePending() const { return m_save->isPending() || m_saveAfterLoad; }

void ClipboardStore::save(bool synchronously) {
    const QString path = historyPath();
    if (m_keepFile) {
        finishSave(path, QStringLiteral("the damaged history there can't be set aside"));
        return;
    }
    const std::vector<ClipItem> snapshot = m_items;
    if (synchronously) {
        // Behind the writes already queued, so the newest list lands last.
        QString error;
        m_saveQueue->async([snapshot, path, &error] { write(snapshot, path, &error); });
        m_saveQueue->drain();
        finishSave(path, error);
        return;
    }
    m_saveQueue->async<QString>(
        [snapshot, path] {
            QString error;
            write(snapshot, path, &error);
            return error;
        },
        this, [this, path](QString error) { finishSave(path, error); });
}

void ClipboardStore::finishSave(const QString& path, const QString& error) {
    if (error.isEmpty()) {
        StoreNotice::written(storeName);
        return;
    }
    // The clips stay in memory; the next change or the retry writes them.
    StoreNotice::cannotWrite(storeName, path, error);
    m_save->failed();
}

void ClipboardStore::flush() {
    finishLoading();
    if (!m_save->isPending()) return;
    m_save->cancel();
    save(true);
}

}  // namespace quillmar
