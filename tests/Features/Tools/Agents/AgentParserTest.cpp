#include "Features/Tools/Agents/AgentParsing.h"
#include "Features/Tools/Agents/OpenCodeReader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sqlite3.h>

using namespace quillmar;

namespace {

using Kind = AgentEvent::Kind;

struct Feed {
    AgentKind agent;
    LogFileContext context;
    ParserState state;
    AgentDate since = 0;

    explicit Feed(AgentKind a, std::string path = "/logs/proj/sess.jsonl")
        : agent(a), context(a, std::move(path)) {}

    AgentEvents line(const std::string& text) {
        JSONLineScanner s(text);
        switch (agent) {
            case AgentKind::claude: return ClaudeLogParser::parse(s, context, state, since);
            case AgentKind::codex: return CodexLogParser::parse(s, context, state, since);
            case AgentKind::copilot: return CopilotLogParser::parse(s, context, state, since);
            case AgentKind::opencode: break;
        }
        return {};
    }
};

std::vector<Kind> kinds(const AgentEvents& events) {
    std::vector<Kind> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
}

std::string reply(const std::string& usage, const std::string& extra = "",
                  const std::string& model = "claude-sonnet-4-5", const std::string& stop = "null") {
    return R"({"type":"assistant","timestamp":"2026-01-05T10:00:00Z","sessionId":"s1","requestId":"r1","cwd":"/w/app",)" +
           extra + R"("message":{"id":"m1","model":")" + model + R"(","stop_reason":)" + stop +
           R"(,"usage":)" + usage + "}}";
}

std::string user(const std::string& content, const std::string& extra = "") {
    return R"({"type":"user","timestamp":"2026-01-05T10:00:01Z","sessionId":"s1",)" + extra +
           R"("message":{"role":"user","content":)" + content + "}}";
}

}  // namespace

TEST(ClaudeLogParser, RepliesGiveUsageAndTurnEvents) {
    Feed f(AgentKind::claude);
    const auto a = f.line(reply(R"({"input_tokens":10,"output_tokens":5})"));
    ASSERT_EQ(kinds(a), (std::vector{Kind::usage, Kind::activity}));
    EXPECT_EQ(a[0].record.key, StableHash::of({"claude", "m1", "r1"}));
    EXPECT_EQ(a[0].record.project, "app");
    EXPECT_EQ(a[0].record.session, "s1");
    EXPECT_EQ(f.state.model, std::optional<std::string>("claude-sonnet-4-5"));
    // Repeated replies carry the same key.
    EXPECT_EQ(f.line(reply(R"({"input_tokens":10,"output_tokens":9})"))[0].record.key, a[0].record.key);

    const auto end = f.line(reply(R"({"input_tokens":1})", "", "claude-sonnet-4-5", R"("end_turn")"));
    ASSERT_EQ(kinds(end), (std::vector{Kind::usage, Kind::turnEnd}));
    EXPECT_TRUE(end[1].completed);
    const auto refused = f.line(reply(R"({"input_tokens":1})", "", "claude-sonnet-4-5", R"("refusal")"));
    EXPECT_FALSE(refused[1].completed);
    const auto apiError =
        f.line(reply(R"({"input_tokens":1})", R"("isApiErrorMessage":true,)", "m", R"("end_turn")"));
    EXPECT_FALSE(apiError[1].completed);

    // A synthetic model: no usage, no model change, still its turn event.
    f.state.model = "keep";
    EXPECT_EQ(kinds(f.line(reply(R"({"input_tokens":10})", "", "<synthetic>", R"("end_turn")"))),
              (std::vector{Kind::turnEnd}));
    EXPECT_EQ(f.state.model, std::optional<std::string>("keep"));
    // Only zeros: no usage event, but the model is remembered.
    EXPECT_EQ(kinds(f.line(reply(R"({"input_tokens":0})", "", "claude-opus-4-6"))),
              (std::vector{Kind::activity}));
    EXPECT_EQ(f.state.model, std::optional<std::string>("claude-opus-4-6"));
}

