#include "Features/Scratchpad/Markdown.h"
#include "Features/Scratchpad/TextSlices.h"

#include <QUrl>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace quillmar::Markdown {

namespace {

// Inline: every line's ends are read with it.
inline bool blank(QChar c) {
    if (c.unicode() < 0x80) return c == u' ' || c == u'\t';
    return c.category() == QChar::Separator_Space;
}

}  // namespace

bool isBlank(QChar c) { return blank(c); }

namespace {

QStringView trimmedBlanks(QStringView s) {
    qsizetype start = 0, end = s.size();
    while (start < end && blank(s[start])) ++start;
    while (end > start && blank(s[end - 1])) --end;
    return s.mid(start, end - start);
}

}  // namespace

QString trimBlanks(const QString& s) {
    const QStringView trimmed = trimmedBlanks(s);
    return trimmed.size() == s.size() ? s : trimmed.toString();
}

namespace {

bool isRule(QStringView trimmed) {
    // Three or more of one of "-", "*", "_", spaces between them ignored.
    qsizetype count = 0;
    QChar first;
    for (QChar c : trimmed) {
        if (c == u' ') continue;
        if (count == 0) {
            if (c != u'-' && c != u'*' && c != u'_') return false;
            first = c;
        } else if (c != first) {
            return false;
        }
        ++count;
    }
    return count >= 3;
}

bool isTableSeparator(QStringView trimmed) {
    bool dash = false;
    for (QChar c : trimmed) {
        if (c == u'-')
            dash = true;
        else if (c != u'|' && c != u':' && c != u' ')
            return false;
    }
    return dash;
}

QStringList tableCells(QStringView row, TextSlices& slices) {
    QStringView s = trimmedBlanks(row);
    if (s.startsWith(u'|')) s = s.mid(1);
    if (s.endsWith(u'|')) s.chop(1);
    QStringList cells;
    cells.reserve(s.count(u'|') + 1);
    for (qsizetype from = 0;;) {
        const qsizetype bar = s.indexOf(u'|', from);
        cells.append(slices.take(trimmedBlanks(s.mid(from, bar < 0 ? -1 : bar - from))));
        if (bar < 0) break;
        from = bar + 1;
    }
    return cells;
}

/// The first line feed at or after `i`, or `n`. Eight characters at a time, inline: lines are
/// short, and a call to a library search for each one cost more than it saved.
inline qsizetype nextLineFeed(const QChar* chars, qsizetype i, qsizetype n) {
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi16(u'\n');
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, feed));
        if (mask != 0) return i + qsizetype(__builtin_ctz(unsigned(mask)) / 2);
        i += 8;
    }
#endif
    while (i < n && chars[i] != u'\n') ++i;
    return i;
}

/// The level and the text of a heading, the text still a view into `line`.
std::optional<std::pair<int, QStringView>> headingIn(QStringView line) {
    int level = 0;
    while (level < line.size() && line[level] == u'#') ++level;
    if (level < 1 || level > 6) return std::nullopt;
    const QStringView rest = line.mid(level);
    if (!rest.isEmpty() && rest[0] != u' ') return std::nullopt;
    QStringView text = trimmedBlanks(rest);
    while (text.endsWith(u'#')) text.chop(1);
    return std::make_pair(level, trimmedBlanks(text));
}

