// The inline reader: emphasis, code, links and bare addresses within one block's text.
#include "Features/Scratchpad/Markdown.h"
#include "Features/Scratchpad/TextSlices.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace quillmar::Markdown {

// ---- Inline text -------------------------------------------------------------

namespace {

struct Style {
    bool emphasis = false, strong = false, code = false, strikethrough = false;
    QString link;
    bool sameAs(const Style& o) const {
        return emphasis == o.emphasis && strong == o.strong && code == o.code &&
               strikethrough == o.strikethrough && link == o.link;
    }
};

/// The inline reader's result while it reads: views into the text being read, each with a style.
/// Neighbours styled alike become one run, and each run's string is built once, at its final size.
class InlinePieces {
public:
    void reset() {
        pieces_.clear();
        styles_.clear();
    }
    int addStyle(Style style) {
        styles_.push_back(std::move(style));
        return int(styles_.size()) - 1;
    }
    const Style& style(int id) const { return styles_[size_t(id)]; }
    /// `owner` is the string `text` points into: a run that is all of it shares it instead of a copy.
    void append(QStringView text, int style, const QString* owner) {
        if (text.isEmpty()) return;
        if (!pieces_.empty()) {
            Piece& last = pieces_.back();
            if (last.style == style && last.owner == owner &&
                last.text.data() + last.text.size() == text.data()) {
                last.text = QStringView(last.text.data(), last.text.size() + text.size());
                return;
            }
        }
        pieces_.push_back(Piece{text, style, owner});
    }
    /// Whether the pieces `[first, end)`, one after the other, read `text` (of their total size).
    bool spells(size_t first, size_t end, const QString& text) const {
        qsizetype at = 0;
        for (size_t p = first; p < end; ++p) {
            if (pieces_[p].text != QStringView(text).mid(at, pieces_[p].text.size())) return false;
            at += pieces_[p].text.size();
        }
        return true;
    }
    /// Whether the pieces, one after the other, read "http" (the only way a bare link starts).
    bool mentionsHttp() const;
    /// Lays the bare links found in the pieces' text over them, where no link of their own covers them.
    void markBareLinks();
    InlineText runs() const {
        InlineText out;
        const size_t count = pieces_.size();
        auto joins = [&](size_t p) {
            return pieces_[p].style == pieces_[p - 1].style ||
                   style(pieces_[p].style).sameAs(style(pieces_[p - 1].style));
        };
        qsizetype groups = 0, chars = 0;
        for (size_t p = 0; p < count; ++p) {
            if (p == 0 || !joins(p)) ++groups;
            chars += pieces_[p].text.size();
        }
        out.reserve(groups);
        // A run that is all of the text shares it; the others share one buffer.
        TextSlices slices(groups == 1 ? 0 : chars + groups);
        for (size_t first = 0; first < count;) {
            size_t end = first + 1;
            qsizetype total = pieces_[first].text.size();
            for (; end < count && joins(end); ++end) total += pieces_[end].text.size();
            const Piece& piece = pieces_[first];
            const bool whole = end == first + 1 && piece.isWholeOwner();
            const Style& s = style(piece.style);
            // A run that reads as its own link target (a bare link) shares the target's string.
            const bool asLink =
                !whole && total == s.link.size() && !s.link.isEmpty() && spells(first, end, s.link);
            QString text = whole ? *piece.owner
                           : asLink
                               ? s.link
                               : slices.make(total, [&](QChar* at) {
                                     for (size_t p = first; p < end; ++p)
                                         at = std::copy_n(pieces_[p].text.data(), pieces_[p].text.size(), at);
                                 });
            out.append(InlineRun{std::move(text), s.emphasis, s.strong, s.code, s.strikethrough, s.link});
            first = end;
        }
        return out;
    }

private:
    struct Piece {
        QStringView text;
        int style;
        const QString* owner;
        bool isWholeOwner() const {
            return owner && text.data() == owner->constData() && text.size() == owner->size();
        }
    };
    std::vector<Piece> pieces_;
    std::vector<Style> styles_;
    std::vector<Piece> cut_;
    std::vector<qsizetype> starts_;
    QString plain_;
};

bool isAsciiPunctuation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
}

