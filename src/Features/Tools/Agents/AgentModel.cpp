#include "Features/Tools/Agents/AgentModel.h"

#include <QTimeZone>

#include <cmath>

namespace quillmar {

AgentDate agentNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

namespace AgentKinds {
const char* rawValue(AgentKind k) {
    switch (k) {
        case AgentKind::claude: return "claude";
        case AgentKind::codex: return "codex";
        case AgentKind::opencode: return "opencode";
        case AgentKind::copilot: return "copilot";
    }
    return "claude";
}
std::optional<AgentKind> fromRaw(std::string_view raw) {
    for (AgentKind k : all)
        if (raw == rawValue(k)) return k;
    return std::nullopt;
}
QString title(AgentKind k) {
    switch (k) {
        case AgentKind::claude: return QStringLiteral("Claude Code");
        case AgentKind::codex: return QStringLiteral("Codex");
        case AgentKind::opencode: return QStringLiteral("OpenCode");
        case AgentKind::copilot: return QStringLiteral("GitHub Copilot");
    }
    return {};
}
QString shortTitle(AgentKind k) {
    switch (k) {
        case AgentKind::claude: return QStringLiteral("Claude");
        case AgentKind::codex: return QStringLiteral("Codex");
        case AgentKind::opencode: return QStringLiteral("OpenCode");
        case AgentKind::copilot: return QStringLiteral("Copilot");
    }
    return {};
}
QString symbol(AgentKind k) {
    switch (k) {
        case AgentKind::claude: return QStringLiteral("asterisk");
        case AgentKind::codex: return QStringLiteral("terminal");
        case AgentKind::opencode: return QStringLiteral("curlybraces");
        case AgentKind::copilot: return QStringLiteral("airplane");
    }
    return {};
}
}  // namespace AgentKinds

int64_t TokenCounts::clean(std::optional<double> value) {
    if (!value || !std::isfinite(*value) || *value <= 0) return 0;
    const double capped = std::min(*value, 1e12);
    return int64_t(std::trunc(capped));
}

std::string LimitWindow::titleForMinutes(std::optional<int64_t> minutes) {
    if (!minutes) return "Limit";
    const int64_t m = *minutes;
    if (m > 720) {
        if (m >= 8640 && m <= 11520) return "Weekly";
        if (m >= 40320) return "Monthly";
        return std::to_string(int64_t(std::round(double(m) / 1440.0))) + "-day";
    }
    if (m % 60 == 0) return std::to_string(m / 60) + "-hour";
    return std::to_string(m) + "-minute";
}

AgentEvent AgentEvent::usage(UsageRecord r) {
    AgentEvent e;
    e.kind = Kind::usage;
    e.agent = r.agent;
    e.session = r.session;
    e.date = r.date;
    e.record = std::move(r);
    return e;
}
AgentEvent AgentEvent::turnStart(AgentKind a, std::string session, AgentDate d, std::string project,
                                 std::optional<std::string> model) {
    AgentEvent e;
    e.kind = Kind::turnStart;
    e.agent = a;
    e.session = std::move(session);
    e.date = d;
    e.project = std::move(project);
    e.model = std::move(model);
    return e;
}
AgentEvent AgentEvent::turnEnd(AgentKind a, std::string session, AgentDate d, bool completed) {
    AgentEvent e;
    e.kind = Kind::turnEnd;
    e.agent = a;
    e.session = std::move(session);
    e.date = d;
    e.completed = completed;
    return e;
}
AgentEvent AgentEvent::activity(AgentKind a, std::string session, AgentDate d,
                                std::optional<std::string> project, std::optional<std::string> model) {
    AgentEvent e;
    e.kind = Kind::activity;
    e.agent = a;
    e.session = std::move(session);
    e.date = d;
    e.project = std::move(project);
    e.model = std::move(model);
    return e;
}
AgentEvent AgentEvent::limits(AgentLimitReading r) {
    AgentEvent e;
    e.kind = Kind::limits;
    e.agent = r.agent;
    e.date = r.date;
    e.reading = std::move(r);
    return e;
}

namespace AgentPeriods {
const char* rawValue(AgentPeriod p) {
    switch (p) {
        case AgentPeriod::today: return "today";
        case AgentPeriod::week: return "week";
        case AgentPeriod::month: return "month";
    }
    return "week";
}
std::optional<AgentPeriod> fromRaw(std::string_view raw) {
    for (AgentPeriod p : all)
        if (raw == rawValue(p)) return p;
    return std::nullopt;
}
QString title(AgentPeriod p) {
    switch (p) {
        case AgentPeriod::today: return QStringLiteral("Today");
        case AgentPeriod::week: return QStringLiteral("7 days");
        case AgentPeriod::month: return QStringLiteral("30 days");
    }
    return {};
}
AgentDate start(AgentPeriod p, AgentDate now) {
    const int offset = p == AgentPeriod::today ? 0 : p == AgentPeriod::week ? -6 : -29;
    return agentAddDays(agentStartOfDay(now), offset);
}
}  // namespace AgentPeriods

AgentDate agentStartOfDay(AgentDate date) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(int64_t(std::floor(date * 1000.0)));
    const QDateTime midnight = local.date().startOfDay();
    return double(midnight.toMSecsSinceEpoch()) / 1000.0;
}

