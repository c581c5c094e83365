#include "Platform/Events/HostClickMonitor.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// Presses made with the test device on a private X server reach the monitor,
/// wherever they land, and stop reaching it once it is stopped.
TEST(HostClickMonitor, SeesPressesAnywhereUntilStopped) {
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    const test::PrivateDisplay x;
    const QString display = x.name();
    ASSERT_FALSE(display.isEmpty()) << "no private X server";
    auto xdotool = [&](const QStringList& args) { return x.run(u"xdotool"_s, args); };
    {
        auto monitor = Platform::HostClickMonitor::open();
        ASSERT_TRUE(monitor) << "no input extension with raw events";
        std::vector<QPoint> presses, otherPresses;
        const auto listener = monitor->start([&](QPoint at) { presses.push_back(at); });
        // A second subscriber that stops before the first: the first keeps hearing presses.
        const auto other = monitor->start([&](QPoint at) { otherPresses.push_back(at); });
        monitor->stop(other);
        EXPECT_TRUE(monitor->isRunning());
        struct Case {
            QPoint at;
            int button;
        };
        const Case cases[] = {{{200, 150}, 1}, {{900, 600}, 3}};
        for (const Case& c : cases) {
            presses.clear();
            ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(c.at.x()), QString::number(c.at.y()),
                                 u"click"_s, QString::number(c.button)}));
            ASSERT_TRUE(test::waitUntil([&] { return !presses.empty(); }, 3000)) << c.button;
            EXPECT_EQ(presses.front(), c.at);
        }
        presses.clear();
        ASSERT_TRUE(xdotool({u"click"_s, u"4"_s}));  // a wheel step is no click
        monitor->stop(listener);
        EXPECT_FALSE(monitor->isRunning());
        ASSERT_TRUE(xdotool({u"click"_s, u"1"_s}));
        EXPECT_FALSE(test::waitUntil([&] { return !presses.empty(); }, 300));
        EXPECT_TRUE(otherPresses.empty());
    }
}

}  // namespace
}  // namespace quillmar