qsizetype runLength(QStringView s, qsizetype i, QChar c) {
    qsizetype j = i;
    while (j < s.size() && s[j] == c) ++j;
    return j - i;
}

/// How much looking ahead one block's inline reading may do. A bracket, angle bracket or
/// backtick run that finds no close looks to the end of the text, so a line made of them alone
/// ("[[[[…", "<<<<…") would cost the square of its length; past the budget the rest of the
/// text is plain. (Emphasis openers remember where no closer is: see `CloserMemo`.)
struct InlineBudget {
    qsizetype left = 0;
    int depth = 0;
    bool cut = false;
    bool spent() const { return left <= 0; }
    void charge(qsizetype from, qsizetype to) { left -= std::max<qsizetype>(1, to - from); }
};
constexpr int kMaxInlineDepth = 32;

/// The end of the code span opened by the backtick run at `i`, or -1.
qsizetype codeSpanEnd(QStringView s, qsizetype i, qsizetype n, InlineBudget& budget) {
    qsizetype j = i + n;
    while (j < s.size()) {
        if (s[j] == u'`') {
            const qsizetype m = runLength(s, j, u'`');
            if (m == n) {
                budget.charge(i, j);
                return j;
            }
            j += m;
        } else {
            ++j;
        }
    }
    budget.charge(i, j);
    return -1;
}

/// What the searches for closers in one span of text learned: the places where a search passed
/// on its way to finding none. A search goes on from a place the same way whichever opener it
/// started from, so one that comes to such a place finds none either and stops there: the
/// searches of all the span's openers together read it about once per kind of closer.
class CloserMemo {
public:
    /// `marks` is storage lent for the span's reading, kept from span to span.
    CloserMemo(qsizetype size, std::vector<uint8_t>& marks) : m_size(size), m_marks(marks) {}
    qsizetype size() const { return m_size; }
    static int kind(QChar d, qsizetype need) {
        const int base = d == u'*' ? 0 : d == u'_' ? 2 : 4;
        return base + (need == 2 && d != u'~' ? 1 : 0);
    }
    bool passedInVain(qsizetype at, int kind) const { return m_made && (m_marks[size_t(at)] >> kind & 1); }
    /// A place the search under way passed; it counts once the search has found nothing.
    void pass(qsizetype at) {
        if (!m_made) {
            m_marks.assign(size_t(m_size), 0);
            m_made = true;
        }
        m_marks[size_t(at)] |= kPassing;
    }
    /// The search under way, over `[from, to)`, ended: in vain (its places now count) or not.
    void end(qsizetype from, qsizetype to, int kind, bool inVain) {
        if (!m_made) return;
        for (qsizetype at = from; at < to; ++at) {
            uint8_t& mark = m_marks[size_t(at)];
            if (inVain && (mark & kPassing)) mark |= uint8_t(1 << kind);
            mark &= uint8_t(~kPassing);
        }
    }

private:
    static constexpr uint8_t kPassing = 0x80;
    qsizetype m_size;
    std::vector<uint8_t>& m_marks;
    bool m_made = false;  // the marks are made at the first place passed
};

/// Where the closing delimiter of `need` characters `d` starts, searching from `from`; -1 if none.
qsizetype findCloser(QStringView s, qsizetype from, QChar d, qsizetype need, InlineBudget& budget,
                     CloserMemo& memo) {
    const int kind = CloserMemo::kind(d, need);
    qsizetype j = from;
    bool inVain = false;
    struct Charge {
        InlineBudget& budget;
        CloserMemo& memo;
        qsizetype from;
        const qsizetype& to;
        int kind;
        const bool& inVain;
        ~Charge() {
            budget.charge(from, to);
            memo.end(from, std::min(to + 1, memo.size()), kind, inVain);
        }
    } charge{budget, memo, from, j, kind, inVain};
    while (j < s.size()) {
        if (memo.passedInVain(j, kind)) break;
        // The start is judged apart (no closer there), so only later places count.
        if (j > from) memo.pass(j);
        const QChar c = s[j];
        if (c == u'\\') {
            j += 2;
            continue;
        }
        if (c == u'`') {
            if (budget.spent()) return -1;
            const qsizetype n = runLength(s, j, u'`');
            const qsizetype end = codeSpanEnd(s, j, n, budget);
            j = end < 0 ? j + n : end + n;
            continue;
        }
        if (c != d) {
            ++j;
            continue;
        }
        const qsizetype n = runLength(s, j, d);
        const qsizetype after = j + n;
        const bool precededByBlank = j == 0 || s[j - 1].isSpace();
        const bool intraword = d == u'_' && after < s.size() && s[after].isLetterOrNumber();
        if (n >= need && !precededByBlank && !intraword && j > from) return after - need;
        j = after;
    }
    inVain = true;
    return -1;
}

