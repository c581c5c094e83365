#pragma once

#include "Features/Cleaner/FlatpakRuntimes.h"
#include "Platform/Workspace/FreedesktopTrash.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

/// What the disk cleaner offers to clean: the cleanable locations of the
/// user's home, by category. Reads listings only; changes nothing and
/// measures no folder.
namespace CleanerCatalog {

/// Raw values are the case names; the enumeration order is the display order.
enum class CategoryID { caches, browsers, logs, developer, packages, runtimes, downloads, trash };
QString rawValue(CategoryID id);
const std::vector<CategoryID>& allCategories();
/// Discovery order: a location found by an earlier category is never repeated by a later one.
const std::vector<CategoryID>& scanOrder();

struct Item {
    /// How cleaning deals with the item.
    enum class Action {
        trash,     ///< the item (or, with `keepsFolder`, its contents) goes to the Trash
        readOnly,  ///< shown only; `command` is what an administrator would run
        /// Flatpak removes the unused `runtimes` of the user's installation itself
        uninstallUnused,
    };
    QString path;
    QString title;
    QString subtitle;
    qint64 size = 0;
    bool isSelected = false;
    bool isDefault = false;
    bool keepsFolder = false;
    /// With `keepsFolder`: the folders below stay too and only their files go (the thumbnail
    /// cache, whose size folders a running file manager expects to find).
    bool keepsSubfolders = false;
    std::optional<QString> iconPath;
    std::optional<QDateTime> date;
    /// The subtitle already says when (a download's "last changed …"): rows add no date to it.
    bool subtitleHasDate = false;
    Action action = Action::trash;
    QString command;
    /// Why the item is left alone right now ("Firefox is running"); empty when it may go.
    QString busy;
    /// A report the system's crash reporter wrote for one of the user's programs: it lies
    /// outside the home, and goes to the Trash only while it is still the user's own file.
    bool isCrashReport = false;
    /// The unused Flatpak runtimes the item stands for, with the sizes Flatpak gives them.
    std::vector<FlatpakRuntimes::Runtime> runtimes;
    /// A file with another name outside what is cleaned: `size` is what it takes, yet
    /// removing this name gives none of it back.
    bool keptByOtherName = false;
    /// The Trash's item: what its folders held when last looked at, the only things emptying deletes.
    std::vector<Platform::FreedesktopTrash::Entry> trashEntries;
    /// What cleaning the item gives back.
    qint64 freeable() const { return keptByOtherName ? 0 : size; }
    const QString& id() const { return path; }
    bool canClean() const { return action != Action::readOnly && busy.isEmpty(); }
    bool operator==(const Item&) const = default;
};

struct Discovery {
    CategoryID id;
    std::vector<Item> items;
    std::optional<QString> note;
    /// The Trash itself is unusable (the note says why): nothing can be moved to it.
    bool takesNothing = false;
};

struct Options {
    QStringList excluded;
    int downloadsMB = 50;
    int downloadsDays = 30;
};

/// Where the catalogue looks; tests point it at a generated home.
struct Places {
    QString home;
    QString cache;      ///< $XDG_CACHE_HOME or ~/.cache
    QString data;       ///< $XDG_DATA_HOME or ~/.local/share
    QString downloads;  ///< the desktop's download folder
    QString aptArchives = QStringLiteral("/var/cache/apt/archives");
    /// Where the crash reporter writes ($APPORT_REPORT_DIR, else /var/crash).
    QString crashReports = QStringLiteral("/var/crash");
    /// The flatpak program; empty where Flatpak isn't installed.
    QString flatpak;
    /// The system's Flatpak installation ($FLATPAK_SYSTEM_DIR, else /var/lib/flatpak).
    QString flatpakSystem = QStringLiteral("/var/lib/flatpak");
    /// The Trash folders of this user on other volumes than the home's.
    std::function<QStringList()> volumeTrashes;
    /// The application's own cache folder (the one AppPaths keeps), never offered.
    QString ownCache;
    /// The names of the user's running programs (/proc/<pid>/comm).
    std::function<QStringList()> runningPrograms;
    /// Each running program of the user with the files and folders it holds open
    /// (its open files and its working folder).
    std::function<std::vector<std::pair<QString, QStringList>>()> openFiles;
    static Places current();
};

/// The home Trash of `places` and the mounted volumes' Trash folders of this user.
QStringList trashFolders(const Places& places);
/// The Trash category's one item for what the Trash folders hold now; none when they are empty.
std::optional<Item> trashItem(const Places& places);

std::vector<Discovery> discover(const Options& options, const Places& places = Places::current());
/// The entries of the cache folder, one item each (hidden ones included), but never
/// `ownCache`. An entry named after a running program, or holding a file a running
/// program has open, is shown as busy and is not chosen.
std::vector<Item> appCaches(const QString& folder, const QString& ownCache, const QStringList& running = {},
                            const std::vector<std::pair<QString, QStringList>>& open = {});
/// Files of the download folder at least `minimumMB` decimal megabytes on disk and `days` old.
std::vector<Item> largeDownloads(const QString& folder, int minimumMB, int days,
                                 const QDateTime& now = QDateTime::currentDateTime());
/// The folders of the item that cleaning leaves in place (their own blocks are not freed).
QStringList keptFolders(const Item& item);
/// What cleaning the item moves to the Trash: the item, or for a kept folder its
/// entries; never an excluded path, a path through a symbolic link, or one the
/// Trash guard refuses (a crash report: unless it is a regular file of this user
/// ending in ".crash"). Nothing for an item that may not be cleaned, or that
/// Flatpak removes.
QStringList targets(const Item& item, const QStringList& excluded);

}  // namespace CleanerCatalog
}  // namespace quillmar
