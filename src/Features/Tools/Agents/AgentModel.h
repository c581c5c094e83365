#pragma once

// The value records of coding-agent usage: what the log parsers emit, what the
// engine counts and what it publishes to the usage service and its views.

#include <QDateTime>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Base/Json.h"

namespace quillmar {

/// Instants are seconds since 1970-01-01 00:00 UTC.
using AgentDate = double;
/// The platform's "distant past": what an undated line counts as.
inline constexpr AgentDate kAgentDistantPast = -62135596800.0;
/// Seconds between 1970 and 2001, the epoch of dates stored as numbers.
inline constexpr double kReferenceEpoch = 978307200.0;

AgentDate agentNow();

enum class AgentKind : uint8_t { claude, codex, opencode, copilot };

namespace AgentKinds {
inline constexpr std::array<AgentKind, 4> all{AgentKind::claude, AgentKind::codex, AgentKind::opencode,
                                              AgentKind::copilot};
const char* rawValue(AgentKind k);
std::optional<AgentKind> fromRaw(std::string_view raw);
QString title(AgentKind k);
QString shortTitle(AgentKind k);
QString symbol(AgentKind k);
inline int index(AgentKind k) { return int(k); }
}  // namespace AgentKinds

using AgentSet = std::set<AgentKind>;

struct TokenCounts {
    int64_t input = 0;
    int64_t output = 0;
    int64_t cacheRead = 0;
    int64_t cacheWrite = 0;
    int64_t cacheWrite1h = 0;

    /// Sums saturate: counts read back from a damaged archive can be anything,
    /// and a wrapped sum would show a negative total.
    static int64_t add(int64_t a, int64_t b) {
        int64_t sum = 0;
        if (!__builtin_add_overflow(a, b, &sum)) return sum;
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    int64_t total() const { return add(add(add(add(input, output), cacheRead), cacheWrite), cacheWrite1h); }
    TokenCounts& operator+=(const TokenCounts& o) {
        input = add(input, o.input);
        output = add(output, o.output);
        cacheRead = add(cacheRead, o.cacheRead);
        cacheWrite = add(cacheWrite, o.cacheWrite);
        cacheWrite1h = add(cacheWrite1h, o.cacheWrite1h);
        return *this;
    }
    friend TokenCounts operator+(TokenCounts a, const TokenCounts& b) { return a += b; }
    bool operator==(const TokenCounts&) const = default;

    /// A count read from a log: absent, not finite or not above zero gives 0;
    /// otherwise capped at 10^12 and truncated. Checked before any conversion.
    static int64_t clean(std::optional<double> value);
};

struct UsageTotals {
    TokenCounts tokens;
    double cost = 0;
    int64_t requests = 0;
    int64_t unpriced = 0;

    UsageTotals& operator+=(const UsageTotals& o) {
        tokens += o.tokens;
        cost += o.cost;
        requests += o.requests;
        unpriced += o.unpriced;
        return *this;
    }
    bool operator==(const UsageTotals&) const = default;
};

struct UsageRecord {
    AgentKind agent = AgentKind::claude;
    uint64_t key = 0;
    AgentDate date = 0;
    std::string model;
    std::string project;
    std::string session;
    TokenCounts tokens;
    bool fast = false;
    bool usOnly = false;
    int64_t webSearches = 0;
    std::optional<double> recordedCost;
    bool operator==(const UsageRecord&) const = default;
};

struct LimitWindow {
    std::string id;
    std::string title;
    double usedPercent = 0;
    std::optional<AgentDate> resetsAt;
    std::optional<int64_t> windowMinutes;
    bool operator==(const LimitWindow&) const = default;

    static std::string titleForMinutes(std::optional<int64_t> minutes);
};

struct AgentLimitReading {
    AgentKind agent = AgentKind::claude;
    AgentDate date = 0;
    std::vector<LimitWindow> windows;
    std::optional<std::string> plan;
    bool operator==(const AgentLimitReading&) const = default;
};

struct AgentLimits {
    enum class Status { ok, checking, notInstalled, signedOut, outdated, unreachable, noPlan, unavailable };
    AgentKind agent = AgentKind::claude;
    std::vector<LimitWindow> windows;
    std::optional<std::string> plan;
    std::optional<AgentDate> updated;
    std::optional<std::string> source;
    Status status = Status::unavailable;
    std::optional<int64_t> resetCredits;
    bool operator==(const AgentLimits&) const = default;
};

/// One event of a log line or database row.
struct AgentEvent {
    enum class Kind { usage, turnStart, turnEnd, activity, limits };
    Kind kind = Kind::activity;
    UsageRecord record;  // usage
    AgentKind agent = AgentKind::claude;
    std::string session;
    AgentDate date = 0;
    std::optional<std::string> project;  // turnStart always carries one
    std::optional<std::string> model;
    bool completed = false;     // turnEnd
    AgentLimitReading reading;  // limits
    bool operator==(const AgentEvent&) const = default;

