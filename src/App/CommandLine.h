#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmar {

/// The options the application answers on the command line before it starts anything:
/// asked for help or its version, or given an option it does not know, it prints that and
/// ends, having created no folder, no settings and no window.
namespace CommandLine {

/// What `--help` prints.
QString usage();

/// An answer that ends the process before it starts.
struct Answer {
    QString text;    ///< what to print: on standard output for status 0, else on standard error
    int status = 0;  ///< the exit status: 0 for help and the version, 2 for a mistaken command line
    bool operator==(const Answer&) const = default;
};

/// The status of a command line that names an option no one knows, or an argument nothing
/// takes (the usual one for a usage error).
inline constexpr int kUsageError = 2;

/// The answer to `arguments` (without the program's name; `version` is this build's): help,
/// the version, or the first argument that neither the application nor the toolkit takes;
/// nullopt when the application should start. Arguments are read in order and the first that
/// decides counts; the toolkit's own options (-platform and the like, with their values) pass.
std::optional<Answer> answer(const QStringList& arguments, const QString& version);

}  // namespace CommandLine
}  // namespace quillmar