bool validScheme(QStringView s) {
    if (s.size() < 2 || s.size() > 32 || !s[0].isLetter() || s[0].unicode() > 127) return false;
    for (QChar c : s)
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-')))
            return false;
    return true;
}

// The characters that may open markup: \\ ` < [ * _ ~, one bit each.
constexpr std::uint64_t kOpensLow = std::uint64_t(1) << '<';
constexpr std::uint64_t kOpensHigh = std::uint64_t(1) << ('\\' - 64) | std::uint64_t(1) << ('`' - 64) |
                                     std::uint64_t(1) << ('[' - 64) | std::uint64_t(1) << ('_' - 64) |
                                     std::uint64_t(1) << ('~' - 64);
constexpr std::uint64_t kOpensStar = std::uint64_t(1) << '*';

bool opensMarkup(QChar c) {
    const char16_t u = c.unicode();
    if (u < 64) return ((kOpensLow | kOpensStar) >> u) & 1;
    return u < 128 && ((kOpensHigh >> (u - 64)) & 1);
}

void parseInline(QStringView s, int style, InlinePieces& out, const QString* owner, InlineBudget& budget) {
    auto withStyle = [&](auto change) {
        Style inner = out.style(style);
        change(inner);
        return out.addStyle(std::move(inner));
    };
    // Reads the span inside markup one level deeper, unless the levels or the budget are used up.
    auto nested = [&](QStringView inner, int innerStyle) {
        if (budget.depth >= kMaxInlineDepth) {
            budget.cut = true;
            out.append(inner, innerStyle, owner);
            return;
        }
        ++budget.depth;
        parseInline(inner, innerStyle, out, owner, budget);
        --budget.depth;
    };
    // The memo's storage is lent by depth, so reading a note allocates none for it after its
    // first paragraphs; a span of rare size has storage of its own.
    thread_local std::array<std::vector<uint8_t>, kMaxInlineDepth + 1> lent;
    std::vector<uint8_t> own;
    const bool pooled = s.size() <= 65536 && budget.depth <= kMaxInlineDepth;
    CloserMemo closers(s.size(), pooled ? lent[size_t(budget.depth)] : own);
    qsizetype i = 0;
    while (i < s.size()) {
        if (budget.spent()) {
            budget.cut = true;
            out.append(s.mid(i), style, owner);
            return;
        }
        const QChar c = s[i];
        if (c == u'\\' && i + 1 < s.size() && isAsciiPunctuation(s[i + 1])) {
            out.append(s.mid(i + 1, 1), style, owner);
            i += 2;
            continue;
        }
        if (c == u'`') {
            const qsizetype n = runLength(s, i, u'`');
            const qsizetype end = codeSpanEnd(s, i, n, budget);
            if (end < 0) {
                out.append(s.mid(i, n), style, owner);
                i += n;
                continue;
            }
            QStringView code = s.mid(i + n, end - i - n);
            if (code.size() >= 2 && code.startsWith(u' ') && code.endsWith(u' ') && !code.trimmed().isEmpty())
                code = code.mid(1, code.size() - 2);
            out.append(code, withStyle([](Style& inner) { inner.code = true; }), owner);
            i = end + n;
            continue;
        }
        if (c == u'<') {
            const qsizetype close = s.indexOf(u'>', i + 1);
            budget.charge(i, close < 0 ? s.size() : close);
            if (close > i + 1) {
                const QStringView body = s.mid(i + 1, close - i - 1);
                const qsizetype colon = body.indexOf(u':');
                bool plain = true;
                for (QChar b : body)
                    if (b.isSpace() || b == u'<') plain = false;
                if (plain && colon > 0 && validScheme(body.left(colon))) {
                    out.append(body, withStyle([&](Style& inner) { inner.link = body.toString(); }), owner);
                    i = close + 1;
                    continue;
                }
                const qsizetype at = body.indexOf(u'@');
                if (plain && at > 0 && at < body.size() - 1 && body.indexOf(u'.', at) > at) {
                    out.append(body, withStyle([&](Style& inner) {
                                   inner.link = QStringLiteral("mailto:").append(body);
                               }),
                               owner);
                    i = close + 1;
                    continue;
                }
            }
        }
        if (c == u'[') {
            // [label](target): the label's brackets balance; the target's parentheses too.
            int depth = 0;
            qsizetype j = i;
            for (; j < s.size(); ++j) {
                if (s[j] == u'\\') {
                    ++j;
                    continue;
                }
                if (s[j] == u'[') ++depth;
                if (s[j] == u']' && --depth == 0) break;
            }
            budget.charge(i, j);
            if (j < s.size() && j + 1 < s.size() && s[j + 1] == u'(') {
                int parens = 0;
                qsizetype k = j + 1;
                for (; k < s.size(); ++k) {
                    if (s[k] == u'(') ++parens;
                    if (s[k] == u')' && --parens == 0) break;
                }
                budget.charge(j, k);
                if (k < s.size()) {
                    QStringView target = s.mid(j + 2, k - j - 2).trimmed();
                    // An optional title after the target is dropped.
                    if (const qsizetype space = target.indexOf(u' '); space > 0) target = target.left(space);
                    if (target.startsWith(u'<') && target.endsWith(u'>'))
                        target = target.mid(1, target.size() - 2);
                    if (!target.isEmpty() && !target.contains(u' ')) {
                        const int inner = withStyle([&](Style& linked) { linked.link = target.toString(); });
                        nested(s.mid(i + 1, j - i - 1), inner);
                        i = k + 1;
                        continue;
                    }
                }
            }
        }
        if (c == u'*' || c == u'_' || c == u'~') {
            const qsizetype n = runLength(s, i, c);
            const bool precededByWord = i > 0 && s[i - 1].isLetterOrNumber();
            const bool followedByBlank = i + n >= s.size() || s[i + n].isSpace();
            const qsizetype need = c == u'~' ? 2 : (n >= 2 ? 2 : 1);
            if (n >= need && !followedByBlank && !(c == u'_' && precededByWord) && !(c == u'~' && n != 2)) {
                const qsizetype open = i + need;
                const qsizetype closer = findCloser(s, open, c, need, budget, closers);
                if (closer > open) {
                    const int inner = withStyle([&](Style& styled) {
                        if (c == u'~')
                            styled.strikethrough = true;
                        else if (need == 2)
                            styled.strong = true;
                        else
                            styled.emphasis = true;
                    });
                    nested(s.mid(open, closer - open), inner);
                    i = closer + need;
                    continue;
                }
            }
            out.append(s.mid(i, n), style, owner);
            i += n;
            continue;
        }
        // Ordinary characters up to the next one that may open markup go in as one piece.
        qsizetype j = i + 1;
        while (j < s.size() && !opensMarkup(s[j])) ++j;
        out.append(s.mid(i, j - i), style, owner);
        i = j;
    }
}

