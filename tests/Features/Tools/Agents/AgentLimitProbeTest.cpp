#include "Features/Tools/Agents/AgentLimitProbe.h"

#include "support/QuillmarTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace quillmar;
using namespace quillmar::AgentLimitProbe;
using Status = AgentLimits::Status;

namespace {

void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

/// A PATH pointing only at an empty folder for the life of the guard, so the
/// machine's own tools never stand in for the fakes.
class PathGuard {
public:
    explicit PathGuard(const QString& path) : m_old(qgetenv("PATH")) { qputenv("PATH", path.toUtf8()); }
    ~PathGuard() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

class AgentLimitProbeTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        home = dir.path() + QStringLiteral("/home");
        QDir().mkpath(home);
    }
    QString at(const QString& relative) const { return home + QLatin1Char('/') + relative; }

    QTemporaryDir dir;
    QString home;
};

}  // namespace

TEST_F(AgentLimitProbeTest, ExecutablesAreFoundInTheirOrder) {
    const QByteArray script = "#!/bin/sh\nexit 0\n";
    // The PATH: /usr/bin-like folder, an empty component, and a folder inside an app bundle.
    const QString bundleBin = dir.path() + QStringLiteral("/Editor.app/Contents/Resources/bin");
    const QString tools = dir.path() + QStringLiteral("/tools");
    writeFile(bundleBin + QStringLiteral("/claude"), script, true);
    EXPECT_EQ(claudeExecutable(home, bundleBin + QStringLiteral("::") + tools), std::nullopt);
    writeFile(tools + QStringLiteral("/claude"), script, true);
    EXPECT_EQ(claudeExecutable(home, bundleBin + QStringLiteral("::") + tools),
              tools + QStringLiteral("/claude"));
    // The home folder's own install wins, and a link there leads to its target.
    const QString real = dir.path() + QStringLiteral("/versions/claude-2");
    writeFile(real, script, true);
    QDir().mkpath(at(QStringLiteral(".local/bin")));
    ASSERT_TRUE(QFile::link(real, at(QStringLiteral(".local/bin/claude"))));
    EXPECT_EQ(claudeExecutable(home, tools), real);
    // A file that is not executable is no candidate.
    writeFile(at(QStringLiteral(".local/bin/codex")), script);
    EXPECT_EQ(codexExecutable(home, {}), std::nullopt);
    // Application bundles given by the caller come first for Codex.
    const QString app = dir.path() + QStringLiteral("/Codex.app");
    writeFile(app + QStringLiteral("/Contents/Resources/codex"), script, true);
    EXPECT_EQ(codexExecutable(home, {dir.path() + QStringLiteral("/Missing.app"), app}),
              app + QStringLiteral("/Contents/Resources/codex"));
}

TEST_F(AgentLimitProbeTest, NodeManagerVersionsNewestFirst) {
    for (const char* v : {"v9.4.0", "v22.3.0", "v18.20.1"})
        QDir().mkpath(at(QStringLiteral(".nvm/versions/node/") + QLatin1String(v)));
    QDir().mkpath(at(QStringLiteral(".local/share/fnm/node-versions/v20.0.0")));
    const QStringList found = nodeManagerBinaries(home, QStringLiteral("codex"));
    const QStringList expected{
        at(QStringLiteral(".nvm/versions/node/v22.3.0/bin/codex")),
        at(QStringLiteral(".nvm/versions/node/v18.20.1/bin/codex")),
        at(QStringLiteral(".nvm/versions/node/v9.4.0/bin/codex")),
        at(QStringLiteral(".local/share/fnm/node-versions/v20.0.0/installation/bin/codex")),
        at(QStringLiteral(".volta/bin/codex")),
        at(QStringLiteral(".bun/bin/codex")),
        at(QStringLiteral("Library/pnpm/codex")),
        at(QStringLiteral(".npm-global/bin/codex"))};
    EXPECT_EQ(found, expected);
}

TEST(AgentLimitProbeNames, PlanNames) {
    struct Case {
        std::optional<std::string> type, tier, plan;
    };
    const Case cases[] = {
        {"claude_pro", "default_claude_MAX_20X", "Max 20\u00d7"},
        {std::nullopt, "max_5x", "Max 5\u00d7"},
        {std::nullopt, "free", std::nullopt},
        {"claude_max", std::nullopt, "Max"},
        {"claude_team", "x", "Team"},
        {"claude_enterprise", std::nullopt, "Enterprise"},
        {"claude_education", std::nullopt, "Education"},
    };
    for (const Case& c : cases) EXPECT_EQ(planName(c.type, c.tier), c.plan) << c.type.value_or("-");
}

