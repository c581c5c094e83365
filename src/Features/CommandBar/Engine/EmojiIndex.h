#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace quillmar {

struct CommandEmojiEntry {
    QString emoji;
    QString name;  ///< lower case, English
    QStringList keywords;
};

/// Every emoji of the Unicode blocks that hold emoji, a list of popular sequences
/// and one flag per two-letter region; built once, on first use, from the system's
/// Unicode data (ICU) and its CLDR annotations.
namespace CommandEmojiIndex {

const std::vector<CommandEmojiEntry>& all();
/// The popular emoji, best first (the empty bar's emoji scope starts with them).
const QStringList& popular();
/// Where the keyword annotations are read from; tests may point it elsewhere before first use.
void setAnnotationsPath(const QString& path);
/// The keywords of a CLDR annotations file, keyed by emoji without U+FE0F.
QHash<QString, QStringList> readAnnotations(const QString& path);

}  // namespace CommandEmojiIndex
}  // namespace quillmar
