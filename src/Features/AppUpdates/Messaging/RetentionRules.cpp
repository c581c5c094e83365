#include "Features/AppUpdates/Messaging/RetentionRules.h"

#include <algorithm>
#include <vector>

namespace quillmar {

bool RetentionRules::matches(const ChatFile& file, bool isExtraCopy, const QDateTime& now,
                             const QTimeZone& zone) const {
    std::vector<bool> verdicts;
    if (ageDays) {
        const QDateTime cutoff = now.toTimeZone(zone).addDays(-*ageDays);
        verdicts.push_back(cutoff.isValid() && file.downloaded < cutoff && file.modified < cutoff);
    }
    if (minBytes) verdicts.push_back(file.size > *minBytes);
    if (duplicates) verdicts.push_back(isExtraCopy);
    if (verdicts.empty()) return false;
    return matchAll ? std::all_of(verdicts.begin(), verdicts.end(), [](bool v) { return v; })
                    : std::any_of(verdicts.begin(), verdicts.end(), [](bool v) { return v; });
}

}  // namespace quillmar
