#include "Features/Tools/Agents/AgentLedger.h"
#include "Features/Tools/Agents/UsageReport.h"

#include <gtest/gtest.h>

using namespace quillmar;

namespace {

UsageRecord record(uint64_t key, AgentDate date, int64_t input, std::string model = "claude-sonnet-4-5",
                   AgentKind agent = AgentKind::claude, std::string project = "app") {
    UsageRecord r;
    r.agent = agent;
    r.key = key;
    r.date = date;
    r.model = std::move(model);
    r.project = std::move(project);
    r.session = "s";
    r.tokens.input = input;
    return r;
}

UsageTotals sum(const AgentLedger& l) {
    UsageTotals t;
    for (const auto& [k, b] : l.buckets()) t += b;
    return t;
}

const AgentSet kAll{AgentKind::claude, AgentKind::codex, AgentKind::opencode, AgentKind::copilot};

}  // namespace

TEST(AgentLedger, CountsEachKeyOnceAndTracksHolders) {
    AgentLedger l;
    const auto r = record(1, 36000, 100);
    EXPECT_TRUE(l.add(r, 1));
    EXPECT_FALSE(l.add(r, 1));
    EXPECT_FALSE(l.add(r, 2));
    EXPECT_EQ(sum(l).tokens.input, 100);
    EXPECT_EQ(sum(l).requests, 1);
    l.takeBack(1);
    EXPECT_EQ(l.entryCount(), 1u);  // still held by file 2
    l.takeBack(2);
    EXPECT_EQ(l.entryCount(), 0u);
    EXPECT_EQ(l.bucketCount(), 0u);  // no zero bucket is kept
}

TEST(AgentLedger, RepeatedKeyKeepsTheLargerRecord) {
    AgentLedger l;
    EXPECT_TRUE(l.add(record(1, 36000, 100), 1));
    AgentLedger::Growth growth;
    // A streamed reply: the same key with a larger count replaces the partial one.
    EXPECT_FALSE(l.add(record(1, 36000, 250), 1, &growth));
    EXPECT_EQ(growth.tokens, 150);
    EXPECT_EQ(sum(l).tokens.input, 250);
    EXPECT_EQ(sum(l).requests, 1);
    // A smaller repeat changes nothing.
    EXPECT_FALSE(l.add(record(1, 36000, 50), 1));
    EXPECT_EQ(sum(l).tokens.input, 250);
    // update replaces whatever was there, the request count stays.
    l.update(record(1, 36000, 7), -1);
    EXPECT_EQ(sum(l).tokens.input, 7);
    EXPECT_EQ(sum(l).requests, 1);
}

TEST(AgentLedger, PrunesRowsHoursAndUnpriced) {
    AgentLedger l;
    l.add(record(1, 3600 * 10 + 10, 1), 1);
    l.add(record(2, 3600 * 11 + 10, 2), 1);
    l.add(record(3, 3600 * 11 + 20, 4, "mystery"), 2);
    l.prune(3600 * 11 + 1800);  // mid-hour: that hour stays
    EXPECT_FALSE(l.contains(1));
    EXPECT_TRUE(l.contains(2));
    EXPECT_EQ(sum(l).unpriced, 1);
    EXPECT_TRUE(l.rows({}).empty());
    const auto rows = l.rows(kAll);
    ASSERT_EQ(rows.size(), 2u);  // two models
    const auto hours = l.hours(0, kAll);
    ASSERT_EQ(hours.size(), 1u);
    EXPECT_EQ(hours[0].tokens, 6);
    EXPECT_EQ(hours[0].hour, 3600.0 * 11);

    // Different hours of one local day make one row; 23:30 and 00:30 make two.
    AgentLedger days;
    const AgentDate midnight = agentStartOfDay(1767607200);
    days.add(record(10, midnight + 3600, 1), 1);
    days.add(record(11, midnight + 7200, 1), 1);
    days.add(record(12, midnight - 1800, 1), 1);
    days.add(record(13, midnight + 1800, 1), 1);
    const auto dayRows = days.rows(kAll);
    ASSERT_EQ(dayRows.size(), 2u);
    EXPECT_EQ(dayRows[1].totals.requests, 3);
}

