#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <variant>

namespace quillmar {

namespace Platform {
class Workspace;
}

/// Copies an application from a volume into the install folder: through a staging
/// folder beside it, so that nothing half-copied is ever in place, and an old copy
/// goes to the Trash only once the new one is complete. An AppImage is marked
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

/// `recycle` moves a path to the Trash and says whether it did.
Result install(const Request& request, const std::function<bool(const QString&)>& recycle);

}  // namespace AppInstallJob

}  // namespace quillmar