TEST_F(AgentLimitProbeTest, AccountFileIsReadWithinItsLimits) {
    const QByteArray account =
        R"({"oauthAccount":{"organizationType":"claude_max","userRateLimitTier":"default_claude_max_5x",
        "accountUuid":"A-1"},"cachedUsageUtilization":{"fetchedAtMs":1700000000000,"utilization":{
        "seven_day":{"utilization":130,"resets_at":"nonsense"},"five_hour":{"utilization":-5,
        "resets_at":"2026-12-17T12:00:00Z"},"seven_day_opus":{"resets_at":"2026-12-17T12:00:00Z"}}}})";
    writeFile(at(QStringLiteral(".claude.json")), account);
    const auto read = claudeAccount(home);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->plan, std::optional<std::string>("Max 5\u00d7"));
    EXPECT_EQ(read->accountID, std::optional<std::string>("A-1"));
    EXPECT_EQ(read->fetchedAt, std::optional<AgentDate>(1700000000));
    ASSERT_EQ(read->cached.size(), 2u);
    EXPECT_EQ(read->cached[0].id, "five_hour");
    EXPECT_EQ(read->cached[0].usedPercent, 0);
    EXPECT_TRUE(read->cached[0].resetsAt);
    EXPECT_EQ(read->cached[1].title, "Weekly");
    EXPECT_EQ(read->cached[1].usedPercent, 100);
    EXPECT_FALSE(read->cached[1].resetsAt);

    // Exactly at the cap is read, one byte more is not; a link is never followed.
    QByteArray padded = "{}";
    padded.append(QByteArray(kAccountFileCap - padded.size(), ' '));
    writeFile(at(QStringLiteral(".claude.json")), padded);
    EXPECT_TRUE(claudeAccount(home));
    writeFile(at(QStringLiteral(".claude.json")), padded + ' ');
    EXPECT_FALSE(claudeAccount(home));
    QFile::remove(at(QStringLiteral(".claude.json")));
    writeFile(dir.path() + QStringLiteral("/real.json"), account);
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/real.json"), at(QStringLiteral(".claude.json"))));
    EXPECT_FALSE(claudeAccount(home));
    for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("{\"oauthAccount\":"), QByteArray()}) {
        QFile::remove(at(QStringLiteral(".claude.json")));
        writeFile(at(QStringLiteral(".claude.json")), bad);
        EXPECT_FALSE(claudeAccount(home)) << bad.toStdString();
    }
}

