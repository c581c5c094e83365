#include "Core/TapThread.h"
#include "support/QuillmarTest.h"

#include <atomic>

namespace quillmar {
namespace {

TEST(TapThreadTest, StartsOnceRunsWorkAndRestartsAfterStop) {
    TapThread thread(QStringLiteral("test taps"));
    std::atomic<int> ran{0};
    thread.perform(false, [&] { ++ran; });  // not running: dropped, does not block
    thread.perform(true, [&] { ++ran; });
    EXPECT_EQ(ran, 0);

    thread.start();
    QThread* first = thread.thread();
    thread.start();
    EXPECT_EQ(thread.thread(), first);
    EXPECT_EQ(first->objectName(), QStringLiteral("test taps"));

    QThread* seen = nullptr;
    thread.perform(true, [&] { seen = QThread::currentThread(); });
    EXPECT_EQ(seen, first);

    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    thread.start();
    ASSERT_TRUE(thread.isRunning());
    thread.perform(false, [&] { ++ran; });
    EXPECT_TRUE(test::waitUntil([&] { return ran == 1; }));
}

TEST(TapThreadTest, AlarmFiresOncePerScheduleOnItsThread) {
    TapThread thread(QStringLiteral("alarm"));
    thread.start();
    std::atomic<int> fired{0};
    std::unique_ptr<RunLoopAlarm> alarm;
    QThread* firedOn = nullptr;
    thread.perform(true, [&] {
        alarm = std::make_unique<RunLoopAlarm>([&] {
            firedOn = QThread::currentThread();
            ++fired;
        });
        alarm->schedule(-5);  // negative counts as now
    });
    ASSERT_TRUE(test::waitUntil([&] { return fired == 1; }));
    EXPECT_EQ(firedOn, thread.thread());

    // Re-arming before it fires moves the one pending fire date: one call.
    thread.perform(true, [&] {
        alarm->schedule(10);
        alarm->schedule(0.02);
    });
    ASSERT_TRUE(test::waitUntil([&] { return fired == 2; }));
    bool armed = true;
    thread.perform(true, [&] { armed = alarm->isArmed(); });
    EXPECT_FALSE(armed);

    // A cancelled alarm stays parked.
    thread.perform(true, [&] {
        alarm->schedule(0.01);
        alarm->cancel();
    });
    EXPECT_FALSE(test::waitUntil([&] { return fired == 3; }, 100));
    thread.perform(true, [&] { alarm.reset(); });
}

}  // namespace
}  // namespace quillmar
