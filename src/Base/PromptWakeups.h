#pragma once

namespace quillmar {

/// Asks the scheduler to run the calling thread soon after it wakes, on a busy machine
/// too: the shortest time slice the fair scheduler grants (0.1 ms), which gives a woken
/// thread an early deadline, so it goes before threads that ran on. For threads that sleep
/// almost always and do a little work per wake-up, such as those that pass input on.
/// Needs no privilege and changes neither the policy nor the nice value; kernels before
/// 6.12 ignore it. Whether the kernel took it.
bool askForPromptWakeups();

}  // namespace quillmar
