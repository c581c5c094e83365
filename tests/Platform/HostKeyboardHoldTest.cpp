#include "Platform/HotKeys/HostKeyboardHold.h"

#include <gtest/gtest.h>

namespace quillmar::Platform {
namespace {

using Replayed = std::vector<std::pair<unsigned int, bool>>;

constexpr unsigned int kA = 38, kB = 56, kShift = 50, kAlt = 64, kSpace = 65;

HeldKey down(unsigned int key) { return {key, true, 0}; }
HeldKey up(unsigned int key) { return {key, false, 0}; }

// What a hold types again: the user's keys in order, never a release of a key pressed before
// the hold (the hot key's own), never a press that leaves a key down for good.
TEST(HostKeyboardHold, TypesAgainOnlyWhatWasPressedWhileHeldAndLeavesNoKeyDown) {
    const std::set<unsigned int> modifiers{kShift, kAlt};
    struct Case {
        const char* what;
        std::vector<HeldKey> kept;
        std::set<unsigned int> downAtStart, downAtEnd;
        Replayed expected;
    };
    const Case cases[] = {
        {"keys typed while held, in order",
         {down(kA), up(kA), down(kB), up(kB)},
         {},
         {},
         {{kA, true}, {kA, false}, {kB, true}, {kB, false}}},
        {"the hot key's release and its repeats stay out",
         {down(kSpace), down(kA), up(kSpace), up(kAlt), up(kA)},
         {kAlt, kSpace},
         {},
         {{kA, true}, {kA, false}}},
        {"a key pressed again after its old press was let go counts",
         {up(kB), down(kB), up(kB)},
         {kB},
         {},
         {{kB, true}, {kB, false}}},
        {"Shift typed whole around a letter",
         {down(kShift), down(kA), up(kA), up(kShift)},
         {},
         {},
         {{kShift, true}, {kA, true}, {kA, false}, {kShift, false}}},
        {"a modifier still held at the end is left to the server",
         {down(kShift), down(kA), up(kA)},
         {},
         {kShift},
         {{kA, true}, {kA, false}}},
        {"a letter still down at the end goes up, down and up: a press of a down key is a repeat",
         {down(kB), up(kB), down(kA)},
         {},
         {kA},
         {{kB, true}, {kB, false}, {kA, false}, {kA, true}, {kA, false}}},
        {"a press whose release went by after the hold is let go too",
         {down(kA)},
         {},
         {},
         {{kA, true}, {kA, false}}},
        {"so is a modifier let go by then",
         {down(kShift), down(kA), up(kA)},
         {},
         {},
         {{kShift, true}, {kA, true}, {kA, false}, {kShift, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keysToReplay(c.kept, c.downAtStart, c.downAtEnd, modifiers), c.expected);
    }
}

}  // namespace
}  // namespace quillmar::Platform
