#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace quillmar {

namespace Platform {
class Hardware;
class Workspace;
}  // namespace Platform

/// Copies an application from a volume into the install folder: through a staging
/// folder beside it, so that nothing half-copied is ever in place, and an old copy
/// goes to the Trash only once the new one is in its place. An AppImage is marked
/// executable and gets a desktop entry (and its icon) in the user's applications
/// folder, so that menus and `gio launch` start it. Blocks: run off the main thread.
namespace AppInstallJob {

struct Success {
    QString path;       ///< the installed application
    QString entryPath;  ///< its desktop entry; empty when none could be written
};
using Result = std::variant<Success, QString>;  ///< or one sentence for the user

struct Request {
    QString source;                    ///< the application on the volume
    QString fileName;                  ///< its name in the install folder
    QString folder;                    ///< the install folder
    std::optional<QString> replacing;  ///< the old copy, confirmed by the user
    QString name;                      ///< shown in menus
    QString iconPath;                  ///< read from the volume; empty when none
    QString entriesFolder;             ///< where desktop entries go (~/.local/share/applications)
    QString iconsFolder;               ///< where icons go
};

/// `recycle` moves a path to the Trash and says whether it did; its second argument
/// is where the item stood (where putting it back from the Trash restores it).
/// An old copy being replaced stays in place until the new one is: the two swap
/// places in one step, and then the old one goes to the Trash.
Result install(const Request& request, const std::function<bool(const QString&, const QString&)>& recycle);

/// The process ids of this user's programs (other than this one) that run from the
/// application at `path`, as the hardware's process list shows them.
std::vector<qint64> runningCopies(Platform::Hardware& hardware, const QString& path);

}  // namespace AppInstallJob

}  // namespace quillmar
