#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmar {

/// The options the application answers on the command line before it starts anything:
/// asked for help or its version, it prints them and ends, having created no folder, no
/// settings and no window.
namespace CommandLine {

/// What `--help` prints.
QString usage();
/// The text to print and end with (status 0) when `arguments` (without the program's
/// name) ask for help or for the version (`version` is this build's); nullopt when the
/// application should start. The first of them that asks counts.
std::optional<QString> answer(const QStringList& arguments, const QString& version);

}  // namespace CommandLine
}  // namespace quillmar
