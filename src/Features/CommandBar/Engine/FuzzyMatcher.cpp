#include "Features/CommandBar/Engine/FuzzyMatcher.h"

#include <unicode/uchar.h>
#include <QHash>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>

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

constexpr bool isSeparator(char32_t c) {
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

// What the bonuses read of an ASCII character, by table: most titles are ASCII, and the
// table answers exactly what the general tests above answer for them.
enum : std::uint8_t {
    kStartsAfter = 1,
    kLowerClass = 2,
    kUpperClass = 4,
    kLetterClass = 8,
    kDigitClass = 16
};
constexpr auto kAsciiClass = [] {
    std::array<std::uint8_t, 128> classes{};
    for (char32_t c = 0; c < 128; ++c) {
        std::uint8_t k = 0;
        if (isSeparator(c) || c == ' ' || (c >= 9 && c <= 13)) k |= kStartsAfter;
        if (c >= 'a' && c <= 'z') k |= kLowerClass | kLetterClass;
        if (c >= 'A' && c <= 'Z') k |= kUpperClass | kLetterClass;
        if (c >= '0' && c <= '9') k |= kDigitClass;
        classes[c] = k;
    }
    return classes;
}();

FoldedChar asciiKey(char16_t c) { return FoldedChar((c >= 'A' && c <= 'Z') ? c + 32 : c); }
char16_t asciiCapital(char16_t c) { return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c; }

// An ASCII text without CR LF, read straight from its code units (UTF-16, or the bytes of a
// prepared copy): each is a character.
template <typename Unit>
struct AsciiText {
    const Unit* u;
    int size;
    FoldedChar key(int j) const { return asciiKey(u[j]); }
    bool white(int j) const { return u[j] == ' ' || (u[j] >= 9 && u[j] <= 13); }
    double bonus(int j) const {
        if (j == 0) return kWordStart;
        const std::uint8_t p = kAsciiClass[u[j - 1]], c = kAsciiClass[u[j]];
        if (p & kStartsAfter) return kWordStart;
        if ((p & kLowerClass) && (c & kUpperClass)) return kCamel;
        if ((p & kLetterClass) && (c & kDigitClass)) return kDigit;
        return 0;
    }
};

// Any other text, split into folded clusters.
struct FoldedText {
    const std::vector<Char>& chars;
    int size;
    FoldedChar key(int j) const { return chars[size_t(j)].key; }
    bool white(int j) const { return chars[size_t(j)].single && isWhite(chars[size_t(j)].first); }
    double bonus(int j) const { return bonusAt(chars, j); }
};

// The best alignment of a query of two or more characters: its score and end column, and
// the matched offsets in `positions`; false when there is none. `low[i]` is the first column
// where the query's first i + 1 characters can have matched, `high[i]` the last where the
// rest can still follow: no cell outside those bounds lies on a whole alignment, nor feeds
// one, so only the band between them is filled.
template <typename T>
bool align(const Prepared& q, const T& t, const int* low, const int* high, std::vector<int>& positions,
           double& best, int& end) {
    const int m = int(q.size()), n = t.size;
    thread_local std::vector<double> rows;
    thread_local std::vector<std::int32_t> B;
    if (rows.size() < 2 * size_t(n)) rows.resize(2 * size_t(n));
    if (B.size() < size_t(m) * size_t(n)) B.resize(size_t(m) * size_t(n));  // read only where written
    double* previous = rows.data();
    double* current = rows.data() + n;
    auto at = [n](int i, int j) { return size_t(i) * size_t(n) + size_t(j); };

    for (int j = low[0]; j <= high[0]; ++j)
        previous[j] =
            t.key(j) == q[0] ? kMatch + t.bonus(j) - std::min(j, 10) + (j == 0 ? kFirst : 0) : kUnset;

    for (int i = 1; i < m; ++i) {
        // The band of the row before: what lies outside it never was reachable.
        const int from = low[i - 1], to = high[i - 1];
        auto before = [&](int k) { return k >= from && k <= to ? previous[k] : kUnset; };
        const FoldedChar key = q[size_t(i)];
        for (int j = low[i]; j <= high[i]; ++j) current[j] = kUnset;
        double G = kUnset;
        int g = -1;
        for (int j = from + 1; j <= high[i]; ++j) {
            if (j >= 2) {
                G -= kGapExtend;
                const double open = before(j - 2) - kGapOpen;
                if (open >= G) {
                    G = open;
                    g = j - 2;
                }
            }
            if (t.key(j) != key) continue;
            double H;
            int back;
            const double diagonal = before(j - 1);
            if (diagonal > kReachable) {
                const double run = diagonal + kConsecutive;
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
                current[j] = H + kMatch + t.bonus(j);
                B[at(i, j)] = back;
            }
        }
        std::swap(previous, current);
    }

    best = kUnset;
    end = -1;
    for (int j = low[m - 1]; j <= high[m - 1]; ++j)
        if (previous[j] > best) {
            best = previous[j];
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

using Bounds = std::array<int, kQueryLimit>;

// The score of a text in which the query occurs in order: `low` holds the earliest place of
// each query character; the latest are found here.
template <typename T>
std::optional<double> scoreIn(const Prepared& q, const T& t, Bounds& low, std::vector<int>& positions) {
    const int m = int(q.size()), n = t.size;
    Bounds high;
    for (int j = n - 1, pointer = m - 1; j >= 0 && pointer >= 0; --j)
        if (t.key(j) == q[size_t(pointer)]) high[size_t(pointer--)] = j;

    double best = kUnset;
    int end = -1;
    if (m == 1) {
        // One character needs no table: its place is the best of the places it stands.
        for (int j = low[0]; j <= high[0]; ++j)
            if (t.key(j) == q[0]) {
                const double s = kMatch + t.bonus(j) - std::min(j, 10) + (j == 0 ? kFirst : 0);
                if (s > best) {
                    best = s;
                    end = j;
                }
            }
        positions.assign(1, end);
    } else if (!align(q, t, low.data(), high.data(), positions, best, end)) {
        return std::nullopt;
    }

    double whole = 0;
    bool exact = true;
    {
        int k = 0;
        for (int j = 0; j < n && exact; ++j) {
            if (t.white(j)) continue;
            if (k >= m || t.key(j) != q[size_t(k)]) exact = false;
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
            if (t.bonus(p) < kCamel) acronym = false;
        if (acronym) whole = kAcronym;
    }
    return std::max(0.0, (best + whole - kLength * std::min(40, n - m)) / (30.0 * m + 20.0));
}

// Whether every code unit of the text is ASCII and none a carriage return: then each is a
// character of its own, folded by itself. One pass the compiler can run wide.
bool plainAscii(const char16_t* u, qsizetype size) {
    std::uint16_t any = 0, carriageReturn = 0;
    for (qsizetype i = 0; i < size; ++i) {
        any |= u[i];
        carriageReturn |= std::uint16_t(u[i] == u'\r');
    }
    return any < 0x80 && !carriageReturn;
}

// Scores a plain ASCII text, given as its first kTextLimit units at most.
template <typename Unit>
std::optional<double> runAscii(const Prepared& q, bool asciiQuery, const Unit* u, int prefix,
                               std::vector<int>& positions) {
    const int m = int(q.size());
    // Nothing beyond ASCII folds out of an ASCII text.
    if (m == 0 || !asciiQuery || prefix < m) return std::nullopt;
    // Most texts do not match at all: the query must occur in order, each character
    // found as itself or its capital.
    Bounds low;
    int found = 0;
    char16_t lower = char16_t(q[0]), upper = asciiCapital(lower);
    for (int i = 0; i < prefix; ++i)
        if (u[i] == lower || u[i] == upper) {
            low[size_t(found++)] = i;
            if (found == m) break;
            lower = char16_t(q[size_t(found)]);
            upper = asciiCapital(lower);
        }
    if (found < m) return std::nullopt;
    return scoreIn(q, AsciiText<Unit>{u, prefix}, low, positions);
}

// Scores `text` against the query; the matched offsets are left in `positions`.
std::optional<double> run(const Prepared& q, const QString& text, std::vector<int>& positions) {
    const int m = int(q.size());
    if (m == 0 || text.isEmpty()) return std::nullopt;
    const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    const qsizetype prefix = std::min<qsizetype>(size, kTextLimit);
    const bool asciiQuery = std::all_of(q.begin(), q.end(), [](FoldedChar k) { return k < 0x80; });
    Bounds low;
    if (plainAscii(u, size)) return runAscii(q, asciiQuery, u, int(prefix), positions);
    // An ASCII start of the text is turned down on its raw characters, before the text is
    // split and folded.
    if (asciiQuery) {
        int found = 0;
        bool ascii = true;
        for (qsizetype i = 0; i < prefix && found < m; ++i) {
            const char16_t c = u[i];
            if (c >= 0x80) {
                ascii = false;
                break;
            }
            if (asciiKey(c) == q[size_t(found)]) ++found;
        }
        if (ascii && found < m) return std::nullopt;
    }
    thread_local std::vector<Char> chars;
    segment(text, kTextLimit, chars);
    const FoldedText t{chars, int(chars.size())};
    if (t.size < m) return std::nullopt;
    int found = 0;
    for (int j = 0; j < t.size && found < m; ++j)
        if (t.key(j) == q[size_t(found)]) low[size_t(found++)] = j;
    if (found < m) return std::nullopt;
    return scoreIn(q, t, low, positions);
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

bool isPlainAscii(QStringView text) {
    return plainAscii(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

std::optional<double> scoreAscii(const Prepared& prepared, const std::uint8_t* units, int size) {
    thread_local std::vector<int> positions;
    const bool asciiQuery =
        std::all_of(prepared.begin(), prepared.end(), [](FoldedChar k) { return k < 0x80; });
    return runAscii(prepared, asciiQuery, units, std::min(size, kTextLimit), positions);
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