/// A list item whose text is left empty: `rest` is set to the view of it in `line`.
std::optional<ListItem> listItemIn(QStringView line, int lineIndex, QStringView& rest) {
    qsizetype i = 0;
    int indent = 0;
    for (; i < line.size(); ++i) {
        if (line[i] == u' ')
            indent += 1;
        else if (line[i] == u'\t')
            indent += 4;
        else
            break;
    }
    if (i >= line.size()) return std::nullopt;
    ListItem item;
    const QChar c = line[i];
    if (c == u'-' || c == u'*' || c == u'+') {
        ++i;
    } else {
        qsizetype d = i;
        while (d < line.size() && line[d] >= u'0' && line[d] <= u'9') ++d;
        const qsizetype digits = d - i;
        if (digits < 1 || digits > 9 || d >= line.size() || (line[d] != u'.' && line[d] != u')'))
            return std::nullopt;
        int ordinal = 0;  // nine digits at most: no overflow
        for (qsizetype k = i; k < d; ++k) ordinal = ordinal * 10 + (line[k].unicode() - u'0');
        item.ordinal = ordinal;
        i = d + 1;
    }
    if (i < line.size() && line[i] != u' ' && line[i] != u'\t') return std::nullopt;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    rest = line.mid(i);
    static const std::pair<QStringView, bool> kBoxes[] = {
        {u"[ ]", false}, {u"[]", false}, {u"[x]", true}, {u"[X]", true}};
    for (const auto& [box, done] : kBoxes) {
        if (!rest.startsWith(u'[')) break;
        if (!rest.startsWith(box)) continue;
        if (rest.size() > box.size() && rest[box.size()] != u' ') continue;
        qsizetype j = box.size();
        while (j < rest.size() && rest[j] == u' ') ++j;
        item.task = done;
        rest = rest.mid(j);
        break;
    }
    item.depth = std::min(indent / 2, 6);
    item.line = lineIndex;
    return item;
}

}  // namespace

std::optional<std::pair<int, QString>> heading(const QString& line) {
    const auto h = headingIn(line);
    if (!h) return std::nullopt;
    return std::make_pair(h->first, h->second.toString());
}

std::optional<ListItem> listItem(const QString& line, int lineIndex) {
    QStringView rest;
    auto item = listItemIn(line, lineIndex, rest);
    if (item) item->text = rest.toString();
    return item;
}

QList<Block> blocks(const QString& text) {
    // Lines are read as views into `text`, one after the other: only what a block keeps is copied.
    qsizetype next = 0;
    auto takeLine = [&](QStringView& line) {
        if (next > text.size()) return false;
        const qsizetype feed = nextLineFeed(text.constData(), next, text.size());
        line = QStringView(text).mid(next, feed - next);
        next = feed + 1;
        return true;
    };
    QList<Block> out;
    // Blocks are about one to each line or two of a note; the room left over is given back below.
    out.reserve(text.size() / 24 + 8);
    // The texts of the blocks, together never longer than the note (each line's feed or markers
    // leave room for a terminator), share one buffer.
    TextSlices slices(text.size() + 1);
    // Paragraph and quote lines stay views until their block ends; its text is then built once.
    std::vector<QStringView> paragraph, quote, code;
    QList<QStringList> table;
    int paragraphLine = 0, quoteLine = 0, tableLine = 0;
    auto flushParagraph = [&] {
        if (paragraph.empty()) return;
        out.append(Block::paragraph(slices.joined(paragraph), paragraphLine));
        paragraph.clear();
    };
    auto flushQuote = [&] {
        if (quote.empty()) return;
        out.append(Block::quote(slices.joined(quote), quoteLine));
        quote.clear();
    };
    auto flushTable = [&] {
        if (table.isEmpty()) return;
        out.append(Block::table(std::move(table), tableLine));
        table = {};
    };
    auto flushAll = [&] {
        flushParagraph();
        flushQuote();
        flushTable();
    };
    QStringView line;
    for (int i = 0; takeLine(line); ++i) {
        const QStringView trimmed = trimmedBlanks(line);
        const QChar lead = trimmed.isEmpty() ? QChar() : trimmed.front();
        if ((lead == u'`' && trimmed.startsWith(u"```")) || (lead == u'~' && trimmed.startsWith(u"~~~"))) {
            flushAll();
            const QStringView fence = trimmed.left(3);
            QString language = slices.take(trimmedBlanks(trimmed.mid(3)));
            const int start = i;
            int j = i + 1;
            for (QStringView inner; takeLine(inner); ++j) {
                if (trimmedBlanks(inner).startsWith(fence)) break;
                code.push_back(inner);
            }
            out.append(Block::code(std::move(language), slices.joined(code), start));
            code.clear();
            i = j;  // the closing line, or past the end
            continue;
        }
        if (trimmed.isEmpty()) {
            flushAll();
            continue;
        }
        if (auto h = headingIn(trimmed)) {
            flushAll();
            out.append(Block::heading(h->first, slices.take(h->second), i));
            continue;
        }
        if (isRule(trimmed)) {
            flushAll();
            out.append(Block::rule(i));
            continue;
        }
        if (trimmed.startsWith(u'>')) {
            flushParagraph();
            flushTable();
            if (quote.empty()) quoteLine = i;
            QStringView content = trimmed.mid(1);
            if (content.startsWith(u' ')) content = content.mid(1);
            quote.push_back(content);
            continue;
        }
        QStringView rest;
        if (auto item = listItemIn(line, i, rest)) {
            flushAll();
            item->text = slices.take(rest);
            out.append(Block::listItem(std::move(*item)));
            continue;
        }
        if (trimmed.startsWith(u'|')) {
            flushParagraph();
            flushQuote();
            if (table.isEmpty()) tableLine = i;
            if (!isTableSeparator(trimmed)) table.append(tableCells(trimmed, slices));
            continue;
        }
        flushQuote();
        flushTable();
        if (paragraph.empty()) paragraphLine = i;
        paragraph.push_back(trimmed);
    }
    flushAll();
    if (out.capacity() > out.size() + out.size() / 2 + 64) out.squeeze();
    return out;
}

