#pragma once

#include "Features/Tools/Agents/AgentModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmar {

/// A half-open byte range [lower, upper) of one line.
struct ByteRange {
    size_t lower = 0;
    size_t upper = 0;
    size_t size() const { return upper - lower; }
    bool empty() const { return upper <= lower; }
};

/// A non-owning, allocation-free walker over the raw bytes of one JSON line.
/// Values are handed out as byte ranges and decoded only when asked for.
class JSONLineScanner {
public:
    JSONLineScanner(const char* bytes, size_t count) : m_bytes(bytes), m_count(count) {}
    explicit JSONLineScanner(std::string_view line) : m_bytes(line.data()), m_count(line.size()) {}

    const char* bytes() const { return m_bytes; }
    size_t count() const { return m_count; }
    char at(size_t i) const { return m_bytes[i]; }

    std::optional<size_t> skipString(size_t i) const;
    std::optional<size_t> skipValue(size_t i) const;
    /// Walks an object's members; false when it is malformed.
    template <typename Body>
    bool members(size_t start, Body&& body) const;
    template <typename Body>
    void elements(size_t start, Body&& body) const;
    std::optional<ByteRange> value(ByteRange object, std::string_view key) const;
    bool key(ByteRange range, std::string_view name) const {
        return range.size() == name.size() &&
               std::memcmp(m_bytes + range.lower, name.data(), name.size()) == 0;
    }
    std::optional<std::string> string(ByteRange range, size_t limit = 4096) const;
    bool hasPrefix(ByteRange range, std::string_view prefix) const;
    std::optional<double> number(ByteRange range) const;
    /// A string value whose raw contents start with `prefix` (escapes not decoded).
    bool isObject(std::optional<ByteRange> r) const { return r && r->size() > 0 && m_bytes[r->lower] == '{'; }
    bool startsWith(ByteRange range, char c) const { return range.size() > 0 && m_bytes[range.lower] == c; }
    std::string_view raw(ByteRange range) const { return {m_bytes + range.lower, range.size()}; }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    size_t skipSpace(size_t i) const {
        while (i < m_count && isSpace(m_bytes[i])) ++i;
        return i;
    }
    std::optional<size_t> skipContainer(size_t i) const;
    size_t skipScalar(size_t i) const;
    std::optional<size_t> knownEnd(size_t start) const;
    void rememberEnd(size_t start, size_t end) const;

    const char* m_bytes;
    size_t m_count;
    // Where the large objects and arrays met so far end. A parser walks a line's
    // members, then looks into one of them: the walk has already found where
    // its insides end, so the bytes of a long message are walked once, not
    // once per level.
    static constexpr size_t kRememberedEnds = 8;
    static constexpr size_t kRememberedSize = 256;
    mutable std::array<std::pair<size_t, size_t>, kRememberedEnds> m_ends{};
    mutable size_t m_endCount = 0;
};

template <typename Body>
bool JSONLineScanner::members(size_t start, Body&& body) const {
    size_t i = skipSpace(start);
    if (i >= m_count || m_bytes[i] != '{') return false;
    ++i;
    for (;;) {
        i = skipSpace(i);
        if (i >= m_count) return false;
        if (m_bytes[i] != '"') return m_bytes[i] == '}';
        const auto keyEnd = skipString(i);
        if (!keyEnd) return false;
        const ByteRange keyRange{i + 1, *keyEnd - 1};
        i = skipSpace(*keyEnd);
        if (i >= m_count || m_bytes[i] != ':') return false;
        i = skipSpace(i + 1);
        const auto valueEnd = skipValue(i);
        if (!valueEnd) return false;
        if (!body(keyRange, ByteRange{i, *valueEnd})) return true;
        i = skipSpace(*valueEnd);
        if (i >= m_count) return false;
        if (m_bytes[i] == ',') {
            ++i;
            continue;
        }
        return m_bytes[i] == '}';
    }
}

template <typename Body>
void JSONLineScanner::elements(size_t start, Body&& body) const {
    size_t i = skipSpace(start);
    if (i >= m_count || m_bytes[i] != '[') return;
    ++i;
    for (;;) {
        i = skipSpace(i);
        if (i >= m_count) return;
        const char c = m_bytes[i];
        size_t end;
        if (c == '"') {
            const auto e = skipString(i);
            if (!e) return;
            end = *e;
        } else if (c == '[' || c == '{') {
            const auto e = skipContainer(i);
            if (!e) return;
            end = *e;
        } else if (c == ']') {
            return;
        } else {
            end = skipScalar(i);
        }
        if (!body(ByteRange{i, end})) return;
        i = skipSpace(end);
        if (i >= m_count || m_bytes[i] != ',') return;
        ++i;
    }
}

namespace Timestamp {
std::optional<AgentDate> parse(const char* bytes, size_t count);
inline std::optional<AgentDate> parse(std::string_view s) { return parse(s.data(), s.size()); }
}  // namespace Timestamp

namespace StableHash {
inline constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr uint64_t kPrime = 0x100000001b3ULL;
inline uint64_t feed(uint64_t h, std::string_view bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * kPrime;
    return h;
}
uint64_t of(std::initializer_list<std::string_view> parts);
}  // namespace StableHash

/// Describes the log file a parser reads.
struct LogFileContext {
    AgentKind agent = AgentKind::claude;
    std::string path;
    std::string session;
    bool subagent = false;
    LogFileContext(AgentKind agent, std::string path);
};

namespace AgentParsing {
std::optional<AgentDate> date(const JSONLineScanner& s, ByteRange value);
std::string projectName(const std::optional<std::string>& cwd);
/// The shortest text that reads back as the same double, always with a fraction.
std::string secondsText(double seconds);
inline bool isFlag(const JSONLineScanner& s, std::optional<ByteRange> r) {
    return r && s.startsWith(*r, 't');
}
}  // namespace AgentParsing

using AgentEvents = std::vector<AgentEvent>;

namespace ClaudeLogParser {
AgentEvents parse(const JSONLineScanner& s, const LogFileContext& context, ParserState& state,
                  AgentDate since);
}
namespace CodexLogParser {
AgentEvents parse(const JSONLineScanner& s, const LogFileContext& context, ParserState& state,
                  AgentDate since);
TokenCounts tokens(const JSONLineScanner& s, ByteRange object);
std::optional<AgentLimitReading> limitReading(const JSONLineScanner& s, ByteRange object, AgentDate date);
}  // namespace CodexLogParser
namespace CopilotLogParser {
AgentEvents parse(const JSONLineScanner& s, const LogFileContext& context, ParserState& state,
                  AgentDate since);
TokenCounts copilotTokens(const JSONLineScanner& s, ByteRange metrics);
}  // namespace CopilotLogParser

}  // namespace quillmar
