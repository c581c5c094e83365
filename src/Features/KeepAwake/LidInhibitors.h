#pragma once

#include "Platform/PowerAssertions/PowerAssertions.h"

#include <vector>

namespace quillmar::LidInhibitors {

/// Whether another process keeps the system from sleeping when the lid is
/// closed: a blocking inhibitor of the lid switch or of sleep itself, held by
/// a process other than `ownPid`.
bool blocksSleep(const std::vector<Platform::Inhibitor>& inhibitors, uint32_t ownPid);

/// Whether a blocking lid-switch inhibitor named `who` is in the list.
bool holdsLid(const std::vector<Platform::Inhibitor>& inhibitors, const QString& who);

}  // namespace quillmar::LidInhibitors
