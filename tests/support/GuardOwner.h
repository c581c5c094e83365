#pragma once

#include <QStringList>
#include <vector>

namespace quillmar::test {

/// For tests of what a restore guard does when its owner dies: `killOwnerOf` starts
/// this test binary again as the owner (its `GuardOwner.HoldsAGuardUntilKilled` test,
/// which calls `holdGuardIfAsked`), lets it arm a guard for `commands`, and kills it
/// with SIGKILL once the guard is armed. Returns whether all of that happened.
bool killOwnerOf(const std::vector<QStringList>& commands);

/// In the owner: arms the guard named by the environment and waits to be killed;
/// elsewhere (no such environment) it does nothing.
void holdGuardIfAsked();

}  // namespace quillmar::test