std::optional<TaskEdit> toggleTask(const QString& text, int line) {
    if (line < 0) return std::nullopt;
    qsizetype start = 0;
    for (int n = 0; n < line; ++n) {
        const qsizetype feed = text.indexOf(u'\n', start);
        if (feed < 0) return std::nullopt;
        start = feed + 1;
    }
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = text.size();
    const QString lineText = text.mid(start, end - start);
    const auto item = listItem(lineText, line);
    if (!item || !item->task) return std::nullopt;
    const qsizetype bracket = lineText.indexOf(u'[');
    if (bracket < 0) return std::nullopt;
    const int p = int(start + bracket + 1);
    if (p < text.size() && text[p] == u']') return TaskEdit{p, 0, QStringLiteral("x")};
    return TaskEdit{p, 1, *item->task ? QStringLiteral(" ") : QStringLiteral("x")};
}

TaskProgress taskProgress(const QString& text) {
    // Line by line in place: the status bar asks at every edit of a note however long.
    TaskProgress progress;
    const QStringView all(text);
    int i = 0;
    for (qsizetype start = 0; start <= all.size(); ++i) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0) end = all.size();
        const QStringView line = all.mid(start, end - start);
        start = end + 1;
        if (!line.contains(u'[')) continue;
        QStringView rest;
        const auto item = listItemIn(line, i, rest);
        if (!item || !item->task) continue;
        ++progress.total;
        if (*item->task) ++progress.done;
    }
    return progress;
}

QString plainText(const QString& text) {
    QString out;
    bool previousWasItem = false, first = true;
    for (const Block& block : blocks(text)) {
        QString piece;
        switch (block.kind) {
            case Block::Kind::heading:
            case Block::Kind::paragraph: piece = plainInline(block.text); break;
            case Block::Kind::item: {
                const ListItem& item = block.item;
                QString marker;
                if (item.task)
                    marker = *item.task ? QStringLiteral("☑") : QStringLiteral("☐");
                else if (item.ordinal)
                    marker = QString::number(*item.ordinal) + u'.';
                else
                    marker = QStringLiteral("•");
                piece = QString(item.depth * 2, u' ') + marker + u' ' + plainInline(item.text);
                break;
            }
            case Block::Kind::quote: {
                QStringList lines;
                for (const QString& line : block.text.split(u'\n'))
                    lines.append(QStringLiteral("  ") + plainInline(line));
                piece = lines.join(u'\n');
                break;
            }
            case Block::Kind::code: piece = block.text; break;
            case Block::Kind::rule: piece = QStringLiteral("———"); break;
            case Block::Kind::table: {
                QStringList rows;
                for (const QStringList& row : block.rows) {
                    QStringList cells;
                    for (const QString& cell : row) cells.append(plainInline(cell));
                    rows.append(cells.join(u'\t'));
                }
                piece = rows.join(u'\n');
                break;
            }
        }
        const bool isItem = block.kind == Block::Kind::item;
        if (!first) out += (isItem && previousWasItem) ? QStringLiteral("\n") : QStringLiteral("\n\n");
        out += piece;
        first = false;
        previousWasItem = isItem;
    }
    if (!out.isEmpty()) out += u'\n';
    return out;
}

bool opensWithoutAsking(const QString& url) {
    const QString scheme = QUrl(url).scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

}  // namespace quillmar::Markdown