// Records written with JSON whitespace around the type's colon are records all the same;
// other types stay skipped however they are spaced.
TEST(ClaudeLogParser, TheTypeIsFoundWithSpacesAroundTheColon) {
    auto spaced = [](std::string line, const std::string& from, const std::string& to) {
        line.replace(line.find(from), from.size(), to);
        return line;
    };
    const std::string usage = R"({"input_tokens":10,"output_tokens":5})";
    const std::string replies[] = {
        spaced(reply(usage), R"("type":"assistant")", R"("type": "assistant")"),
        spaced(reply(usage), R"("type":"assistant")", "\"type\" :\t\"assistant\"")};
    for (const std::string& line : replies) {
        Feed f(AgentKind::claude);
        EXPECT_EQ(kinds(f.line(line)), (std::vector{Kind::usage, Kind::activity})) << line;
    }
    Feed f(AgentKind::claude);
    EXPECT_TRUE(f.line(spaced(reply(usage), R"("type":"assistant")", R"("type": "system")")).empty());
    EXPECT_TRUE(f.line(spaced(reply(usage), R"("type":"assistant")", R"("type": "assistants")")).empty());
}

TEST(ClaudeLogParser, SplitsCacheWrites) {
    struct Case {
        const char* usage;
        int64_t write5m, write1h;
    } cases[] = {
        {R"({"cache_creation_input_tokens":1000,"cache_creation":{"ephemeral_1h_input_tokens":300}})", 700,
         300},
        {R"({"cache_creation_input_tokens":1000,"cache_creation":{"ephemeral_1h_input_tokens":300,"ephemeral_5m_input_tokens":500}})",
         500, 300},
        {R"({"cache_creation_input_tokens":1000,"cache_creation":{"ephemeral_1h_input_tokens":1500}})", 0,
         1000},
        {R"({"cache_creation_input_tokens":0,"output_tokens":1,"cache_creation":{"ephemeral_1h_input_tokens":9}})",
         0, 0},
    };
    for (const auto& c : cases) {
        Feed f(AgentKind::claude);
        const auto e = f.line(reply(c.usage));
        ASSERT_FALSE(e.empty()) << c.usage;
        EXPECT_EQ(e[0].record.tokens.cacheWrite, c.write5m) << c.usage;
        EXPECT_EQ(e[0].record.tokens.cacheWrite1h, c.write1h) << c.usage;
    }
    Feed f(AgentKind::claude);
    const auto e = f.line(reply(
        R"({"input_tokens":1,"speed":"fast","inference_geo":"us","server_tool_use":{"web_search_requests":2}})"));
    EXPECT_TRUE(e[0].record.fast);
    EXPECT_TRUE(e[0].record.usOnly);
    EXPECT_EQ(e[0].record.webSearches, 2);
}

TEST(ClaudeLogParser, UserLinesClassifyTurns) {
    struct Case {
        std::string content;
        std::string extra;
        std::vector<Kind> expected;
        bool completed = false;
    } cases[] = {
        {R"("hello")", "", {Kind::turnStart}},
        {R"("[Request interrupted by user]")", "", {Kind::turnEnd}, false},
        {R"("Caveat: the messages below")", "", {Kind::activity}},
        {R"([{"type":"image","source":{}}])", "", {Kind::turnStart}},
        {R"([{"type":"text","text":"go"},{"type":"tool_result","content":"x"}])", "", {Kind::activity}},
        {R"([{"type":"tool_result","content":"}{"}])", "", {Kind::activity}},
        {R"("hello")", R"("isMeta":true,)", {}},
        {R"("x")", R"("toolEndsTurn":true,)", {Kind::turnEnd}, true},
        {R"("hello")", R"("isSidechain":true,)", {Kind::activity}},
    };
    for (const auto& c : cases) {
        Feed f(AgentKind::claude);
        const auto e = f.line(user(c.content, c.extra));
        EXPECT_EQ(kinds(e), c.expected) << c.content << c.extra;
        if (!e.empty() && e[0].kind == Kind::turnEnd) {
            EXPECT_EQ(e[0].completed, c.completed) << c.content;
        }
    }
}

TEST(ClaudeLogParser, OldLinesSubagentsAndDamage) {
    Feed f(AgentKind::claude);
    f.since = 2e9;  // after every line
    EXPECT_TRUE(f.line(reply(R"({"input_tokens":10})")).empty());
    EXPECT_EQ(f.state.project, std::nullopt);  // not even the project moves

    Feed sub(AgentKind::claude, "/p/proj/sess/subagents/a.jsonl");
    EXPECT_EQ(kinds(sub.line(user(R"("hi")"))), (std::vector{Kind::activity}));
    EXPECT_EQ(kinds(sub.line(reply(R"({"input_tokens":3})", "", "m", R"("end_turn")"))),
              (std::vector{Kind::usage, Kind::activity}));
    EXPECT_EQ(sub.state.model, std::nullopt);

    Feed broken(AgentKind::claude);
    const std::string full = reply(R"({"input_tokens":10})");
    for (size_t cut : {size_t(5), full.size() / 2, full.size() - 2})
        EXPECT_NO_THROW(broken.line(full.substr(0, cut)));
    EXPECT_TRUE(broken.line(R"({"type":"assistant"})").empty());  // no timestamp
    EXPECT_TRUE(broken.line(R"({"kind":"summary"})").empty());    // quick filter
}

