#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmar {

/// A successful match: the score (not capped at 1) and the character offsets of the
/// text that matched the query characters, strictly increasing.
struct CommandMatch {
    double score = 0;
    std::vector<int> positions;
};

/// Fuzzy matching of typed abbreviations against titles. Characters are grapheme
/// clusters, folded for case and diacritics. Pure and reentrant.
namespace CommandMatcher {

/// A folded character, compared as a whole (single code points by value, longer
/// clusters by their canonical form).
using FoldedChar = std::uint64_t;
/// A prepared query: at most 32 folded characters, no whitespace.
using Prepared = std::vector<FoldedChar>;

inline constexpr int kQueryLimit = 32;
inline constexpr int kTextLimit = 160;

Prepared prepare(const QString& query);
/// Folds one character (a grapheme cluster) and returns it as text.
QString fold(const QString& character);
std::optional<CommandMatch> match(const Prepared& prepared, const QString& text);
/// The score of `match` alone, without building the matched offsets: for the many texts
/// ranked of which few are shown.
std::optional<double> score(const Prepared& prepared, const QString& text);
/// Whether every code unit is ASCII and none a carriage return: such a text is matched by
/// its code units alone, as `scoreAscii` does.
bool isPlainAscii(QStringView text);
/// What `score` gives for a text that `isPlainAscii` accepts, from its first code units (at
/// most kTextLimit of them, the rest is never read) copied as bytes.
std::optional<double> scoreAscii(const Prepared& prepared, const std::uint8_t* units, int size);
/// A whole text folded for case and diacritics (spaces kept), for substring tests.
QString foldedText(const QString& text);
/// Removes invisible format characters from titles of other programs.
QString clean(const QString& text);

}  // namespace CommandMatcher
}  // namespace quillmar