    static AgentEvent usage(UsageRecord r);
    static AgentEvent turnStart(AgentKind a, std::string session, AgentDate d, std::string project,
                                std::optional<std::string> model);
    static AgentEvent turnEnd(AgentKind a, std::string session, AgentDate d, bool completed);
    static AgentEvent activity(AgentKind a, std::string session, AgentDate d,
                               std::optional<std::string> project, std::optional<std::string> model);
    static AgentEvent limits(AgentLimitReading r);
};

struct ParserState {
    std::optional<std::string> session;
    std::optional<std::string> project;
    std::optional<std::string> model;
    bool fast = false;
    bool usesRecords = false;
    int64_t lastTotal = 0;
    bool subagent = false;
    bool sawMeta = false;
    bool pendingFinal = false;
    std::map<std::string, TokenCounts> modelTotals;
    bool operator==(const ParserState&) const = default;
};

struct UsageRow {
    AgentDate day = 0;
    AgentKind agent = AgentKind::claude;
    std::string model;
    std::string project;
    UsageTotals totals;
    bool operator==(const UsageRow&) const = default;
};

struct HourPoint {
    AgentDate hour = 0;
    AgentKind agent = AgentKind::claude;
    int64_t tokens = 0;
    double cost = 0;
    bool operator==(const HourPoint&) const = default;
};

struct LiveSession {
    enum class State { working, waiting, finished, stopped };
    AgentKind agent = AgentKind::claude;
    std::string session;
    std::string project;
    std::string model;
    State state = State::working;
    std::optional<AgentDate> turnStarted;
    AgentDate lastActivity = 0;
    int64_t turnTokens = 0;
    double turnCost = 0;
    bool operator==(const LiveSession&) const = default;
};

struct FinishedTurn {
    AgentKind agent = AgentKind::claude;
    std::string project;
    std::string model;
    double duration = 0;
    int64_t tokens = 0;
    double cost = 0;
    bool completed = true;
    bool operator==(const FinishedTurn&) const = default;
};

struct AgentSnapshot {
    AgentDate generated = 0;
    std::vector<UsageRow> rows;
    std::vector<HourPoint> hours;
    std::vector<LiveSession> live;
    std::map<AgentKind, double> burn;
    std::map<AgentKind, AgentLimitReading> loggedLimits;
    std::map<AgentKind, std::vector<AgentDate>> recentRequests;
    AgentSet installed;
    bool isScanning = false;
    int64_t scannedBytes = 0;
    bool operator==(const AgentSnapshot&) const = default;
};

enum class AgentPeriod { today, week, month };

namespace AgentPeriods {
inline constexpr std::array<AgentPeriod, 3> all{AgentPeriod::today, AgentPeriod::week, AgentPeriod::month};
const char* rawValue(AgentPeriod p);
std::optional<AgentPeriod> fromRaw(std::string_view raw);
QString title(AgentPeriod p);
/// Local midnight of today, plus the period's day offset (0, -6, -29).
AgentDate start(AgentPeriod p, AgentDate now);
}  // namespace AgentPeriods

/// Local midnight of the day holding `date`, in the current time zone.
AgentDate agentStartOfDay(AgentDate date);
/// `agentStartOfDay(date)` moved by whole calendar days.
AgentDate agentAddDays(AgentDate dayStart, int days);

// JSON forms kept in the usage archive.
void to_json(Json& j, const TokenCounts& t);
void from_json(const Json& j, TokenCounts& t);
void to_json(Json& j, const ParserState& s);
void from_json(const Json& j, ParserState& s);
/// Dates inside the archive are seconds since 2001.
void to_json(Json& j, const LimitWindow& w);
void from_json(const Json& j, LimitWindow& w);

}  // namespace quillmar
