#pragma once

#include "Platform/Workspace/FreedesktopTrash.h"

#include <QString>
#include <functional>
#include <vector>

namespace quillmar::Platform {

/// The desktop's one-click housekeeping: locking the screen, sleeping the
/// displays, emptying the Trash and ejecting removable volumes.
class Housekeeping {
public:
    /// One removable volume that can be ejected.
    struct Volume {
        QString rootPath;
        QString device;
        bool operator==(const Volume&) const = default;
    };

    virtual ~Housekeeping() = default;

    /// Hears once how a request ended: an empty refusal when it was done,
    /// otherwise a short sentence saying why the desktop did not do it.
    using Done = std::function<void(const QString& refusal)>;

    /// Locks the session at once; `done` is called on the main thread.
    virtual void lockScreen(Done done) = 0;
    /// Turns the displays off at once; `done` is called on the main thread.
    virtual void sleepDisplay(Done done) = 0;
    /// How emptying the Trash ended: what was freed, measured, and what stayed.
    struct TrashEmptying {
        qint64 freed = 0;
        int left = 0;       ///< items that could not be removed
        QString firstLeft;  ///< the first of them, by the name it had before the Trash
        bool ok() const { return left == 0; }
    };
    /// What the Trash holds when the user is asked: these items, and only these, are
    /// deleted on the answer, whatever was trashed meanwhile.
    struct TrashSnapshot {
        std::vector<FreedesktopTrash::Entry> entries;
        int items = 0;
        qint64 bytes = 0;
    };
    /// Lists the Trash now. Blocking: call it off the main thread.
    virtual TrashSnapshot trashSnapshot() = 0;
    /// Deletes the items of `snapshot` that are still the same files. Blocking.
    virtual TrashEmptying emptyTrash(const TrashSnapshot& snapshot) = 0;
    /// The mounted volumes that can be ejected, in mount order (never "/").
    virtual std::vector<Volume> ejectableVolumes() const = 0;
    /// Unmounts and ejects one volume; false when it is busy or refused. When
    /// the refusal is not the volume being in use, `why` says what it was.
    virtual bool eject(const Volume& volume, QString* why = nullptr) = 0;
};

}  // namespace quillmar::Platform
