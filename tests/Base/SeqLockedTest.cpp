#include "Base/SeqLocked.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quillmar {
namespace {

/// Fields that belong together: a reader that saw parts of two writes finds them apart.
struct Sample {
    uint64_t serial = 0;
    int64_t pid = 0;
    uint64_t window = 0;
    double x = 0, y = 0;
    bool located = false;
};

Sample sampleOf(uint64_t n) { return {n, int64_t(n * 3), ~n, double(n) / 2, -double(n), n % 2 == 1}; }

TEST(SeqLockedTest, ReadersOnOtherThreadsSeeWholeValuesInTheOrderWritten) {
    SeqLocked<Sample> value;
    EXPECT_EQ(value.load().serial, 0u);
    constexpr uint64_t kWrites = 300000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, backwards{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            uint64_t last = 0;
            while (!done.load()) {
                const Sample s = value.load();
                const Sample expected = sampleOf(s.serial);
                if (s.serial != 0 &&
                    (s.pid != expected.pid || s.window != expected.window || s.x != expected.x ||
                     s.y != expected.y || s.located != expected.located))
                    ++torn;
                if (s.serial < last) ++backwards;
                last = s.serial;
            }
        });
    for (uint64_t n = 1; n <= kWrites; ++n) value.store(sampleOf(n));
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(value.load().serial, kWrites);
    EXPECT_EQ(value.load().window, ~kWrites);
}

}  // namespace
}  // namespace quillmar