TEST(CodexLogParser, TotalsRecordsHeadersAndLimits) {
    Feed f(AgentKind::codex, "/c/2026/01/05/rollout-abc.jsonl");
    const auto at = [](const char* kind, const std::string& payload,
                       const char* ts = "2026-01-05T10:00:00Z") {
        return std::string(R"({"timestamp":")") + ts + R"(","type":")" + kind + R"(","payload":)" + payload +
               "}";
    };
    EXPECT_TRUE(f.line(at("session_meta", R"({"id":"hdr","cwd":"/w/tool","session_id":"thr"})")).empty());
    EXPECT_EQ(f.state.session, std::optional<std::string>("thr"));
    EXPECT_EQ(f.state.project, std::optional<std::string>("tool"));
    // A second header changes nothing.
    f.line(at("session_meta", R"({"id":"other","cwd":"/w/else"})"));
    EXPECT_EQ(f.state.project, std::optional<std::string>("tool"));
    f.line(at("turn_context", R"({"model":"gpt-5-codex","service_tier":"priority"})"));
    EXPECT_TRUE(f.state.fast);

    const auto count = [&](int total, int input) {
        return at("event_msg",
                  R"({"type":"token_count","info":{"total_token_usage":{"total_tokens":)" +
                      std::to_string(total) + R"(},"last_token_usage":{"input_tokens":)" +
                      std::to_string(input) +
                      R"(,"cached_input_tokens":800,"cache_write_input_tokens":300,"output_tokens":5}}})");
    };
    auto e = f.line(count(500, 1000));
    ASSERT_EQ(kinds(e), (std::vector{Kind::usage}));
    EXPECT_EQ(e[0].record.tokens, (TokenCounts{0, 5, 800, 300, 0}));
    EXPECT_EQ(e[0].record.model, "gpt-5-codex");
    EXPECT_EQ(e[0].record.key, StableHash::of({"codex-total", "thr", "500"}));
    EXPECT_TRUE(f.line(count(500, 2000)).empty());  // total did not grow
    EXPECT_EQ(f.line(count(800, 2000))[0].record.tokens.input, 900);

    // Per-response records switch the file over for good.
    e = f.line(at("token_usage_record", R"({"usage":{"input_tokens":10},"turn_id":"t1"})"));
    ASSERT_EQ(kinds(e), (std::vector{Kind::usage}));
    EXPECT_EQ(e[0].record.key, StableHash::of({"codex", "t1" + std::string("1767607200.0")}));
    const std::string limits =
        R"("rate_limits":{"plan_type":"pro","primary":{"used_percent":130,"window_minutes":300,"resets_at":1767610000},)"
        R"("secondary":{"used_percent":12.5,"window_minutes":10080,"resets_in_seconds":60}})";
    e = f.line(at(
        "event_msg",
        R"({"type":"token_count",)" + limits +
            R"(,"info":{"total_token_usage":{"total_tokens":5000},"last_token_usage":{"input_tokens":1}}})"));
    ASSERT_EQ(kinds(e), (std::vector{Kind::limits}));
    const auto& w = e[0].reading.windows;
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].id, "session");
    EXPECT_EQ(w[0].title, "5-hour");
    EXPECT_EQ(w[0].usedPercent, 100);
    EXPECT_EQ(w[1].id, "weekly");
    EXPECT_EQ(w[1].resetsAt, std::optional<double>(1767607200 + 60));
    EXPECT_EQ(e[0].reading.plan, std::optional<std::string>("pro"));

    EXPECT_EQ(kinds(f.line(at("event_msg", R"({"type":"task_started"})"))), (std::vector{Kind::turnStart}));
    e = f.line(at("event_msg", R"({"type":"turn_aborted"})"));
    EXPECT_FALSE(e[0].completed);
    EXPECT_TRUE(f.line(at("response_item", R"({"type":"message"})")).empty());
}

