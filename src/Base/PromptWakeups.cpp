#include "Base/PromptWakeups.h"

#include <cerrno>
#include <cstdint>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillmar {
namespace {

/// The kernel's sched_attr (glibc has no wrapper for sched_setattr before 2.41).
struct SchedAttr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

}  // namespace

bool askForPromptWakeups() {
#ifdef SYS_sched_setattr
    const pid_t tid = pid_t(::syscall(SYS_gettid));
    // Only an ordinary thread: a real-time one already wakes first.
    if (sched_getscheduler(tid) != SCHED_OTHER) return false;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(tid));
    if (errno != 0) return false;
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.nice = nice;       // kept: the call sets it too
    attr.runtime = 100000;  // ns; the fair scheduler's shortest slice
    return ::syscall(SYS_sched_setattr, tid, &attr, 0u) == 0;
#else
    return false;
#endif
}

}  // namespace quillmar
