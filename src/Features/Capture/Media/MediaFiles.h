#pragma once

#include <QString>

#include <optional>

/// Putting finished media files in place without ever showing a partial file
/// or replacing one that is there. Every function may run on any thread.
namespace quillmar::MediaFiles {

/// Reserves a hidden, empty file of our own in `folder` (created exclusively,
/// mode 0600) to write a result into; none when the folder cannot be written.
std::optional<QString> reserve(const QString& folder, const QString& extension);

/// Moves the finished file `from` to "base.extension" in `folder`, or to
/// "base 2.extension", "base 3.extension" … when a name is taken, never
/// replacing a file (also one that appears meanwhile). Across file systems the
/// file is copied in full, flushed to disk and then given its name. Answers the
/// path it now has; none when it could not be moved (`from` is then untouched).
/// The placed file is the user's document: it gets `documentMode()`.
std::optional<QString> placeNoReplace(const QString& from, const QString& folder, const QString& base,
                                      const QString& extension);

/// The permission bits of a file the user makes (a capture, a recording, an export): 0666
/// under the user's umask, as any editor's output (0644 under the usual umask of 022).
unsigned documentMode();

/// The name a result takes at the `n`th try: "base.extension" first, then
/// "base 2.extension", "base 3.extension" … (no dot for an empty extension).
QString numberedName(const QString& base, int n, const QString& extension);

/// The first of the numbered names in `folder` that nothing (not even a
/// dangling link) has now; nothing is reserved.
QString freePath(const QString& folder, const QString& base, const QString& extension);

/// Moves `from` to `to`, or to the next free numbered name beside it.
std::optional<QString> moveIntoPlace(const QString& from, const QString& to);

/// The bytes free for an ordinary user on the volume that holds `folder` (or its
/// nearest existing parent); none when it cannot be read.
std::optional<qint64> freeSpace(const QString& folder);

/// The private staging folder of media work (mode 0700, under the user's
/// caches, not the shared temporary folder), created when missing.
QString stagingFolder();

}  // namespace quillmar::MediaFiles
