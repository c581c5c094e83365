#include "Features/Tools/Agents/AgentParsing.h"
#include "Features/Tools/Agents/AgentPricing.h"
#include "Features/Tools/Agents/UsageReport.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>

using namespace quillmar;

namespace {

std::optional<std::string> stringMember(std::string_view line, std::string_view key) {
    JSONLineScanner s(line);
    const auto v = s.value(ByteRange{0, line.size()}, key);
    if (!v) return std::nullopt;
    return s.string(*v);
}

std::optional<double> numberOf(std::string_view raw) {
    JSONLineScanner s(raw);
    return s.number(ByteRange{0, raw.size()});
}

}  // namespace

TEST(JSONLineScanner, WalksStringsEscapesAndNesting) {
    // One backslash escapes the quote, two do not.
    EXPECT_EQ(stringMember(R"({"a":"x\"y","b":1})", "a"), std::optional<std::string>("x\"y"));
    JSONLineScanner two(R"("x\\")");
    EXPECT_EQ(two.skipString(0), std::optional<size_t>(5));
    // Braces inside strings do not count.
    EXPECT_EQ(stringMember(R"({"n":{"t":"}}}"},"later":"found"})", "later"),
              std::optional<std::string>("found"));
    // Trailing comma accepted, missing colon rejected.
    JSONLineScanner trailing(R"({"a":1,})");
    int seen = 0;
    EXPECT_TRUE(trailing.members(0, [&](ByteRange, ByteRange) { return ++seen, true; }));
    EXPECT_EQ(seen, 1);
    JSONLineScanner broken(R"({"a" 1})");
    EXPECT_FALSE(broken.members(0, [](ByteRange, ByteRange) { return true; }));
    // Unterminated containers and strings give none.
    JSONLineScanner open(R"({"a":[1,2)");
    EXPECT_FALSE(open.skipValue(5));
    // Escaped text goes through the JSON reader; invalid UTF-8 is repaired.
    EXPECT_EQ(stringMember(R"({"a":"caf\u00e9"})", "a"), std::optional<std::string>("café"));
    EXPECT_EQ(stringMember("{\"a\":\"x\xff\"}", "a"), std::optional<std::string>("x\xEF\xBF\xBD"));
    // Elements: trailing comma, nested values.
    JSONLineScanner array(R"([1, {"a":[2]}, "s",])");
    std::vector<std::string> elements;
    array.elements(0, [&](ByteRange r) { return elements.emplace_back(array.raw(r)), true; });
    EXPECT_EQ(elements, (std::vector<std::string>{"1", R"({"a":[2]})", R"("s")"}));
}

TEST(JSONLineScanner, ReadsNumbersLikeTheLogsNeed) {
    EXPECT_EQ(numberOf("null"), std::optional<double>(0));
    EXPECT_EQ(numberOf(R"("12")"), std::optional<double>(12));
    EXPECT_EQ(numberOf(R"("12a")"), std::nullopt);
    EXPECT_EQ(numberOf("12a"), std::optional<double>(12));
    EXPECT_EQ(numberOf(std::string(40, '1')), std::nullopt);
    EXPECT_EQ(numberOf(""), std::nullopt);
    EXPECT_EQ(numberOf("1e999"), std::nullopt);
}

TEST(Timestamp, ParsesTheFixedLayout) {
    const double base = 1704164645;  // 2024-01-02T03:04:05Z
    struct Case {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"2024-01-02T03:04:05Z", base},
        {"2024-01-02 03:04:05", base},
        // 03:04:05.250 at +01:30 is 01:34:05.250 UTC.
        {"2024-01-02T03:04:05.250+01:30", base - 5400 + 0.25},
        {"2024-01-02T03:04:05+0130", base - 5400},
        {"2024-01-02T03:04:05+01", base - 3600},
        {"2024-01-02T03:04:05-02:00", base + 7200},
        {"2024-13-02T03:04:05Z", std::nullopt},
        {"2024-01-00T03:04:05Z", std::nullopt},
        {"2024-02-30T00:00:00Z", 1709251200},  // carries into March 1st
        {"2024-01-02T03:04:0", std::nullopt},
        {"2024/01/02T03:04:05Z", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = Timestamp::parse(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-6) << c.text;
        }
    }
    JSONLineScanner ms("1704164645000");
    JSONLineScanner secs("1704164645");
    EXPECT_EQ(AgentParsing::date(ms, {0, ms.count()}), AgentParsing::date(secs, {0, secs.count()}));
}

