#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class QTextDocument;

namespace quillmar {

/// The scratchpad's own Markdown reader: a small line-based grammar (headings,
/// paragraphs, one-line list items with task boxes, quotes, fenced code, rules,
/// pipe tables) plus inline emphasis, code, strikethrough and links.
namespace Markdown {

struct ListItem {
    int depth = 0;               ///< 0 to 6, from the indentation
    std::optional<int> ordinal;  ///< the number of a numbered item
    std::optional<bool> task;    ///< none: no task box; false open, true done
    QString text;
    int line = 0;
    bool operator==(const ListItem&) const = default;
};

struct Block {
    enum class Kind { heading, paragraph, item, quote, code, rule, table };
    Kind kind = Kind::paragraph;
    int level = 0;            ///< heading
    QString text;             ///< heading, paragraph, quote, code
    QString language;         ///< code
    ListItem item;            ///< item
    QList<QStringList> rows;  ///< table
    int line = 0;
    bool operator==(const Block&) const = default;

    static Block heading(int level, QString text, int line) {
        return {Kind::heading, level, std::move(text), {}, {}, {}, line};
    }
    static Block paragraph(QString text, int line) {
        return {Kind::paragraph, 0, std::move(text), {}, {}, {}, line};
    }
    static Block quote(QString text, int line) { return {Kind::quote, 0, std::move(text), {}, {}, {}, line}; }
    static Block code(QString language, QString text, int line) {
        return {Kind::code, 0, std::move(text), std::move(language), {}, {}, line};
    }
    static Block rule(int line) { return {Kind::rule, 0, {}, {}, {}, {}, line}; }
    static Block table(QList<QStringList> rows, int line) {
        return {Kind::table, 0, {}, {}, {}, std::move(rows), line};
    }
    static Block listItem(ListItem item) {
        const int line = item.line;
        return {Kind::item, 0, {}, {}, std::move(item), {}, line};
    }
};

/// One run of inline text with its styling.
struct InlineRun {
    QString text;
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    bool strikethrough = false;
    QString link;  ///< empty: not a link
    bool operator==(const InlineRun&) const = default;
};
using InlineText = QList<InlineRun>;

/// The edit that flips a task box: a UTF-16 range of the whole text and its replacement.
struct TaskEdit {
    int location = 0;
    int length = 0;
    QString replacement;
    bool operator==(const TaskEdit&) const = default;
};

struct TaskProgress {
    int done = 0;
    int total = 0;
    bool operator==(const TaskProgress&) const = default;
};

/// Space, tab and the other Unicode space separators (no line breaks).
bool isBlank(QChar c);
QString trimBlanks(const QString& s);

QList<Block> blocks(const QString& text);
std::optional<ListItem> listItem(const QString& line, int lineIndex);
/// Reads an already trimmed line as a heading: level and text.
std::optional<std::pair<int, QString>> heading(const QString& line);
std::optional<TaskEdit> toggleTask(const QString& text, int line);
TaskProgress taskProgress(const QString& text);

/// Inline Markdown of one block's text, bare http(s) links included. Reading it is linear in
/// the text's length: a text so tangled with markup that it would take longer is styled up to
/// a point and plain after it, and `cut` says so (as does the log, once).
InlineText inlineText(const QString& text, bool* cut = nullptr);
/// Where bare http and https addresses stand in `text`, in order, as [start, end) ranges of
/// UTF-16 offsets: only addresses that are valid URLs. An address starts at a word boundary,
/// not right after "(", "<" or "]", and ends before white space, angle brackets and
/// parentheses, without the punctuation that closes a sentence; a text that is not
/// well-formed UTF-16 has none.
QList<std::pair<qsizetype, qsizetype>> bareLinks(QStringView text);
/// The visible text of `inlineText`, link targets spelled out after their text.
QString plainInline(const QString& text);
/// A whole note as plain text.
QString plainText(const QString& text);

/// The print layout of a note on a light page, into `document` (replacing its content).
void attributed(QTextDocument& document, const QString& text, double baseSize);

/// Whether a link taken from a note may open without asking (http, https, mailto).
bool opensWithoutAsking(const QString& url);

}  // namespace Markdown
}  // namespace quillmar

// Plain Qt values inside: lists of them grow by moving memory, not element by element.
Q_DECLARE_TYPEINFO(quillmar::Markdown::ListItem, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(quillmar::Markdown::Block, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(quillmar::Markdown::InlineRun, Q_RELOCATABLE_TYPE);
