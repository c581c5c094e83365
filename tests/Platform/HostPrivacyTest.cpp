#include "Platform/Accessibility/HostAccessibility.h"
#include "Platform/Privacy/HostPrivacy.h"
#include "support/QuillmarTest.h"

#include <QFileInfo>

namespace quillmar {
namespace {

TEST(HostPrivacyTest, ReportsWhatLinuxCanTell) {
    Platform::HostPrivacy privacy;
    Platform::HostAccessibility accessibility;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    EXPECT_EQ(accessibility.isProcessTrusted(), x11);
    EXPECT_EQ(privacy.preflightScreenCaptureAccess(), x11);
    EXPECT_TRUE(privacy.probeFullDiskAccess());
}

TEST(HostPrivacyTest, MissingResetToolReportsFailureOnMainThread) {
    if (QFileInfo::exists(QStringLiteral("/usr/bin/tccutil"))) GTEST_SKIP() << "this system has the tool";
    Platform::HostPrivacy privacy;
    std::optional<int> status;
    bool onMain = false;
    privacy.runResetTool(
        {QStringLiteral("reset"), QStringLiteral("Accessibility"), QStringLiteral("com.quillmar.app")}, 5,
        [&](int s) {
            status = s;
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    ASSERT_TRUE(test::waitUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, -1);
    EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace quillmar
