#pragma once

#include <QString>

namespace quillmar::test {

/// Writes a real AppImage at `folder`/`file`: a small program (touch) carrying the
/// AppImage mark, with its file system appended, holding a desktop entry named `name`
/// (with `version` when given) and a green icon. Started, it touches its arguments.
/// `work` is a folder for the pieces. Empty when a tool failed.
QString makeAppImage(const QString& folder, const QString& file, const QString& name, const QString& version,
                     const QString& work);

/// Runs a tool to its end: its exit code, -1 when it could not start or did not end in a minute.
int runTool(const QString& program, const QStringList& arguments);

}  // namespace quillmar::test
