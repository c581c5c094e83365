#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace quillmar::Platform {

/// The desktop's Trash as the freedesktop layout defines it: a "files" folder
/// with the items and an "info" folder with one ".trashinfo" record per item,
/// in the home Trash ($XDG_DATA_HOME/Trash) for files of the home's volume and
/// in the volume's own ".Trash/<uid>" or ".Trash-<uid>" for other volumes.
/// Done here rather than by a library that falls back to another folder when
/// the right one is unusable: a file goes to its volume's Trash or stays.
namespace FreedesktopTrash {

/// The Trash folder that takes files at `path` (which need not exist yet); empty
/// with `problem` set when that volume's Trash is not a folder this user may use.
QString folderFor(const QString& path, QString* problem = nullptr);

/// Moves the file or folder to its volume's Trash with its record. True only when the
/// item now lies in that Trash's "files" and is gone from `path`; otherwise nothing
/// was changed and `error` says why. The record names `restoresTo` when it is given
/// (an item moved aside just before, to be put back where it was), else `path`.
bool moveToTrash(const QString& path, QString* error = nullptr, const QString& restoresTo = {});

/// Every Trash folder of this user that exists now: the home Trash and those of
/// the mounted volumes.
QStringList folders();

/// What the Trash folders hold: the allocated bytes that emptying them gives back
/// (each file once, whatever its number of names, and none of a file that still
/// has a name outside them) and top-level items in "files".
struct Contents {
    qint64 bytes = 0;
    int items = 0;
    /// The name the first item had before it was trashed (its record's, else its own).
    QString firstItem;
};
Contents measure(const QStringList& trashFolders);

/// Deletes every item and record of the Trash folders (their "files",
/// "info" and "expunged" entries; the folders themselves stay).
/// What is left afterwards, measured.
Contents empty(const QStringList& trashFolders);

/// Empties the folders and says how it went: `freed` is what they no longer hold, measured.
struct Emptying {
    Contents left;
    qint64 freed = 0;
    bool ok() const { return left.items == 0; }
};
Emptying emptyMeasured(const QStringList& trashFolders);

/// One item of a Trash folder's "files" as it was seen: its name there and which file it was,
/// so that what was shown to the user, and only that, can be deleted later.
struct Entry {
    QString folder;
    QByteArray name;
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const Entry&) const = default;
};
/// The items of the Trash folders' "files", in name order per folder.
std::vector<Entry> entries(const QStringList& trashFolders);
/// What the entries that are still the same files hold, with their records; `items` counts them.
Contents measureEntries(const std::vector<Entry>& entries);
/// Deletes the entries that are still the same files, with their records; anything else the
/// Trash holds now stays. What of them is left afterwards, measured.
Contents emptyEntries(const std::vector<Entry>& entries);

/// Deletes the entries that are still the same files (as `emptyEntries`) and says how it went.
Emptying emptyEntriesMeasured(const std::vector<Entry>& entries);

/// Why the home Trash at `home` can't take files: something other than a folder of this user
/// (or a link to one on its volume) is there. Empty when it can, or when it is not made yet.
QString homeProblem(const QString& home);

/// The home Trash folder ($XDG_DATA_HOME/Trash).
QString homeFolder();

}  // namespace FreedesktopTrash
}  // namespace quillmar::Platform
