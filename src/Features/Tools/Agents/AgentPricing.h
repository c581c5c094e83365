#pragma once

#include "Features/Tools/Agents/AgentModel.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmar::AgentPricing {

/// One built-in price row, in US dollars per million tokens.
struct Rate {
    std::string family;
    double input = 0;
    double output = 0;
    double cacheRead = 0;
    double cacheWrite = 0;
    double cacheWrite1h = 0;
    double fastMultiplier = 1;
    std::optional<int64_t> longContextAbove;
    double longInputMultiplier = 1;
    double longOutputMultiplier = 1;
    bool operator==(const Rate&) const = default;
};

const std::vector<Rate>& rates();
std::string normalize(const std::string& model);
std::optional<Rate> rate(const std::string& model);
std::optional<double> cost(const UsageRecord& record);
std::string displayName(const std::string& model);

}  // namespace quillmar::AgentPricing