AgentDate agentAddDays(AgentDate dayStart, int days) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(int64_t(std::floor(dayStart * 1000.0)));
    const QDateTime moved = local.date().addDays(days).startOfDay();
    if (!moved.isValid()) return dayStart + days * 86400.0;
    return double(moved.toMSecsSinceEpoch()) / 1000.0;
}

void to_json(Json& j, const TokenCounts& t) {
    j = Json{{"input", t.input},
             {"output", t.output},
             {"cacheRead", t.cacheRead},
             {"cacheWrite", t.cacheWrite},
             {"cacheWrite1h", t.cacheWrite1h}};
}
void from_json(const Json& j, TokenCounts& t) {
    t.input = j.at("input").get<int64_t>();
    t.output = j.at("output").get<int64_t>();
    t.cacheRead = j.at("cacheRead").get<int64_t>();
    t.cacheWrite = j.at("cacheWrite").get<int64_t>();
    t.cacheWrite1h = j.at("cacheWrite1h").get<int64_t>();
}

void to_json(Json& j, const ParserState& s) {
    j = Json::object();
    if (s.session) j["session"] = *s.session;
    if (s.project) j["project"] = *s.project;
    if (s.model) j["model"] = *s.model;
    j["fast"] = s.fast;
    j["usesRecords"] = s.usesRecords;
    j["lastTotal"] = s.lastTotal;
    j["subagent"] = s.subagent;
    j["sawMeta"] = s.sawMeta;
    j["pendingFinal"] = s.pendingFinal;
    Json totals = Json::object();
    for (const auto& [model, counts] : s.modelTotals) totals[model] = counts;
    j["modelTotals"] = totals;
}
void from_json(const Json& j, ParserState& s) {
    s = ParserState{};
    if (j.contains("session")) s.session = j.at("session").get<std::string>();
    if (j.contains("project")) s.project = j.at("project").get<std::string>();
    if (j.contains("model")) s.model = j.at("model").get<std::string>();
    s.fast = j.at("fast").get<bool>();
    s.usesRecords = j.at("usesRecords").get<bool>();
    s.lastTotal = j.at("lastTotal").get<int64_t>();
    s.subagent = j.at("subagent").get<bool>();
    s.sawMeta = j.at("sawMeta").get<bool>();
    s.pendingFinal = j.at("pendingFinal").get<bool>();
    const Json& totals = j.at("modelTotals");
    if (!totals.is_object()) throw Json::type_error::create(302, "modelTotals", &totals);
    for (const auto& [model, counts] : totals.items()) s.modelTotals[model] = counts.get<TokenCounts>();
}

void to_json(Json& j, const LimitWindow& w) {
    j = Json{{"id", w.id}, {"title", w.title}, {"usedPercent", w.usedPercent}};
    if (w.resetsAt) j["resetsAt"] = *w.resetsAt - kReferenceEpoch;
    if (w.windowMinutes) j["windowMinutes"] = *w.windowMinutes;
}
void from_json(const Json& j, LimitWindow& w) {
    w = LimitWindow{};
    w.id = j.at("id").get<std::string>();
    w.title = j.at("title").get<std::string>();
    w.usedPercent = j.at("usedPercent").get<double>();
    if (j.contains("resetsAt")) w.resetsAt = j.at("resetsAt").get<double>() + kReferenceEpoch;
    if (j.contains("windowMinutes")) w.windowMinutes = j.at("windowMinutes").get<int64_t>();
}

}  // namespace quillmar
