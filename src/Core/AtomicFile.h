#pragma once

#include <QByteArray>
#include <QString>

namespace quillmar::AtomicFile {

/// Writes `data` to `path` through a temporary file in the same folder and a
/// rename, so readers see the old or the new content and never a mix. The file
/// gets mode 0600; missing folders are created with mode 0700. Returns false
/// (and logs why) when anything fails; the previous file is then untouched.
/// `error`, when given, receives the reason in a few words.
bool write(const QString& path, const QByteArray& data, QString* error = nullptr);

/// Creates `dir` and its missing parents with mode 0700. True when it exists afterwards.
bool makePrivateDirectory(const QString& dir);

}  // namespace quillmar::AtomicFile
