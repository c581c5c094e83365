#pragma once

#include "Base/WaitingWork.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace quillmar {

/// The stop signal of a long scan: raised once by one thread, read by another.
class CancelFlag {
public:
    void cancel() {
        std::lock_guard lock(m_lock);
        m_cancelled = true;
    }
    bool isCancelled() const {
        std::lock_guard lock(m_lock);
        return m_cancelled;
    }

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
};

/// A file named by its device and inode, which survive a rename.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    /// The status of the path without following a final symbolic link; none when it cannot be read.
    static std::optional<FileIdentity> of(const QString& path);
    bool operator==(const FileIdentity&) const = default;
};

/// Whether a file may go to the Trash at all. Every maintenance tool asks it
/// before it trashes anything, and the Trash batches ask it again for each file.
namespace TrashGuard {
/// Folders that are never trashed whole: the file-system roots and system
/// folders, the home folder, the desktop's user folders (Desktop, Documents,
/// Downloads, Music, Pictures, Videos, Templates, Public, wherever the user's
/// folder settings put them), the data, settings and cache roots, and the Trash.
/// Items inside them may go.
bool isProtected(const QString& path);
/// Safe when the standardised path is below the home folder, is not protected,
/// and has no symbolic link between the home folder and the item.
bool isSafeToTrash(const QString& path);
/// Whether the item or a folder between it and `base` is itself a symbolic link.
bool hasSymlink(const QString& path, const QString& base);
/// Whether `path` is one of `excluded` or lies inside one of them.
bool isExcluded(const QString& path, const QStringList& excluded);
/// The home folder this process trashes in (tests point it elsewhere).
QString home();
void setHomeForTesting(const QString& home);
/// A desktop user folder by its settings key ("XDG_DOWNLOAD_DIR"): where the
/// user's folder settings put it, else its usual name in the home folder.
QString userFolder(const QByteArray& key);
}  // namespace TrashGuard

/// Moves files to the desktop's Trash in batches, with progress and cancellation.
/// A file the Trash did not take (a protected folder, no permission, no Trash
/// on its volume) is reported as failed; nothing is ever deleted instead.
namespace Recycler {
struct Outcome {
    QStringList trashed;  ///< in input order
    QStringList failed;   ///< in input order
    bool cancelled = false;
    /// Why the first failure failed, for the caller's message.
    QString firstError;
};
/// Starts on the main thread; each batch runs on a worker, one after another.
/// `progress` gets the share handed over after each batch; `isCancelled` is
/// asked before each batch. `done` runs on the main thread (not when `context` is gone).
void recycle(const QStringList& paths, int batchSize, QObject* context, std::function<void(double)> progress,
             std::function<bool()> isCancelled, std::function<void(Outcome)> done);
}  // namespace Recycler

/// Moves files into a folder under names that do not collide.
namespace FileMover {
struct Outcome {
    QStringList moved;
    QStringList failed;
    /// The numbered names that files of `moved` took because theirs were taken in the folder.
    QStringList renamedTo;
    /// The first failure, naming the file and why: "“a.jpg” couldn't be moved: …".
    QString firstError;
};
/// Why `source` did not move into `folder`, from the system's error number.
QString failureText(const QString& source, const QString& folder, int error);
/// "photo.jpg", then "photo 2.jpg", "photo 3.jpg" … up to 9999.
QString uniqueDestination(const QString& name, const QString& folder);
/// Moves on a worker; never overwrites. `done` runs on the main thread.
void move(const QStringList& sources, const QString& folder, QObject* context,
          std::function<void(Outcome)> done);
/// The same, on the calling thread.
Outcome moveNow(const QStringList& sources, const QString& folder);
}  // namespace FileMover

/// Sizes on disk (allocated blocks, not lengths), and running work off the main thread.
namespace DiskUsage {
/// Allocated bytes as du counts them: a file's blocks; for a folder its own
/// blocks and those of every entry below it (hidden ones and folders included,
/// a file with several names once); a symbolic link given itself 0 (never
/// followed). With a flag, it is read at every 512th entry, and a raised flag
/// ends the walk with the sum so far.
qint64 size(const QString& path, const CancelFlag* cancel = nullptr);
/// What removing `path` gives back: `size`, except that a file with several names
/// counts only when every one of its names lies below `path` (a file whose other
/// name stays elsewhere keeps its blocks); a lone file with several names gives 0.
qint64 freeable(const QString& path, const CancelFlag* cancel = nullptr);

/// Runs `work` on the shared worker pool and hands its result to `done` on the
/// main thread, unless `context` is gone by then.
template <typename T>
void background(QObject* context, std::function<T()> work, std::function<void(T)> done) {
    auto* watcher = new QFutureWatcher<T>;
    QPointer<QObject> guard(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, watcher,
                     [watcher, guard, done = std::move(done)] {
                         if (guard && done) done(watcher->result());
                         watcher->deleteLater();
                     });
    watcher->setFuture(QtConcurrent::run(&waitingWork(), std::move(work)));
}

/// `size` on a worker, handed to `done` on the main thread.
void measure(const QString& path, QObject* context, std::function<void(qint64)> done);
}  // namespace DiskUsage

/// Opens applications, files and web addresses.
namespace Launcher {
/// Starts an application: a desktop entry, an AppImage or another executable
/// file. Says "Couldn't open the app" in the HUD when it cannot. False then.
bool openApp(const QString& path);
/// Opens a file, folder or web address with its handler; the outcome is not reported.
void open(const QUrl& url);
}  // namespace Launcher

}  // namespace quillmar
