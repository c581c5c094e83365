#include "Core/CoalescedSave.h"
#include "support/QuillmarTest.h"

#include <QElapsedTimer>

using namespace quillmar;

TEST(CoalescedSave, AStreamOfChangesIsSavedByTheDeadlineNotPutOffForEver) {
    int saves = 0;
    CoalescedSave save(100, 300, [&] { ++saves; });
    // A change every 20 ms for a second: each one restarts the 100 ms delay,
    // so only the deadline can save while the stream lasts.
    QTimer stream;
    stream.setInterval(20);
    QObject::connect(&stream, &QTimer::timeout, &save, [&save] { save.schedule(); });
    QElapsedTimer clock;
    clock.start();
    save.schedule();
    stream.start();
    test::waitUntil([&] { return clock.elapsed() >= 1000; }, 3000);
    stream.stop();
    EXPECT_GE(saves, 2);
    EXPECT_TRUE(save.isPending());
    const int during = saves;
    ASSERT_TRUE(test::waitUntil([&] { return !save.isPending(); }));
    EXPECT_EQ(saves, during + 1);  // the last changes, once
}

TEST(CoalescedSave, FlushSavesOnlyWhatIsPendingAndAFailureIsTriedAgainLater) {
    int saves = 0;
    CoalescedSave save(800, 2000, [&] { ++saves; });
    save.flush();
    EXPECT_EQ(saves, 0);  // nothing changed: nothing written at quit
    save.schedule();
    save.schedule();
    EXPECT_LE(save.remainingMs(), 800);
    save.flush();
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(save.isPending());
    save.flush();
    EXPECT_EQ(saves, 1);

    save.failed();
    EXPECT_TRUE(save.isPending());
    EXPECT_GT(save.remainingMs(), 2000);  // later, not in a tight loop
    save.schedule();                      // a new change: the usual delay again
    EXPECT_LE(save.remainingMs(), 800);
    save.cancel();
    EXPECT_FALSE(save.isPending());
    EXPECT_EQ(saves, 1);
}