TEST(AgentLedger, EncodesDecodesAndRejectsDamage) {
    AgentLedger l;
    l.add(record(1, 36000, 10), 7);
    l.add(record(1, 36000, 10), -1);
    l.add(record(2, 36000, 20, "mystery"), -1);
    BinaryWriter w;
    l.encode(w, {-1});
    AgentLedger back;
    BinaryReader r(w.data());
    ASSERT_TRUE(back.decode(r));
    EXPECT_EQ(back.entryCount(), 1u);  // the entry held only by -1 is left out
    ASSERT_TRUE(back.entry(1));
    EXPECT_EQ(back.entry(1)->holders, std::vector<int32_t>{7});
    EXPECT_EQ(back.entry(1)->tokens.input, 10);
    EXPECT_TRUE(back.entry(1)->priced);

    auto decodes = [](const QByteArray& bytes) {
        AgentLedger d;
        BinaryReader reader(bytes);
        return d.decode(reader);
    };
    // Cut anywhere inside: rejected.
    for (qsizetype cut = 0; cut < w.data().size(); cut += 7) EXPECT_FALSE(decodes(w.data().left(cut))) << cut;
    BinaryWriter tooMany;
    tooMany.write(uint32_t(5000000));
    EXPECT_FALSE(decodes(tooMany.data()));

    auto entryBytes = [](int32_t model, uint8_t priced) {
        BinaryWriter b;
        b.write(uint32_t(1));
        b.write(std::string("m"));
        b.write(uint32_t(1));
        b.write(uint64_t(9));
        b.write(uint8_t(0));
        b.write(int32_t(10));
        b.write(model);
        b.write(int32_t(0));
        for (int i = 0; i < 5; ++i) b.write(int64_t(1));
        b.write(0.5);
        b.write(priced);
        b.write(uint8_t(1));
        b.write(int32_t(3));
        return b.data();
    };
    EXPECT_FALSE(decodes(entryBytes(1, 1)));  // model id equal to the string count
    AgentLedger loose;
    BinaryReader two(entryBytes(0, 2));
    ASSERT_TRUE(loose.decode(two));
    EXPECT_FALSE(loose.entry(9)->priced);
}

TEST(UsageReport, PeriodsFiltersAndBreakdowns) {
    const AgentDate now = agentStartOfDay(1767607200) + 12 * 3600;
    const AgentDate today = agentStartOfDay(now);
    auto row = [](AgentDate day, AgentKind agent, std::string model, std::string project, int64_t tokens) {
        UsageRow r;
        r.day = day;
        r.agent = agent;
        r.model = std::move(model);
        r.project = std::move(project);
        r.totals.tokens.input = tokens;
        r.totals.requests = 1;
        return r;
    };
    const std::vector<UsageRow> rows{
        row(agentAddDays(today, -5), AgentKind::claude, "claude-sonnet-4-5", "app", 100),
        row(agentAddDays(today, -8), AgentKind::codex, "gpt-5", "tool", 10),
        row(today, AgentKind::claude, "claude-sonnet-4-5", "", 5),
        row(today, AgentKind::claude, "claude-sonnet-4-5", "Other", 6),
        row(today, AgentKind::codex, "gpt-5", "tool", 1),
    };
    const auto empty = UsageReport::make({}, AgentPeriod::week, std::nullopt, now);
    EXPECT_TRUE(empty.byAgent.empty() && empty.byModel.empty() && empty.byProject.empty() &&
                empty.days.empty());

    const auto todayReport = UsageReport::make(rows, AgentPeriod::today, std::nullopt, now);
    EXPECT_EQ(todayReport.totals.tokens.input, 12);
    ASSERT_EQ(todayReport.byProject.size(), 2u);
    EXPECT_EQ(todayReport.byProject[0].name, "Other");  // the empty project and "Other" share a slice
    EXPECT_EQ(todayReport.byProject[0].totals.tokens.input, 11);
    // Five days ago is charted but not counted today.
    EXPECT_EQ(todayReport.days.front().day, agentAddDays(today, -5));

    const auto month = UsageReport::make(rows, AgentPeriod::month, std::nullopt, now);
    EXPECT_EQ(month.totals.tokens.input, 122);
    ASSERT_EQ(month.byAgent.size(), 2u);
    EXPECT_EQ(month.byAgent[0].name, "Claude Code");
    EXPECT_EQ(month.byAgent[0].id(), "claudeClaude Code");
    EXPECT_EQ(UsageReport::make(rows, AgentPeriod::week, std::nullopt, now).totals.tokens.input, 112);

    const auto codex = UsageReport::make(rows, AgentPeriod::month, AgentKind::codex, now);
    EXPECT_EQ(codex.totals.tokens.input, 11);
    for (const auto& d : codex.days) EXPECT_EQ(d.series, "GPT-5");
    const auto all = UsageReport::make(rows, AgentPeriod::week, std::nullopt, now);
    std::set<std::string> series;
    for (const auto& d : all.days) series.insert(d.series);
    EXPECT_EQ(series, (std::set<std::string>{"Claude", "Codex"}));
    // Same agent, model and day from two projects: one point.
    int todayClaude = 0;
    for (const auto& d : all.days)
        if (d.day == today && d.series == "Claude") todayClaude += 1;
    EXPECT_EQ(todayClaude, 1);
    EXPECT_EQ(AgentPeriods::start(AgentPeriod::week, now), agentAddDays(today, -6));
}
