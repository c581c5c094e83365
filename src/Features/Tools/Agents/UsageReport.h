#pragma once

#include "Features/Tools/Agents/AgentModel.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace quillmar {

/// One period's usage condensed for the views: totals, breakdowns and the
/// daily chart. A pure function of the ledger rows.
struct UsageReport {
    struct Slice {
        std::string name;
        std::optional<AgentKind> agent;
        UsageTotals totals;
        bool operator==(const Slice&) const = default;
        std::string id() const { return (agent ? AgentKinds::rawValue(*agent) : "") + name; }
    };
    struct DayPoint {
        AgentDate day = 0;
        std::string series;
        int64_t tokens = 0;
        double cost = 0;
        bool operator==(const DayPoint&) const = default;
    };

    AgentPeriod period = AgentPeriod::week;
    UsageTotals totals;
    std::vector<Slice> byAgent;
    std::vector<Slice> byModel;
    std::vector<Slice> byProject;
    std::vector<DayPoint> days;
    bool operator==(const UsageReport&) const = default;

    static UsageReport make(const std::vector<UsageRow>& rows, AgentPeriod period,
                            std::optional<AgentKind> agent, AgentDate now);
};

/// The short texts of token counts, money, durations, percentages and resets.
namespace AgentFormat {
QString tokens(int64_t count);
QString money(double dollars);
QString elapsed(double seconds);
QString percent(double value);
QString reset(std::optional<AgentDate> date, AgentDate now);
}  // namespace AgentFormat

}  // namespace quillmar