TEST(CodexLogParser, LimitWindowsAndSubagents) {
    JSONLineScanner other(R"({"limit_id":"other","primary":{"used_percent":5}})");
    EXPECT_FALSE(CodexLogParser::limitReading(other, {0, other.count()}, 0));
    JSONLineScanner month(
        R"({"primary":{"used_percent":5,"window_minutes":43200},"secondary":{"window_minutes":60}})");
    const auto r = CodexLogParser::limitReading(month, {0, month.count()}, 0);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->windows.size(), 1u);  // the window without a percentage is dropped
    EXPECT_EQ(r->windows[0].id, "window-43200");

    Feed f(AgentKind::codex);
    f.line(
        R"({"timestamp":"2026-01-05T10:00:00Z","type":"session_meta","payload":{"id":"x","source":{"subagent":{"k":1}}}})");
    const auto e = f.line(
        R"({"timestamp":"2026-01-05T10:00:00Z","type":"event_msg","payload":{"type":"task_started"}})");
    ASSERT_EQ(kinds(e), (std::vector{Kind::activity}));
    EXPECT_EQ(e[0].project, std::nullopt);
}

TEST(CopilotLogParser, CountsSummaryGrowthAndTurns) {
    Feed f(AgentKind::copilot, "/cp/sess-9/events.jsonl");
    const auto ev = [](const char* type, const std::string& data, const char* extra = "") {
        return std::string(R"({"type":")") + type + R"(","timestamp":"2026-01-05T10:00:00Z","id":"e1",)" +
               extra + R"("data":)" + data + "}";
    };
    f.line(ev("session.start", R"({"sessionId":"cs","selectedModel":"gpt-5","context":{"cwd":"/w/site"}})"));
    EXPECT_EQ(f.state.session, std::optional<std::string>("cs"));
    EXPECT_EQ(f.state.project, std::optional<std::string>("site"));
    const auto shutdown = [&](int input) {
        return ev("session.shutdown", R"({"modelMetrics":{"gpt-5":{"usage":{"inputTokens":)" +
                                          std::to_string(input) +
                                          R"(},"tokenDetails":{"input":{"tokenCount":99999}}}}})");
    };
    auto e = f.line(shutdown(100));
    ASSERT_EQ(kinds(e), (std::vector{Kind::usage}));
    EXPECT_EQ(e[0].record.tokens.input, 100);
    f.since = 2e9;
    EXPECT_TRUE(f.line(shutdown(180)).empty());  // old, but the totals move on
    f.since = 0;
    EXPECT_EQ(f.line(shutdown(250))[0].record.tokens.input, 70);

    EXPECT_EQ(kinds(f.line(ev("user.message", "{\"content\":\"hi\"}"))), (std::vector{Kind::turnStart}));
    f.line(ev("assistant.message", R"({"model":"gpt-5","toolRequests":[{"id":1}]})"));
    EXPECT_EQ(kinds(f.line(ev("assistant.turn_end", "{\"k\":1}"))), (std::vector{Kind::activity}));
    f.line(ev("assistant.message", R"({"phase":"thinking"})"));
    EXPECT_FALSE(f.state.pendingFinal);
    f.line(ev("assistant.message", R"({"content":"done"})"));
    e = f.line(ev("assistant.turn_end", "{\"k\":1}"));
    ASSERT_EQ(kinds(e), (std::vector{Kind::turnEnd}));
    EXPECT_TRUE(e[0].completed);
    f.line(ev("assistant.message", R"({"content":"done"})"));
    EXPECT_EQ(kinds(f.line(ev("user.message", "{\"c\":1}", R"("agentId":"sub",)"))),
              (std::vector{Kind::activity}));
    EXPECT_TRUE(f.state.pendingFinal);  // a subagent's line leaves it alone
    EXPECT_FALSE(f.line(ev("abort", "{\"r\":1}"))[0].completed);
}

// A read that the quit (or a newer scan) stops ends at once and fails, leaving the position where
// it was: the next read takes every row.
TEST(OpenCodeReader, AStoppedReadFailsAndTheNextReadsEverything) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("big.db").toStdString();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* sql =
        "CREATE TABLE session(id TEXT, directory TEXT, parent_id TEXT);"
        "CREATE TABLE message(id TEXT, session_id TEXT, time_created INTEGER, time_updated INTEGER, data "
        "TEXT);"
        "INSERT INTO session VALUES('s1','/w/web',NULL);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO message SELECT 'm' || i, 's1', 1000000 + i, 1000000 + i, "
        "'{\"role\":\"assistant\",\"tokens\":{\"input\":1}}' FROM n;";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    OpenCodeReader reader(path);
    int asked = 0;
    reader.stopped = [&] { return ++asked > 2; };
    EXPECT_FALSE(reader.read(0)) << "stopped in the middle";
    EXPECT_GT(asked, 2);
    EXPECT_EQ(reader.lastUpdated, 0);
    reader.stopped = [] { return false; };
    const auto all = reader.read(0);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->rows.size(), 20000u);
}