TEST(AgentLimitProbeReplies, ClaudeRepliesDecideTheStatus) {
    const AgentDate start = 1.8e9;
    ClaudeAccount account;
    account.plan = "Pro";
    account.accountID = "A";
    account.fetchedAt = start + 5;
    ClaudeAccount stale = account;
    stale.fetchedAt = start - 61;
    stale.cached = {LimitWindow{"five_hour", "5-hour", 40, std::nullopt, 300}};
    ClaudeAccount other = account;
    other.accountID = "B";
    auto reply = [](const std::string& response) {
        return QString::fromStdString(
            R"({"type":"control_response","response":{"request_id":"quillmar-usage",)" + response + "}}");
    };
    const QString limits = reply(
        R"("subtype":"success","response":{"subscription_type":"team plan","rate_limits":{"five_hour":{"utilization":12,"resets_at":"2026-12-17T12:00:00+01:30"}}})");
    struct Case {
        const char* name;
        std::optional<QStringList> lines;
        std::optional<ClaudeAccount> before, after;
        Status status;
        std::optional<std::string> plan;
        size_t windows;
    };
    const Case cases[] = {
        {"did not start", std::nullopt, account, account, Status::unreachable, std::nullopt, 0},
        {"no reply", QStringList{QStringLiteral("{}")}, account, account, Status::unreachable, std::nullopt,
         0},
        {"bad JSON", QStringList{QStringLiteral("{\"quillmar-usage\" oops")}, account, account,
         Status::unreachable, std::nullopt, 0},
        {"Log in error", QStringList{reply(R"("subtype":"error","error":"Please Log in first")")}, account,
         account, Status::signedOut, std::nullopt, 0},
        {"Unsupported error", QStringList{reply(R"("subtype":"error","error":"Unsupported request")")},
         account, account, Status::outdated, std::nullopt, 0},
        {"unknown auth: first rule wins", QStringList{reply(R"("subtype":"error","error":"unknown auth")")},
         account, account, Status::outdated, std::nullopt, 0},
        {"other error", QStringList{reply(R"("subtype":"error","error":"boom")")}, account, account,
         Status::unreachable, std::nullopt, 0},
        {"limits, account plan first", QStringList{limits}, account, account, Status::ok, "Pro", 1},
        {"limits, reply's plan without an account", QStringList{limits}, std::nullopt, std::nullopt,
         Status::ok, "Team Plan", 1},
        {"the later reply line is read", QStringList{reply(R"("subtype":"error","error":"boom")"), limits},
         account, account, Status::ok, "Pro", 1},
        {"account changed", QStringList{limits}, account, other, Status::unreachable, std::nullopt, 0},
        {"stale account figures", QStringList{limits}, account, stale, Status::unreachable, "Pro", 1},
        {"no rate limits",
         QStringList{reply(R"("response":{"rate_limits_available":false,"rate_limits":{}})")}, account,
         account, Status::noPlan, "Pro", 0},
        {"limits without known keys", QStringList{reply(R"("response":{"rate_limits":{"other":{}}})")},
         account, account, Status::ok, "Pro", 0},
    };
    for (const Case& c : cases) {
        const Outcome o = interpretClaude(c.lines, c.before, c.after, start);
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.plan, c.plan) << c.name;
        EXPECT_EQ(o.windows.size(), c.windows) << c.name;
        EXPECT_FALSE(o.resetCredits) << c.name;
    }
    const Outcome ok = interpretClaude(QStringList{limits}, account, account, start);
    ASSERT_EQ(ok.windows.size(), 1u);
    // 12:00 at +01:30 is 10:30 UTC.
    EXPECT_EQ(
        ok.windows[0].resetsAt,
        std::optional<AgentDate>(
            QDateTime::fromString(QStringLiteral("2026-12-17T10:30:00Z"), Qt::ISODate).toSecsSinceEpoch()));
}

TEST(AgentLimitProbeReplies, CodexRepliesDecideTheStatus) {
    const QString init = QStringLiteral(R"({"id":1,"result":{}})");
    const QString chatgpt =
        QStringLiteral(R"({"id":2,"result":{"account":{"type":"chatgpt","planType":"PRO"}}})");
    const QString limits = QStringLiteral(
        R"({"id":3,"result":{"rateLimitsByLimitId":{"other":{}},"rateLimits":{"planType":"plus","primary":{"usedPercent":140,"windowDurationMins":10080,"resetsAt":1800000000},"secondary":{"usedPercent":20,"windowDurationMins":60}},"rateLimitResetCredits":{"availableCount":2}}})");
    struct Case {
        const char* name;
        std::optional<QStringList> lines;
        Status status;
        std::optional<std::string> plan;
        std::vector<std::string> ids;
        std::optional<int64_t> credits;
    };
    const Case cases[] = {
        {"did not start", std::nullopt, Status::unreachable, std::nullopt, {}, std::nullopt},
        {"exits after initialize", QStringList{init}, Status::unreachable, std::nullopt, {}, std::nullopt},
        {"initialize unknown",
         QStringList{QStringLiteral(R"({"id":1,"error":{"code":-32601,"message":"x"}})")},
         Status::outdated,
         std::nullopt,
         {},
         std::nullopt},
        {"Not logged in",
         QStringList{init, QStringLiteral(R"({"id":2,"error":{"message":"Not Logged In"}})")},
         Status::signedOut,
         std::nullopt,
         {},
         std::nullopt},
        {"other error on limits",
         QStringList{init, QStringLiteral(R"({"id":3,"error":{"message":"busy"}})")},
         Status::unreachable,
         std::nullopt,
         {},
         std::nullopt},
        {"account null",
         QStringList{init, QStringLiteral(R"({"id":2,"result":{"account":null}})")},
         Status::signedOut,
         std::nullopt,
         {},
         std::nullopt},
        {"API key account after limits",
         QStringList{init, limits, QStringLiteral(R"({"id":2,"result":{"account":{"type":"apiKey"}}})")},
         Status::noPlan,
         std::nullopt,
         {},
         std::nullopt},
        {"account first", QStringList{init, chatgpt, limits}, Status::ok, "Pro", {"session", "weekly"}, 2},
        {"limits first, account without plan",
         QStringList{init, limits, QStringLiteral(R"({"id":2,"result":{"account":{"type":"chatgpt"}}})")},
         Status::ok,
         std::nullopt,
         {"session", "weekly"},
         2},
        {"notifications and junk are passed over",
         QStringList{QStringLiteral("not json"), QStringLiteral(R"({"method":"x"})"), init, limits},
         Status::ok,
         "Plus",
         {"session", "weekly"},
         2},
    };
    for (const Case& c : cases) {
        const Outcome o = interpretCodex(c.lines);
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.plan, c.plan) << c.name;
        std::vector<std::string> ids;
        for (const LimitWindow& w : o.windows) ids.push_back(w.id);
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(o.resetCredits, c.credits) << c.name;
    }
    const Outcome o = interpretCodex(QStringList{init, chatgpt, limits});
    ASSERT_EQ(o.windows.size(), 2u);
    EXPECT_EQ(o.windows[0].title, "1-hour");
    EXPECT_FALSE(o.windows[0].resetsAt);
    EXPECT_EQ(o.windows[1].usedPercent, 100);
    EXPECT_EQ(o.windows[1].resetsAt, std::optional<AgentDate>(1800000000));
    EXPECT_EQ(o.windows[1].title, "Weekly");
    // A long window gets its own key; one without a length counts as the shortest.
    const Outcome other = interpretCodex(QStringList{QStringLiteral(
        R"({"id":3,"result":{"rateLimits":{"primary":{"usedPercent":5,"windowDurationMins":20160},"secondary":{"usedPercent":6}},"rateLimitResetCredits":{}}})")});
    ASSERT_EQ(other.windows.size(), 2u);
    EXPECT_EQ(other.windows[0].id, "session");
    EXPECT_EQ(other.windows[0].title, "Limit");
    EXPECT_EQ(other.windows[1].id, "window-20160");
    EXPECT_FALSE(other.resetCredits);
}

