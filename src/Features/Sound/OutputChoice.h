#pragma once

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace quillmar {

/// The next output of the switch-output shortcut.
namespace OutputCycle {
/// The entry after `current` among the available entries of `order` (each once,
/// wrapping), the first available one when `current` is not among them, nothing
/// when none is available.
std::optional<QString> next(const std::optional<QString>& current, const std::vector<QString>& order,
                            const std::set<QString>& available);
}  // namespace OutputCycle

/// The user's ranking of outputs.
namespace DevicePriority {
struct SeedRecord {
    QString uid;
    bool isBuiltIn = false;
    bool isVirtual = false;
};
/// The first entry of `order` that is available.
std::optional<QString> preferred(const std::vector<QString>& order, const std::set<QString>& available);
/// A first ranking: the current default, then built-in, other physical, and
/// virtual or aggregate outputs, each group in the given order.
std::vector<QString> seed(const std::vector<SeedRecord>& records, const std::optional<QString>& current);
}  // namespace DevicePriority

/// Whether headphones just went away so that the new output should be turned down.
namespace DisconnectGuard {
struct Snapshot {
    std::optional<QString> defaultUID;
    std::set<QString> personal;
    bool operator==(const Snapshot&) const = default;
};
bool shouldLower(const Snapshot& previous, const Snapshot& current, const std::optional<QString>& lowered);
}  // namespace DisconnectGuard

}  // namespace quillmar