TEST(OpenCodeReader, ReadsBothLayoutsReadOnlyAndNoticesDeletions) {
    QTemporaryDir dir;
    for (bool newer : {false, true}) {
        const std::string path = dir.filePath(newer ? "new.db" : "old.db").toStdString();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const std::string messages = newer ? "session_message" : "message";
        const std::string sessions = newer ? "session_v2" : "session";
        const std::string role = newer ? "type TEXT, " : "";
        std::string sql = "CREATE TABLE " + sessions + "(id TEXT, directory TEXT" +
                          (newer ? "" : ", parent_id TEXT") + ");CREATE TABLE " + messages +
                          "(id TEXT, session_id TEXT, " + role +
                          "time_created INTEGER, time_updated INTEGER, data TEXT);"
                          "INSERT INTO " +
                          sessions + " VALUES('s1','/w/web'" + (newer ? "" : ",NULL") + ");";
        if (!newer) sql += "INSERT INTO session VALUES('child','/w/web','s1');";
        auto insert = [&](const char* id, const char* session, const char* roleValue, int created,
                          int updated, const char* data) {
            sql += "INSERT INTO " + messages + " VALUES('" + id + "','" + session + "'," +
                   (newer ? "'" + std::string(roleValue) + "'," : "") + std::to_string(created) + "," +
                   std::to_string(updated) + ",'" + data + "');";
        };
        insert("u1", "s1", "user", 1000000, 1000000, R"({"role":"user"})");
        insert(
            "a1", "s1", "assistant", 1001000, 1005000,
            R"({"role":"assistant","modelID":"claude-sonnet-4-5","tokens":{"input":10,"output":4,"reasoning":1,"cache":{"read":2,"write":3}},"cost":0.5,"finish":"stop","time":{"completed":1004000}})");
        insert(
            "a2", "s1", "assistant", 1002000, 1006000,
            R"({"role":"assistant","tokens":{"input":1},"finish":"tool-calls","time":{"completed":1004000},"error":{"x":1}})");
        if (!newer) insert("c1", "child", "user", 1003000, 1007000, R"({"role":"user"})");
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;

        OpenCodeReader reader(path);
        auto result = reader.read(0);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->rows.size(), newer ? 3u : 4u);
        EXPECT_FALSE(result->reset);
        const auto& a1 = result->rows[1];
        EXPECT_EQ(a1.role, "assistant");
        EXPECT_EQ(a1.tokens, (TokenCounts{10, 5, 2, 3, 0}));
        EXPECT_EQ(a1.directory, "/w/web");
        auto events = OpenCodeReader::events(a1);
        ASSERT_EQ(kinds(events), (std::vector{Kind::usage, Kind::turnEnd}));
        EXPECT_EQ(events[0].record.date, 1001);
        EXPECT_EQ(events[1].date, 1004);
        EXPECT_TRUE(events[1].completed);
        EXPECT_EQ(events[0].record.recordedCost, std::optional<double>(0.5));
        EXPECT_EQ(kinds(OpenCodeReader::events(result->rows[2])), (std::vector{Kind::usage, Kind::activity}));
        if (!newer) {
            const auto child = OpenCodeReader::events(result->rows[3]);
            ASSERT_EQ(kinds(child), (std::vector{Kind::activity}));
            EXPECT_EQ(child[0].session, "s1");
        }
        // Nothing new: an empty list, not a failure.
        result = reader.read(0);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->rows.empty());
        // A deletion resets and reads everything again.
        ASSERT_EQ(sqlite3_exec(db, ("DELETE FROM " + messages + " WHERE id='u1'").c_str(), nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        result = reader.read(0);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->reset);
        EXPECT_EQ(result->rows.size(), newer ? 2u : 3u);
        sqlite3_close(db);
    }
    OpenCodeReader missing(dir.filePath("absent.db").toStdString());
    EXPECT_FALSE(missing.read(0));
}