bool InlinePieces::mentionsHttp() const {
    static constexpr char16_t kHttp[] = u"http";
    int matched = 0;
    for (const Piece& piece : pieces_) {
        const QStringView text = piece.text;
        for (qsizetype k = 0; k < text.size(); ++k) {
            // Outside a match, the next "h" is found by the library's fast search.
            if (matched == 0 && (k = text.indexOf(u'h', k)) < 0) break;
            const QChar c = text[k];
            if (c == kHttp[matched])
                ++matched;
            else
                matched = c == u'h' ? 1 : 0;
            if (matched == 4) return true;
        }
    }
    return false;
}

void InlinePieces::markBareLinks() {
    if (pieces_.empty()) return;
    // The visible text, and where each piece starts in it, so a match can be laid over the pieces.
    starts_.clear();
    qsizetype total = 0;
    for (const Piece& piece : pieces_) {
        starts_.push_back(total);
        total += piece.text.size();
    }
    starts_.push_back(total);
    const bool whole = pieces_.size() == 1 && pieces_.front().isWholeOwner();
    if (!whole) {
        plain_.resize(total);  // kept from block to block: its room is reused
        QChar* at = plain_.data();
        for (const Piece& piece : pieces_) at = std::copy_n(piece.text.data(), piece.text.size(), at);
    }
    const QStringView plain = whole ? QStringView(*pieces_.front().owner) : QStringView(plain_);
    auto pieceAt = [&](qsizetype pos) {
        return size_t(std::upper_bound(starts_.cbegin(), starts_.cend(), pos) - starts_.cbegin()) - 1;
    };
    // Matches come in order and never overlap, so each is judged against the pieces' own links.
    struct Span {
        qsizetype start, end;
        QString link;
    };
    QVarLengthArray<Span, 4> spans;
    for (const auto& [a, b] : bareLinks(plain)) {
        const size_t first = pieceAt(a), last = pieceAt(b - 1);
        const QString& link = style(pieces_[first].style).link;
        bool oneLink = !link.isEmpty();
        for (size_t p = first + 1; p <= last && oneLink; ++p) oneLink = style(pieces_[p].style).link == link;
        if (oneLink) continue;
        spans.append(Span{a, b, plain.mid(a, b - a).toString()});
    }
    if (spans.isEmpty()) return;
    // Cut every piece at the span edges; the runs join again what ends up styled alike.
    cut_.clear();
    qsizetype span = 0;
    for (size_t p = 0; p < pieces_.size(); ++p) {
        const Piece& piece = pieces_[p];
        qsizetype pos = starts_[p];
        const qsizetype end = starts_[p + 1];
        while (pos < end) {
            while (span < spans.size() && spans[span].end <= pos) ++span;
            const bool inside = span < spans.size() && spans[span].start <= pos;
            const qsizetype next = inside ? std::min(end, spans[span].end)
                                          : (span < spans.size() ? std::min(end, spans[span].start) : end);
            int styleId = piece.style;
            if (inside) {
                Style linked = style(piece.style);
                linked.link = spans[span].link;
                styleId = addStyle(std::move(linked));
            }
            cut_.push_back(Piece{piece.text.mid(pos - starts_[p], next - pos), styleId, piece.owner});
            pos = next;
        }
    }
    pieces_.swap(cut_);
}

}  // namespace

InlineText inlineText(const QString& text, bool* cut) {
    if (cut) *cut = false;
    if (text.isEmpty()) return {};
    // Reused from block to block: reading a note then allocates little besides its results.
    static thread_local InlinePieces pieces;
    pieces.reset();
    // Far more than any written text needs, and linear in its length.
    InlineBudget budget{16 * text.size() + 4'000'000};
    parseInline(text, pieces.addStyle(Style{}), pieces, &text, budget);
    if (budget.cut) {
        if (cut) *cut = true;
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            qWarning(
                "quillmar: a note holds a paragraph of %lld characters too tangled to style in full; "
                "the rest of it shows as plain text",
                static_cast<long long>(text.size()));
    }
    // The pieces hold characters of `text` in their order: without an "h" there, no bare link.
    if (text.contains(u'h') && pieces.mentionsHttp()) pieces.markBareLinks();
    return pieces.runs();
}

QString plainInline(const QString& text) {
    QString out;
    for (const InlineRun& run : inlineText(text)) {
        out += run.text;
        if (!run.link.isEmpty() && run.link != run.text && !run.link.startsWith(u"mailto:"))
            out += QStringLiteral(" (") + run.link + u')';
    }
    return out;
}

}  // namespace quillmar::Markdown
