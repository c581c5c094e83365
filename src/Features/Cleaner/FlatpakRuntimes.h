#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quillmar {

/// The Flatpak runtimes that no installed app needs any more. Flatpak alone
/// decides which those are (pinned runtimes, extensions, other
/// installations), so the list is the one `flatpak uninstall --unused` shows
/// before it asks to go on, answered "no"; their sizes are the ones
/// `flatpak list` reports. Removing them is Flatpak's own command.
namespace FlatpakRuntimes {

enum class Installation { user, system };

struct Runtime {
    QString ref;  ///< "org.gnome.Platform/x86_64/46"
    qint64 size = 0;
    bool operator==(const Runtime&) const = default;
};

/// "--user" or "--system".
QString scope(Installation installation);
/// A size as Flatpak prints it ("1.2 GB", "512.0 kB", "880 bytes"), in bytes; none when unreadable.
std::optional<qint64> parseSize(QString text);
/// The lines of `flatpak list --runtime --columns=ref,size`.
std::vector<Runtime> parseList(const QStringList& lines);
/// The runtimes among `installed` that the numbered rows of `flatpak uninstall --unused` name
/// (ID, then the branch and, when several architectures are involved, the architecture). Refs
/// listed as pinned, and rows that match no installed runtime, are left out.
std::vector<Runtime> parseUnused(const QStringList& lines, const std::vector<Runtime>& installed);

struct Listing {
    std::vector<Runtime> unused;
    /// Why nothing could be listed; empty when Flatpak answered.
    QString problem;
};
/// Asks `program` (the flatpak executable) for the installation's unused runtimes. Blocks: call
/// it on a worker thread.
Listing unused(const QString& program, Installation installation);
/// The installation's runtimes now; none when Flatpak didn't answer. Blocks.
std::optional<std::vector<Runtime>> installed(const QString& program, Installation installation);
/// The arguments that remove the installation's unused runtimes without asking again.
QStringList removeArguments(Installation installation);

struct Removal {
    /// The bytes of the runtimes listed before that are gone now.
    qint64 freed = 0;
    /// Why Flatpak failed, in its own words; empty when it succeeded.
    QString problem;
};
/// Runs Flatpak's removal of the installation's unused runtimes, then counts which of `listed`
/// are gone. Blocks.
Removal removeUnused(const QString& program, Installation installation, const std::vector<Runtime>& listed);
/// What an administrator types to remove the unused runtimes of the installation.
QString command(Installation installation);
/// "org.gnome.Platform 46, org.kde.Platform 6.7 and 2 more".
QString names(const std::vector<Runtime>& runtimes);
/// The bytes of `before` whose refs are no longer among `after`.
qint64 removedSize(const std::vector<Runtime>& before, const std::vector<Runtime>& after);

}  // namespace FlatpakRuntimes
}  // namespace quillmar
