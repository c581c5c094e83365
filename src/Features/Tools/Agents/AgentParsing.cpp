#include "Features/Tools/Agents/AgentParsing.h"

#include "Base/Json.h"

#include <QString>

#include <algorithm>
#include <charconv>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdlib>

namespace quillmar {

std::optional<size_t> JSONLineScanner::skipString(size_t i) const {
    size_t from = i + 1;
    for (;;) {
        if (from >= m_count) return std::nullopt;
        const void* hit = std::memchr(m_bytes + from, '"', m_count - from);
        if (!hit) return std::nullopt;
        const size_t q = size_t(static_cast<const char*>(hit) - m_bytes);
        size_t backslashes = 0;
        for (size_t k = q; k > i + 1 && m_bytes[k - 1] == '\\'; --k) ++backslashes;
        if (backslashes % 2 == 1) {
            from = q + 1;
            continue;
        }
        return q + 1;
    }
}

namespace {

inline bool isJSONStructural(char c) { return c == '"' || c == '{' || c == '}' || c == '[' || c == ']'; }

/// The first quote, brace or bracket at or after `i`, or `n`. Sixteen bytes at
/// a time: the text between them (most of a log line) is never looked at one by one.
inline size_t nextJSONStructural(const char* b, size_t i, size_t n) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i openBrace = _mm_set1_epi8('{');
    const __m128i closeBrace = _mm_set1_epi8('}');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // '[' and ']' differ from '{' and '}' only in the 0x20 bit.
        const __m128i folded = _mm_or_si128(v, caseBit);
        const __m128i hit =
            _mm_or_si128(_mm_cmpeq_epi8(v, quote),
                         _mm_or_si128(_mm_cmpeq_epi8(folded, openBrace), _mm_cmpeq_epi8(folded, closeBrace)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + size_t(__builtin_ctz(unsigned(mask)));
        i += 16;
    }
#endif
    while (i < n && !isJSONStructural(b[i])) ++i;
    return i;
}

}  // namespace

std::optional<size_t> JSONLineScanner::knownEnd(size_t start) const {
    for (size_t k = 0; k < std::min(m_endCount, kRememberedEnds); ++k)
        if (m_ends[k].first == start) return m_ends[k].second;
    return std::nullopt;
}

void JSONLineScanner::rememberEnd(size_t start, size_t end) const {
    m_ends[m_endCount % kRememberedEnds] = {start, end};
    ++m_endCount;
}

std::optional<size_t> JSONLineScanner::skipContainer(size_t i) const {
    if (const auto end = knownEnd(i)) return end;
    // The openings of the containers inside, so their ends can be remembered too.
    constexpr int kTracked = 16;
    size_t openings[kTracked];
    int depth = 0;
    size_t k = i;
    for (;;) {
        k = nextJSONStructural(m_bytes, k, m_count);
        if (k >= m_count) return std::nullopt;
        const char c = m_bytes[k];
        if (c == '"') {
            const auto e = skipString(k);
            if (!e) return std::nullopt;
            k = *e;
            continue;
        }
        if (c == '[' || c == '{') {
            if (depth < kTracked) openings[depth] = k;
            ++depth;
        } else {
            --depth;
            if (depth < kTracked && k + 1 - openings[depth] >= kRememberedSize)
                rememberEnd(openings[depth], k + 1);
            if (depth == 0) return k + 1;
        }
        ++k;
    }
}

size_t JSONLineScanner::skipScalar(size_t i) const {
    while (i < m_count) {
        const char c = m_bytes[i];
        if (isSpace(c) || c == ',' || c == ']' || c == '}') break;
        ++i;
    }
    return i;
}

std::optional<size_t> JSONLineScanner::skipValue(size_t i) const {
    if (i >= m_count) return std::nullopt;
    const char c = m_bytes[i];
    if (c == '"') return skipString(i);
    if (c == '[' || c == '{') return skipContainer(i);
    return skipScalar(i);
}

std::optional<ByteRange> JSONLineScanner::value(ByteRange object, std::string_view name) const {
    std::optional<ByteRange> found;
    members(object.lower, [&](ByteRange k, ByteRange v) {
        if (key(k, name)) {
            found = v;
            return false;
        }
        return true;
    });
    return found;
}

std::optional<std::string> JSONLineScanner::string(ByteRange range, size_t limit) const {
    if (range.size() < 2 || m_bytes[range.lower] != '"' || range.size() - 2 > limit) return std::nullopt;
    const char* inner = m_bytes + range.lower + 1;
    const size_t innerCount = range.size() - 2;
    if (!std::memchr(inner, '\\', innerCount)) {
        // Plain ASCII is taken as is; anything else goes through a lenient UTF-8
        // reader so that invalid sequences become U+FFFD.
        bool ascii = true;
        for (size_t k = 0; k < innerCount && ascii; ++k) ascii = static_cast<unsigned char>(inner[k]) < 0x80;
        if (ascii) return std::string(inner, innerCount);
        return QString::fromUtf8(inner, qsizetype(innerCount)).toStdString();
    }
    std::string wrapped;
    wrapped.reserve(range.size() + 2);
    wrapped.push_back('[');
    wrapped.append(m_bytes + range.lower, range.size());
    wrapped.push_back(']');
    const Json j =
        parseJson(QByteArray::fromRawData(wrapped.data(), qsizetype(wrapped.size()))).value_or(Json());
    if (!j.is_array() || j.empty() || !j.front().is_string()) return std::nullopt;
    return j.front().get<std::string>();
}

bool JSONLineScanner::hasPrefix(ByteRange range, std::string_view prefix) const {
    return range.size() >= 2 && m_bytes[range.lower] == '"' && range.size() - 2 >= prefix.size() &&
           std::memcmp(m_bytes + range.lower + 1, prefix.data(), prefix.size()) == 0;
}

std::optional<double> JSONLineScanner::number(ByteRange range) const {
    if (range.empty() || range.size() > 39) return std::nullopt;
    if (range.size() >= 2 && m_bytes[range.lower] == '"') {
        const auto text = string(range, 4096);
        if (!text || text->empty() || isSpace((*text)[0])) return std::nullopt;
        char* end = nullptr;
        const double v = std::strtod(text->c_str(), &end);
        if (end != text->c_str() + text->size() || !std::isfinite(v)) return std::nullopt;
        return v;
    }
    char buffer[40];
    std::memcpy(buffer, m_bytes + range.lower, range.size());
    buffer[range.size()] = 0;
    const double v = std::strtod(buffer, nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

namespace Timestamp {
namespace {
inline bool digit(char c) { return c >= '0' && c <= '9'; }
inline int two(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
}  // namespace

std::optional<AgentDate> parse(const char* b, size_t n) {
    if (n < 19) return std::nullopt;
    for (int k : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!digit(b[k])) return std::nullopt;
    if (b[4] != '-' || b[7] != '-' || (b[10] != 'T' && b[10] != ' ') || b[13] != ':' || b[16] != ':')
        return std::nullopt;
    const int year = (b[0] - '0') * 1000 + (b[1] - '0') * 100 + (b[2] - '0') * 10 + (b[3] - '0');
    const int month = two(b + 5), day = two(b + 8);
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const int hour = two(b + 11), minute = two(b + 14), second = two(b + 17);
    double fraction = 0;
    size_t i = 19;
    if (n > 19 && b[19] == '.') {
        i = 20;
        double weight = 0.1;
        while (i < n && digit(b[i])) {
            fraction += (b[i] - '0') * weight;
            weight /= 10;
            ++i;
        }
    }
    int64_t offset = 0;
    if (i + 2 < n && (b[i] == '+' || b[i] == '-') && digit(b[i + 1]) && digit(b[i + 2])) {
        const int sign = b[i] == '-' ? -1 : 1;
        const int hours = two(b + i + 1);
        int minutes = 0;
        auto digits2 = [&](size_t at) { return digit(b[at]) && digit(b[at + 1]) ? two(b + at) : 0; };
        if (i + 5 < n && b[i + 3] == ':')
            minutes = digits2(i + 4);
        else if (i + 4 < n)
            minutes = digits2(i + 3);
        offset = sign * (hours * 3600 + minutes * 60);
    }
    const int64_t days = daysFromCivil(year, month, day);
    const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    return double(seconds) + fraction;
}
}  // namespace Timestamp

uint64_t StableHash::of(std::initializer_list<std::string_view> parts) {
    uint64_t h = kOffsetBasis;
    bool first = true;
    for (std::string_view p : parts) {
        if (!first) h = (h ^ 0x1F) * kPrime;
        first = false;
        h = feed(h, p);
    }
    return h;
}

namespace {
std::string lastPathComponent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}
std::string withoutPathExtension(std::string name) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}
}  // namespace

LogFileContext::LogFileContext(AgentKind a, std::string p) : agent(a), path(std::move(p)) {
    subagent = path.find("/subagents/") != std::string::npos;
    std::string_view view(path);
    if ((agent == AgentKind::claude && subagent) || agent == AgentKind::copilot) {
        const int up = agent == AgentKind::copilot ? 1 : 2;
        for (int k = 0; k < up; ++k) {
            const size_t slash = view.rfind('/');
            view = slash == std::string_view::npos ? std::string_view() : view.substr(0, slash);
        }
        session = lastPathComponent(view);
    } else {
        session = withoutPathExtension(lastPathComponent(view));
    }
}

std::optional<AgentDate> AgentParsing::date(const JSONLineScanner& s, ByteRange value) {
    if (value.size() >= 2 && s.at(value.lower) == '"') {
        if (value.size() <= 2) return std::nullopt;
        return Timestamp::parse(s.bytes() + value.lower + 1, value.size() - 2);
    }
    const auto n = s.number(value);
    if (!n) return std::nullopt;
    return *n > 1e11 ? *n / 1000.0 : *n;
}

std::string AgentParsing::projectName(const std::optional<std::string>& cwd) {
    if (!cwd || cwd->empty()) return {};
    std::string text = *cwd;
    for (const char* marker : {"/.claude/worktrees/", "/.codex/worktrees/"}) {
        const size_t at = text.find(marker);
        if (at != std::string::npos) text.resize(at);
    }
    while (text.size() >= 2 && text.back() == '/') text.pop_back();
    if (text == "/") return {};
    return lastPathComponent(text);
}

std::string AgentParsing::secondsText(double seconds) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace quillmar
