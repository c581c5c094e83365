#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace quillmar::AtomicFile {

/// Writes `data` to `path` durably: into a new file in the same folder, every
/// byte written and checked, the file and then its folder synced to the disk,
/// and only then renamed over the old file. Readers see the old or the new
/// content, never a mix, and a full disk, a missing permission or a crash at
/// any moment leaves the old file byte for byte. A symbolic link at `path` is
/// followed, so the file it names is replaced and the link stays.
///
/// The file gets mode 0600; missing folders are created with mode 0700.
/// Returns false (and logs why) when anything fails; `error`, when given,
/// receives the reason in a few words a user understands ("the disk is full").
bool write(const QString& path, const QByteArray& data, QString* error = nullptr);

/// As `write`, and the new file is read back and compared with `data` before
/// it replaces the old one, for stores that must never swap in a file that
/// does not read back whole.
bool writeVerified(const QString& path, const QByteArray& data, QString* error = nullptr);

/// Creates `dir` and its missing parents with mode 0700. True when it exists afterwards.
bool makePrivateDirectory(const QString& dir);

/// An operating-system error (`errno`) in a few words for the user.
QString reason(int error);

/// The test seam of the file layer: while set, every write of file content
/// under a path asks `errorFor(path)` first and fails with the error it gives
/// (0 lets the write through). Tests use it to run a store's own save through
/// a full disk (ENOSPC) where they cannot mount a small filesystem.
void setWriteFaultsForTesting(std::function<int(const QString& path)> errorFor);

}  // namespace quillmar::AtomicFile