TEST(StableHash, IsFnv1aWithPartSeparators) {
    EXPECT_EQ(StableHash::of({}), 0xcbf29ce484222325ULL);
    EXPECT_EQ(StableHash::of({""}), 0xcbf29ce484222325ULL);
    EXPECT_EQ(StableHash::of({"abc"}), 0xe71fa2190541574bULL);
    EXPECT_EQ(StableHash::of({"a", "bc"}), 0xe8bd15823051e636ULL);
    EXPECT_EQ(StableHash::of({"ab", "c"}), 0xfd86a083ef3eee44ULL);
}

TEST(AgentParsing, ProjectNamesAndFileContexts) {
    EXPECT_EQ(AgentParsing::projectName(std::string("/home/u/src/app/")), "app");
    EXPECT_EQ(AgentParsing::projectName(std::string("/home/u/src/app")), "app");
    EXPECT_EQ(AgentParsing::projectName(std::string("/")), "");
    EXPECT_EQ(AgentParsing::projectName(std::nullopt), "");
    EXPECT_EQ(AgentParsing::projectName(std::string("/home/u/repo/.claude/worktrees/feature-x")), "repo");
    EXPECT_EQ(AgentParsing::projectName(std::string("/home/u/repo/.codex/worktrees/a/b")), "repo");

    const LogFileContext sub(AgentKind::claude, "/p/proj/sess-1/subagents/agent-2.jsonl");
    EXPECT_TRUE(sub.subagent);
    EXPECT_EQ(sub.session, "sess-1");
    const LogFileContext plain(AgentKind::claude, "/p/proj/agent-2.jsonl");
    EXPECT_FALSE(plain.subagent);
    EXPECT_EQ(plain.session, "agent-2");
    EXPECT_EQ(LogFileContext(AgentKind::copilot, "/c/abc-123/events.jsonl").session, "abc-123");
    EXPECT_EQ(AgentParsing::secondsText(1700000000), "1700000000.0");
    EXPECT_EQ(AgentParsing::secondsText(1700000000.25), "1700000000.25");
}