TEST(AgentLimitProbeReplies, EstimatedSessionWindow) {
    const AgentDate day = 1.8e9;
    const auto h = [day](double hours) { return day + hours * 3600; };
    struct Case {
        std::vector<AgentDate> requests;
        AgentDate now;
        std::optional<std::pair<AgentDate, AgentDate>> window;
    };
    const Case cases[] = {
        {{h(15.5), h(10), h(12)}, h(15.75), std::make_pair(h(15.5), h(20.5))},
        {{h(10), h(12), h(15.5)}, h(20.5), std::nullopt},
        {{h(10), h(15)}, h(16), std::make_pair(h(15), h(20))},
        {{}, h(1), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(estimatedSessionWindow(c.requests, 18000, c.now), c.window);
}

TEST_F(AgentLimitProbeTest, ClaudeProbeTalksToTheInstalledTool) {
    // The fake tool records what it was given, then answers like the real one
    // and stays running until it is ended.
    const QString log = dir.path() + QStringLiteral("/claude.log");
    writeFile(at(QStringLiteral(".claude/settings.json")),
              R"({"env":{"HTTPS_PROXY":"http://proxy:3128","SECRET_THING":"no"}})");
    writeFile(at(QStringLiteral(".local/bin/claude")),
              ("#!/bin/sh\n"
               "log='" +
               log.toUtf8() +
               "'\n"
               "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$log\"; done\n"
               "printf '\\n%s|%s|%s|%s\\n' \"$DISABLE_AUTOUPDATER\" \"${CLAUDECODE-unset}\" \"$HTTPS_PROXY\" "
               "\"${SECRET_THING-unset}\" >> \"$log\"\n"
               "read a; read b; printf '%s\\n%s\\n' \"$a\" \"$b\" >> \"$log\"\n"
               "echo '{\"type\":\"control_response\",\"response\":{\"request_id\":\"quillmar-init\"}}'\n"
               "echo '{\"type\":\"control_response\",\"response\":{\"subtype\":\"success\",\"request_id\":"
               "\"quillmar-usage\",\"response\":{\"rate_limits\":{\"seven_day\":{\"utilization\":81}}}}}'\n"
               "exec sleep 60\n"),
              true);
    qputenv("CLAUDECODE", "1");
    QElapsedTimer clock;
    clock.start();
    const Outcome o = checkClaude(home, 20);
    qunsetenv("CLAUDECODE");
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(o.status, Status::ok);
    ASSERT_EQ(o.windows.size(), 1u);
    EXPECT_EQ(o.windows[0].usedPercent, 81);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList recorded = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(recorded.size(), 4);
    EXPECT_EQ(recorded[0],
              QStringLiteral(
                  "[-p][--input-format][stream-json][--output-format][stream-json][--verbose][--tools][]"
                  "[--strict-mcp-config][--mcp-config][{\"mcpServers\":{}}][--setting-sources][][--settings]"
                  "[{\"disableAllHooks\":true}][--no-session-persistence]"));
    EXPECT_EQ(recorded[1], QStringLiteral("1|unset|http://proxy:3128|unset"));
    EXPECT_EQ(recorded.mid(2, 2), claudeInput());
}

TEST_F(AgentLimitProbeTest, ToolsThatFailHangOrBabbleAreUnreachable) {
    const PathGuard path(dir.path() + QStringLiteral("/empty"));
    struct Case {
        const char* name;
        QByteArray body;
    };
    const Case cases[] = {
        {"fails", "exit 3\n"},
        {"hangs", "exec /bin/sleep 60\n"},
        {"bad JSON", "echo '{\"quillmar-usage\": nope'\necho '{\"id\":1,'\nexit 0\n"},
    };
    for (const Case& c : cases) {
        for (const char* tool : {".local/bin/claude", ".local/bin/codex"})
            writeFile(at(QLatin1String(tool)), "#!/bin/sh\n" + c.body, true);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(checkClaude(home, 0.5).status, Status::unreachable) << c.name;
        EXPECT_EQ(checkCodex(home, {}, 0.5).status, Status::unreachable) << c.name;
        EXPECT_LT(clock.elapsed(), 8000) << c.name;
    }
    QFile::remove(at(QStringLiteral(".local/bin/claude")));
    QFile::remove(at(QStringLiteral(".local/bin/codex")));
    EXPECT_EQ(checkClaude(home, 0.5).status, Status::notInstalled);
    EXPECT_EQ(checkCodex(home, {}, 0.5).status, Status::notInstalled);
}

TEST_F(AgentLimitProbeTest, CodexProbeSpeaksItsProtocol) {
    const QString log = dir.path() + QStringLiteral("/codex.log");
    writeFile(at(QStringLiteral(".local/bin/codex")),
              ("#!/bin/sh\n"
               "log='" +
               log.toUtf8() +
               "'\n"
               "printf '[%s]' \"$@\" > \"$log\"; echo >> \"$log\"\n"
               "read init; echo \"$init\" >> \"$log\"\n"
               "echo '{\"method\":\"notice\"}'\n"
               "echo '{\"id\":1,\"result\":{}}'\n"
               "read a; read b; read c; printf '%s\\n%s\\n%s\\n' \"$a\" \"$b\" \"$c\" >> \"$log\"\n"
               "echo '{\"id\":2,\"result\":{\"account\":{\"type\":\"chatgpt\",\"planType\":\"plus\"}}}'\n"
               "echo '{\"id\":3,\"result\":{\"rateLimits\":{\"primary\":{\"usedPercent\":42,"
               "\"windowDurationMins\":300}}}}'\n"
               "exec sleep 60\n"),
              true);
    QElapsedTimer clock;
    clock.start();
    const Outcome o = checkCodex(home, {}, 20);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(o.status, Status::ok);
    EXPECT_EQ(o.plan, std::optional<std::string>("Plus"));
    ASSERT_EQ(o.windows.size(), 1u);
    EXPECT_EQ(o.windows[0].title, "5-hour");
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList recorded = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(recorded.size(), 5);
    EXPECT_EQ(recorded[0], QStringLiteral("[app-server][-c][features.plugins=false]"));
    EXPECT_TRUE(recorded[1].startsWith(QStringLiteral(
        R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"quillmar","title":"Quillmar","version":")")));
    EXPECT_TRUE(recorded[1].endsWith(QStringLiteral(R"("},"capabilities":null}})")));
    EXPECT_EQ(recorded.mid(2, 3),
              (QStringList{QStringLiteral(R"({"method":"initialized"})"),
                           QStringLiteral(R"({"id":2,"method":"account/read","params":{}})"),
                           QStringLiteral(R"({"id":3,"method":"account/rateLimits/read"})")}));
    EXPECT_EQ(codexInitializeLine(QStringLiteral("2.1")),
              QStringLiteral(R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"quillmar",)"
                             R"("title":"Quillmar","version":"2.1"},"capabilities":null}})"));
}
