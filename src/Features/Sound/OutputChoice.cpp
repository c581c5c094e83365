#include "Features/Sound/OutputChoice.h"

#include <algorithm>

namespace quillmar {

std::optional<QString> OutputCycle::next(const std::optional<QString>& current,
                                         const std::vector<QString>& order,
                                         const std::set<QString>& available) {
    std::vector<QString> list;
    for (const QString& uid : order) {
        if (available.count(uid) && std::find(list.begin(), list.end(), uid) == list.end())
            list.push_back(uid);
    }
    if (list.empty()) return std::nullopt;
    if (current) {
        auto it = std::find(list.begin(), list.end(), *current);
        if (it != list.end()) return list[size_t(it - list.begin() + 1) % list.size()];
    }
    return list.front();
}

std::optional<QString> DevicePriority::preferred(const std::vector<QString>& order,
                                                 const std::set<QString>& available) {
    for (const QString& uid : order) {
        if (available.count(uid)) return uid;
    }
    return std::nullopt;
}

std::vector<QString> DevicePriority::seed(const std::vector<SeedRecord>& records,
                                          const std::optional<QString>& current) {
    auto rank = [&](const SeedRecord& r) {
        if (current && r.uid == *current) return 0;
        if (r.isBuiltIn) return 1;
        return r.isVirtual ? 3 : 2;
    };
    std::vector<SeedRecord> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const SeedRecord& a, const SeedRecord& b) { return rank(a) < rank(b); });
    std::vector<QString> uids;
    for (const SeedRecord& r : sorted) uids.push_back(r.uid);
    return uids;
}

bool DisconnectGuard::shouldLower(const Snapshot& previous, const Snapshot& current,
                                  const std::optional<QString>& lowered) {
    if (!previous.defaultUID || !previous.personal.count(*previous.defaultUID)) return false;
    if (current.personal.count(*previous.defaultUID)) return false;
    if (!current.defaultUID || current.personal.count(*current.defaultUID)) return false;
    return !lowered || *lowered != *current.defaultUID;
}

}  // namespace quillmar
