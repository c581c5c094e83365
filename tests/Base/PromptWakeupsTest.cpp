#include "Base/PromptWakeups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace quillmar {
namespace {

struct Attr {
    uint32_t size, policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime, deadline, period;
};

Attr attrOfThisThread() {
    Attr a{};
    ::syscall(SYS_sched_getattr, 0, &a, unsigned(sizeof a), 0u);
    return a;
}

bool kernelHasFairSlices() {
    utsname u{};
    int major = 0, minor = 0;
    return uname(&u) == 0 && sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
           (major > 6 || (major == 6 && minor >= 12));
}

// The thread keeps its policy and nice value and gets the short slice, on its own.
TEST(PromptWakeups, AThreadGetsTheShortSliceAndKeepsItsNiceValue) {
    if (!kernelHasFairSlices())
        GTEST_SKIP() << "this kernel's fair scheduler has no slices of a thread's choosing";
    const Attr mainBefore = attrOfThisThread();
    Attr after{};
    bool took = false;
    std::thread t([&] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, 0, 5), 0);
        took = askForPromptWakeups();
        after = attrOfThisThread();
    });
    t.join();
    EXPECT_TRUE(took);
    EXPECT_EQ(after.policy, uint32_t(SCHED_OTHER));
    EXPECT_EQ(after.nice, 5);
    EXPECT_EQ(after.runtime, 100000u);
    EXPECT_EQ(attrOfThisThread().runtime, mainBefore.runtime) << "another thread's slice changed";
}

}  // namespace
}  // namespace quillmar
