#pragma once

#include <QString>
#include <QStringList>

namespace quillmar {

/// Text measures the command bar shares between its results and what it delivers,
/// counted in characters as a person sees them (grapheme clusters).
namespace CommandBarText {

int graphemeCount(const QString& text);
/// The first `count` characters of `text`; all of it when shorter.
QString firstCharacters(const QString& text, int count);
/// The non-empty lines of `text`, split at every kind of line break.
QStringList lines(const QString& text);

}  // namespace CommandBarText

}  // namespace quillmar
