#pragma once

#include <QString>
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

    virtual void lockScreen() = 0;
    virtual void sleepDisplay() = 0;
    /// Deletes everything in the Trash; false when something could not be removed.
    virtual bool emptyTrash() = 0;
    /// The mounted volumes that can be ejected, in mount order (never "/").
    virtual std::vector<Volume> ejectableVolumes() const = 0;
    /// Unmounts and ejects one volume; false when it is busy or refused.
    virtual bool eject(const Volume& volume) = 0;
};

}  // namespace quillmar::Platform
