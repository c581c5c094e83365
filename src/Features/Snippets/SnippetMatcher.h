#pragma once

#include "Features/Snippets/TextSnippet.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <functional>
#include <optional>

namespace quillmar {

/// Which snippet the recently typed characters call for, and whether a trigger is usable.
namespace SnippetMatcher {

enum class TriggerProblem { empty, whitespace, tooLong, duplicate };
constexpr int kMaxTriggerLength = 40;
QString message(TriggerProblem problem);

/// The snippet whose trigger the typed text ends with (longest first, then store order).
std::optional<TextSnippet> match(const QString& typed, const QList<TextSnippet>& snippets);
/// The first problem of a trigger; the snippet with `id` itself is not a duplicate.
std::optional<TriggerProblem> problem(const QString& trigger, const std::optional<QUuid>& id,
                                      const QList<TextSnippet>& snippets);
/// User-perceived characters.
int characterCount(const QString& text);
/// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(QChar c);

}  // namespace SnippetMatcher

/// Placeholders in snippet texts: dates, times, the clipboard and the caret.
namespace SnippetVariables {

struct Placeholder {
    QString token;
    QString title;
};
const QList<Placeholder>& placeholders();

struct Expansion {
    QString text;
    std::optional<int> charactersAfterCursor;
    bool operator==(const Expansion&) const = default;
};

Expansion expand(const QString& text, const QDateTime& now, const QLocale& locale, const QTimeZone& timeZone,
                 const std::function<std::optional<QString>()>& clipboard);

}  // namespace SnippetVariables
}  // namespace quillmar