TEST(AgentModel, CleaningTitlesAndKinds) {
    EXPECT_EQ(TokenCounts::clean(std::nullopt), 0);
    EXPECT_EQ(TokenCounts::clean(-5), 0);
    EXPECT_EQ(TokenCounts::clean(0.9), 0);
    EXPECT_EQ(TokenCounts::clean(12.7), 12);
    EXPECT_EQ(TokenCounts::clean(5e15), 1000000000000LL);
    EXPECT_EQ(TokenCounts::clean(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(TokenCounts::clean(std::numeric_limits<double>::infinity()), 0);

    const std::pair<std::optional<int64_t>, const char*> titles[] = {
        {std::nullopt, "Limit"}, {45, "45-minute"},  {60, "1-hour"},   {720, "12-hour"},  {721, "1-day"},
        {2160, "2-day"},         {8639, "6-day"},    {8640, "Weekly"}, {11520, "Weekly"}, {11521, "8-day"},
        {40319, "28-day"},       {40320, "Monthly"}, {0, "0-hour"}};
    for (const auto& [minutes, title] : titles) EXPECT_EQ(LimitWindow::titleForMinutes(minutes), title);

    EXPECT_EQ(AgentKinds::fromRaw("claude"), AgentKind::claude);
    EXPECT_EQ(AgentKinds::fromRaw("Claude"), std::nullopt);
    EXPECT_EQ(AgentKinds::fromRaw("claude "), std::nullopt);
    EXPECT_EQ((TokenCounts{0, 0, 7, 0, 0}.total()), 7);
}

TEST(AgentPricing, NormalisesAndNamesModels) {
    struct Case {
        const char* model;
        const char* family;
        const char* row;
        const char* name;
    } cases[] = {
        {"claude-sonnet-4-5-20250101", "claude-sonnet-4-5", "claude-sonnet-4-5", "Sonnet 4.5"},
        {"us.anthropic.claude-sonnet-4-20250101-v1:0", "claude-sonnet-4", "claude-sonnet-4", "Sonnet 4"},
        {"anthropic.claude-3-5-sonnet-20240101-v1:0", "claude-3-5-sonnet", "claude-3-5-sonnet", "Sonnet 3.5"},
        {"claude-sonnet-4-5@20250101", "claude-sonnet-4-5", "claude-sonnet-4-5", "Sonnet 4.5"},
        {"claude-sonnet-4-5[1m]", "claude-sonnet-4-5", "claude-sonnet-4-5", "Sonnet 4.5"},
        {"claude-3-haiku-20240101", "claude-3-haiku", "claude-3-haiku", "Haiku 3"},
        {"claude-opus-4-6-thinking", "claude-opus-4-6-thinking", "claude-opus-4-6", "Opus 4.6 Thinking"},
        {"gpt-5.1-codex-max", "gpt-5-1-codex-max", "gpt-5-1-codex-max", "GPT-5.1 Codex Max"},
        {"gpt-4o-mini-2024-01-01", "gpt-4o-mini", "gpt-4o-mini", "GPT-4o Mini"},
        {"o4-mini", "o4-mini", "o4-mini", "O4 Mini"},
        {"codex-mini-latest", "codex-mini", "codex-mini", "Codex Mini"},
        {"gemini-2.5-pro", "gemini-2-5-pro", "gemini-2-5-pro", "Gemini 2.5 Pro"},
        {"grok-code-fast-1", "grok-code-fast-1", "grok-code-fast-1", "Grok Code Fast 1"},
        {"", "", nullptr, "Unknown model"},
        {"claude-opus-4-9", "claude-opus-4-9", nullptr, "Opus 4.9"},
        {"claude-opus-4-20250101", "claude-opus-4", "claude-opus-4", "Opus 4"},
        {"claude-3-opus-20240101", "claude-3-opus", "claude-3-opus", "Opus 3"},
        {"gpt-5", "gpt-5", "gpt-5", "GPT-5"},
        {"o3", "o3", "o3", "O3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgentPricing::normalize(c.model), c.family) << c.model;
        const auto row = AgentPricing::rate(c.model);
        EXPECT_EQ(row ? row->family : std::string("-"), c.row ? c.row : "-") << c.model;
        EXPECT_EQ(AgentPricing::displayName(c.model), c.name) << c.model;
    }
    EXPECT_EQ(AgentPricing::rates().size(), 47u);
}

TEST(AgentPricing, CostsTiersMultipliersAndRecordedCosts) {
    UsageRecord r;
    r.model = "claude-sonnet-4-5";
    r.tokens = {150000, 1000, 60000, 0, 0};
    // 210,000 input-side tokens cross 200,000: input side doubles, output x1.5.
    EXPECT_NEAR(*AgentPricing::cost(r), (3 * 150000 * 2 + 0.3 * 60000 * 2 + 15 * 1000 * 1.5) / 1e6, 1e-12);
    r.tokens = {140000, 1000, 60000, 0, 0};  // exactly 200,000 stays normal
    EXPECT_NEAR(*AgentPricing::cost(r), (3 * 140000 + 0.3 * 60000 + 15 * 1000) / 1e6, 1e-12);

    UsageRecord fast;
    fast.model = "claude-opus-4-6";
    fast.tokens = {1000000, 0, 0, 0, 0};
    fast.fast = true;
    fast.usOnly = true;
    fast.webSearches = 3;
    EXPECT_NEAR(*AgentPricing::cost(fast), 5 * 6 * 1.1 + 0.03, 1e-9);

    UsageRecord unknown;
    unknown.model = "mystery-model";
    unknown.tokens = {10, 0, 0, 0, 0};
    EXPECT_EQ(AgentPricing::cost(unknown), std::nullopt);
    unknown.recordedCost = 0.123;
    EXPECT_EQ(AgentPricing::cost(unknown), std::optional<double>(0.123));
    UsageRecord known = fast;
    known.fast = known.usOnly = false;
    known.webSearches = 0;
    known.recordedCost = 99;
    EXPECT_NEAR(*AgentPricing::cost(known), 5.0, 1e-12);
}

TEST(AgentFormat, Texts) {
    const std::pair<int64_t, const char*> tokens[] = {
        {999, "999"},      {1000, "1.0K"},         {12345, "12.3K"},
        {99999, "100.0K"}, {100000, "100K"},       {999999, "1000K"},
        {1500000, "1.5M"}, {2500000000LL, "2.5B"}, {1000000000000LL, "1.0T"},
        {-2500, "-2500"}};
    for (const auto& [n, text] : tokens) EXPECT_EQ(AgentFormat::tokens(n), QString::fromLatin1(text));
    const std::pair<double, const char*> elapsed[] = {{-5, "0s"},     {59.9, "59s"},   {60, "1m 0s"},
                                                      {125, "2m 5s"}, {3600, "1h 0m"}, {3661, "1h 1m"}};
    for (const auto& [s, text] : elapsed) EXPECT_EQ(AgentFormat::elapsed(s), QString::fromLatin1(text));
    EXPECT_EQ(AgentFormat::percent(150), QStringLiteral("150%"));
    EXPECT_EQ(AgentFormat::percent(-0.4), QStringLiteral("0%"));
    EXPECT_EQ(AgentFormat::percent(80.5), QStringLiteral("81%"));
    const double now = 1e9;
    EXPECT_EQ(AgentFormat::reset(std::nullopt, now), QStringLiteral("Reset time unknown"));
    EXPECT_EQ(AgentFormat::reset(now - 1, now), QStringLiteral("Renewed"));
    EXPECT_EQ(AgentFormat::reset(now + 30, now), QStringLiteral("Resets in 1 min"));
    EXPECT_EQ(AgentFormat::reset(now + 90, now), QStringLiteral("Resets in 1 min"));
    EXPECT_EQ(AgentFormat::reset(now + 3600, now), QStringLiteral("Resets in 1 h"));
    EXPECT_EQ(AgentFormat::reset(now + 5400, now), QStringLiteral("Resets in 1 h 30 min"));
    EXPECT_TRUE(AgentFormat::reset(now + 200000, now).startsWith(QStringLiteral("Resets ")));
    // Far resets name the weekday, hour and minute, never seconds, in every locale.
    const double far = now + 200045;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(far * 1000));
        const QString text = AgentFormat::reset(far, now);
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("Resets ") + locale.toString(when, QStringLiteral("ddd "))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::number(when.time().minute()).rightJustified(2, u'0')))
            << text.toStdString();
        EXPECT_EQ(text.count(u':'), 1) << text.toStdString();
    }
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(AgentFormat::money(12.345), QStringLiteral("$12.35"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(AgentFormat::money(12.345), QStringLiteral("$12.35"));
    EXPECT_EQ(AgentFormat::money(999.999), QStringLiteral("$1,000.00"));
    EXPECT_EQ(AgentFormat::money(1000), QStringLiteral("$1,000"));
    QLocale::setDefault(QLocale::system());
}
