#include "Base/RestoreGuard.h"
#include "support/GuardOwner.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <QTemporaryDir>

namespace quillmar {
namespace {

TEST(GuardOwner, HoldsAGuardUntilKilled) { test::holdGuardIfAsked(); }

TEST(RestoreGuardTest, RunsItsCommandsWhenTheOwnerIsKilled) {
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first"));
    // Text that a shell would act on reaches the command as it is.
    const QString quoted = dir.filePath(QStringLiteral("it's $(touch nope); \"done\""));
    ASSERT_TRUE(test::killOwnerOf({{QStringLiteral("touch"), first}, {}, {QStringLiteral("touch"), quoted}}));
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(first) && QFile::exists(quoted); }, 5000));
    EXPECT_FALSE(QFile::exists(QStringLiteral("nope")));
}

TEST(RestoreGuardTest, ADismissedGuardRunsNothing) {
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("marker"));
    auto guard = RestoreGuard::start({{QStringLiteral("touch"), marker}});
    ASSERT_TRUE(guard);
    EXPECT_GT(guard->processId(), 0);
    guard->dismiss();
    guard->dismiss();
    EXPECT_EQ(guard->processId(), 0);
    guard.reset();
    // Dismissing waits for the guard to end, so a command it ran would show by now.
    EXPECT_FALSE(QFile::exists(marker));
}

}  // namespace
}  // namespace quillmar
