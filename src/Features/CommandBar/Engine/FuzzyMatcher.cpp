#include "Features/CommandBar/Engine/FuzzyMatcher.h"

#include <unicode/uchar.h>
#include <QHash>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace quillmar::CommandMatcher {

namespace {

constexpr double kWordStart = 14, kCamel = 11, kDigit = 5.5, kMatch = 16, kConsecutive = 10, kFirst = 8;
constexpr double kGapOpen = 3, kGapExtend = 0.6, kExact = 40, kPrefix = 18, kAcronym = 12, kLength = 0.12;
constexpr double kUnset = -1000000000.0, kReachable = -500000000.0;

// One character of a text: its folded key, and what the bonuses read of the original.
struct Char {
    FoldedChar key;
    char32_t first;  // first code point of the unfolded character
    bool single;     // the unfolded character is one code point
};

bool isSeparator(char32_t c) {
    switch (c) {
        case ' ':
        case '-':
        case '_':
        case '.':
        case '/':
        case '\\':
        case ':':
        case '(':
        case ')':
        case '[':
        case ']':
        case ',':
        case '+':
        case '&':
        case '|':
        case 0x203A:
        case '>':
        case '@':
        case '#': return true;
        default: return false;
    }
}

bool isWhite(char32_t c) {
    return c < 0x80 ? (c == ' ' || (c >= 9 && c <= 13)) : u_isUWhiteSpace(UChar32(c));
}
bool isLetter(char32_t c) {
    return c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : u_isUAlphabetic(UChar32(c));
}
bool isNumber(char32_t c) {
    return c < 0x80 ? (c >= '0' && c <= '9')
                    : u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isLower(const Char& ch) {
    if (ch.first < 0x80) return ch.first >= 'a' && ch.first <= 'z';
    if (u_hasBinaryProperty(UChar32(ch.first), UCHAR_LOWERCASE)) return true;
    return !ch.single && u_hasBinaryProperty(UChar32(ch.first), UCHAR_CASED) &&
           u_tolower(UChar32(ch.first)) == UChar32(ch.first);
}
bool isUpper(const Char& ch) {
    if (ch.first < 0x80) return ch.first >= 'A' && ch.first <= 'Z';
    if (u_hasBinaryProperty(UChar32(ch.first), UCHAR_UPPERCASE)) return true;
    return !ch.single && u_hasBinaryProperty(UChar32(ch.first), UCHAR_CASED) &&
           u_toupper(UChar32(ch.first)) == UChar32(ch.first);
}

// Keys of single code points are the code point; longer clusters get a hash with the top bit set.
FoldedChar keyOf(const QString& canonical) {
    const QList<uint> points = canonical.toUcs4();
    if (points.size() == 1) return points.front();
    return (FoldedChar(1) << 63) | FoldedChar(qHash(canonical, 0x5eed));
}

QString foldText(const QString& character) {
    if (character == QLatin1String("\r\n")) return character;
    if (character.size() == 1 && character.at(0).unicode() < 0x80) {
        const QChar c = character.at(0);
        return (c >= u'A' && c <= u'Z') ? QString(QChar(c.unicode() + 32)) : character;
    }
    // Case folding, then removal of combining marks.
    const QString decomposed = character.toCaseFolded().normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (char32_t c : decomposed.toUcs4())
        if (u_charType(UChar32(c)) != U_NON_SPACING_MARK) stripped.append(QString::fromUcs4(&c, 1));
    const QString folded = stripped.normalized(QString::NormalizationForm_C);
    if (folded.isEmpty()) return character;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, folded);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? folded.left(end) : folded;
}

FoldedChar foldKey(const QString& character) {
    if (character.size() == 1 && character.at(0).unicode() < 0x80) {
        const char16_t c = character.at(0).unicode();
        return (c >= u'A' && c <= u'Z') ? FoldedChar(c + 32) : FoldedChar(c);
    }
    thread_local QHash<QString, FoldedChar> cache;
    auto it = cache.constFind(character);
    if (it != cache.constEnd()) return *it;
    const FoldedChar key = keyOf(foldText(character).normalized(QString::NormalizationForm_C));
    if (cache.size() < 8192) cache.insert(character, key);
    return key;
}

// Splits the first `limit` characters of `text`; all-ASCII texts without CR LF take the fast path.
void segment(const QString& text, int limit, std::vector<Char>& out) {
    out.clear();
    const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    bool ascii = true;
    for (qsizetype i = 0; i < size; ++i)
        if (u[i] >= 0x80 || (u[i] == '\r' && i + 1 < size && u[i + 1] == '\n')) {
            ascii = false;
            break;
        }
    if (ascii) {
        const qsizetype n = std::min<qsizetype>(size, limit);
        out.reserve(size_t(n));
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = u[i];
            out.push_back({FoldedChar((c >= 'A' && c <= 'Z') ? c + 32 : c), c, true});
        }
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (int(out.size()) < limit) {
        const qsizetype end = finder.toNextBoundary();
        if (end <= start) break;
        const QString cluster = text.mid(start, end - start);
        const QList<uint> points = cluster.toUcs4();
        out.push_back(
            {foldKey(cluster), points.isEmpty() ? 0 : char32_t(points.front()), points.size() == 1});
        start = end;
    }
}

}  // namespace

