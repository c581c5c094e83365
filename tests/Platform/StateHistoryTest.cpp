#include "Platform/Workspace/StateHistory.h"

#include <gtest/gtest.h>

using quillmar::Platform::StateHistory;

// A click at 1000 that a task bar answered at 1030 (the window brought back), read after that
// answer: at the press the window was still minimised.
TEST(StateHistory, AnswersTheValueAtAMomentFromTheChangesSince) {
    StateHistory<bool> minimized;
    EXPECT_EQ(minimized.at(1000), std::nullopt) << "nothing read yet";
    minimized.seed(false);
    minimized.change(500, true);
    minimized.change(1030, false);
    minimized.change(1040, false);  // another state of the window changed: no change of this one
    struct Case {
        uint32_t time;
        bool minimized;
    };
    // A change stamped with the moment itself came after it (what the click made the task bar do).
    for (const Case c : {Case{100, false}, Case{500, false}, Case{501, true}, Case{1000, true},
                         Case{1030, true}, Case{1031, false}, Case{5000, false}})
        EXPECT_EQ(minimized.at(c.time), c.minimized) << "at " << c.time;
}

// The server's clock wraps after 49 days: a change just after the wrap is later than a press
// just before it, and a seed never overrides what was read.
TEST(StateHistory, KeepsOrderAcrossTheClocksWrapAndForgetsOldChanges) {
    StateHistory<int> front;
    front.change(0xFFFFFF00u, 1);  // the first value read is a seed
    front.seed(7);
    EXPECT_EQ(front.current(), 1);
    front.change(0x10, 2);
    EXPECT_EQ(front.at(0xFFFFFFF0u), 1);
    EXPECT_EQ(front.at(0x20), 2);
    for (int i = 0; i < int(StateHistory<int>::kKept) + 4; ++i) front.change(uint32_t(0x100 + i), 10 + i);
    // Eight changes are kept (to 14 at 0x104 … 21 at 0x10B); up to the oldest of them, the value
    // is the one it replaced.
    EXPECT_EQ(front.at(0x10C), 21);
    EXPECT_EQ(front.at(0x105), 14);
    EXPECT_EQ(front.at(0x104), 13);
    EXPECT_EQ(front.at(0x50), 13);
}