QString fold(const QString& character) { return foldText(character); }

QString foldedText(const QString& text) {
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return text.toLower();
    const QString decomposed = text.toCaseFolded().normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (char32_t c : decomposed.toUcs4())
        if (u_charType(UChar32(c)) != U_NON_SPACING_MARK) out.append(QString::fromUcs4(&c, 1));
    return out.normalized(QString::NormalizationForm_C);
}

Prepared prepare(const QString& query) {
    std::vector<Char> chars;
    segment(query, std::numeric_limits<int>::max(), chars);
    Prepared prepared;
    for (const Char& c : chars) {
        if (c.single && isWhite(c.first)) continue;
        prepared.push_back(c.key);
        if (int(prepared.size()) == kQueryLimit) break;
    }
    return prepared;
}

namespace {

// The bonus of a query character matched at `j`: word starts, camel humps, digits after letters.
double bonusAt(const std::vector<Char>& t, int j) {
    if (j == 0) return kWordStart;
    const Char& p = t[size_t(j - 1)];
    const Char& c = t[size_t(j)];
    if ((p.single && isSeparator(p.first)) || isWhite(p.first)) return kWordStart;
    if (isLower(p) && isUpper(c)) return kCamel;
    if (isLetter(p.first) && isNumber(c.first)) return kDigit;
    return 0;
}

// The best alignment of a query of two or more characters: its score and end column, and
// the matched offsets in `positions`; false when there is none.
bool align(const Prepared& q, const std::vector<Char>& t, const std::vector<double>& bonus,
           std::vector<int>& positions, double& best, int& end) {
    const int m = int(q.size()), n = int(t.size());
    thread_local std::vector<double> S;
    thread_local std::vector<std::int32_t> B;
    S.assign(size_t(m) * size_t(n), kUnset);
    B.assign(size_t(m) * size_t(n), -1);
    auto at = [n](int i, int j) { return size_t(i) * size_t(n) + size_t(j); };

    for (int j = 0; j < n; ++j)
        if (t[size_t(j)].key == q[0])
            S[at(0, j)] = kMatch + bonus[size_t(j)] - std::min(j, 10) + (j == 0 ? kFirst : 0);

    for (int i = 1; i < m; ++i) {
        double G = kUnset;
        int g = -1;
        for (int j = 0; j < n; ++j) {
            if (j >= 2) {
                G -= kGapExtend;
                const double open = S[at(i - 1, j - 2)] - kGapOpen;
                if (open >= G) {
                    G = open;
                    g = j - 2;
                }
            }
            if (t[size_t(j)].key != q[size_t(i)]) continue;
            double H;
            int back;
            if (j >= 1 && S[at(i - 1, j - 1)] > kReachable) {
                const double run = S[at(i - 1, j - 1)] + kConsecutive;
                if (G > run) {
                    H = G;
                    back = g;
                } else {
                    H = run;
                    back = j - 1;
                }
            } else if (G > kUnset) {
                H = G;
                back = g;
            } else {
                continue;
            }
            if (H > kReachable) {
                S[at(i, j)] = H + kMatch + bonus[size_t(j)];
                B[at(i, j)] = back;
            }
        }
    }

    best = kUnset;
    end = -1;
    for (int j = 0; j < n; ++j)
        if (S[at(m - 1, j)] > best) {
            best = S[at(m - 1, j)];
            end = j;
        }
    if (end < 0 || best <= kUnset) return false;

    positions.assign(size_t(m), 0);
    positions[size_t(m - 1)] = end;
    for (int i = m - 1; i >= 1; --i) {
        const int back = B[at(i, positions[size_t(i)])];
        if (back < 0) return false;
        positions[size_t(i - 1)] = back;
    }
    return true;
}

// Scores `text` against the query; the matched offsets are left in `positions`.
std::optional<double> run(const Prepared& q, const QString& text, std::vector<int>& positions) {
    const int m = int(q.size());
    if (m == 0 || text.isEmpty()) return std::nullopt;
    // Most texts do not match at all: an ASCII text is turned down on its raw characters,
    // before it is split and folded.
    if (std::all_of(q.begin(), q.end(), [](FoldedChar k) { return k < 0x80; })) {
        const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
        const qsizetype size = std::min<qsizetype>(text.size(), kTextLimit);
        int found = 0;
        bool ascii = true;
        for (qsizetype i = 0; i < size && found < m; ++i) {
            const char16_t c = u[i];
            if (c >= 0x80) {
                ascii = false;
                break;
            }
            if (FoldedChar((c >= 'A' && c <= 'Z') ? c + 32 : c) == q[size_t(found)]) ++found;
        }
        if (ascii && found < m) return std::nullopt;
    }
    thread_local std::vector<Char> t;
    segment(text, kTextLimit, t);
    const int n = int(t.size());
    if (n < m) return std::nullopt;

    // Quick rejection: the query must occur in order.
    int pointer = 0;
    for (int j = 0; j < n && pointer < m; ++j)
        if (t[size_t(j)].key == q[size_t(pointer)]) ++pointer;
    if (pointer < m) return std::nullopt;

    double best = kUnset;
    int end = -1;
    thread_local std::vector<double> bonus;
    if (m == 1) {
        // One character needs no table: its place is the best of the places it stands.
        for (int j = 0; j < n; ++j)
            if (t[size_t(j)].key == q[0]) {
                const double s = kMatch + bonusAt(t, j) - std::min(j, 10) + (j == 0 ? kFirst : 0);
                if (s > best) {
                    best = s;
                    end = j;
                }
            }
        positions.assign(1, end);
    } else {
        bonus.resize(size_t(n));
        for (int j = 0; j < n; ++j) bonus[size_t(j)] = bonusAt(t, j);
        if (!align(q, t, bonus, positions, best, end)) return std::nullopt;
    }

    double whole = 0;
    bool exact = true;
    {
        int k = 0;
        for (int j = 0; j < n && exact; ++j) {
            if (t[size_t(j)].single && isWhite(t[size_t(j)].first)) continue;
            if (k >= m || t[size_t(j)].key != q[size_t(k)]) exact = false;
            ++k;
        }
        exact = exact && k == m;
    }
    bool prefix = true;
    for (int i = 0; i < m; ++i)
        if (positions[size_t(i)] != i) prefix = false;
    if (exact) {
        whole = kExact;
    } else if (prefix) {
        whole = kPrefix;
    } else if (m > 1) {
        bool acronym = true;
        for (int p : positions)
            if (bonus[size_t(p)] < kCamel) acronym = false;
        if (acronym) whole = kAcronym;
    }
    return std::max(0.0, (best + whole - kLength * std::min(40, n - m)) / (30.0 * m + 20.0));
}

}  // namespace

std::optional<CommandMatch> match(const Prepared& prepared, const QString& text) {
    CommandMatch result;
    const auto score = run(prepared, text, result.positions);
    if (!score) return std::nullopt;
    result.score = *score;
    return result;
}

std::optional<double> score(const Prepared& prepared, const QString& text) {
    thread_local std::vector<int> positions;
    return run(prepared, text, positions);
}

QString clean(const QString& text) {
    bool hasFormat = false;
    const QList<uint> points = text.toUcs4();
    for (uint c : points)
        if (c >= 0xAD && u_charType(UChar32(c)) == U_FORMAT_CHAR) {
            hasFormat = true;
            break;
        }
    if (!hasFormat) return text;
    QString out;
    out.reserve(text.size());
    for (uint c : points) {
        if (c < 0xAD || c == 0x200D || u_charType(UChar32(c)) != U_FORMAT_CHAR) {
            const char32_t cp = c;
            out.append(QString::fromUcs4(&cp, 1));
        }
    }
    return out.trimmed();
}

}  // namespace quillmar::CommandMatcher
