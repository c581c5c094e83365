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

// A press made before a listener starts, still unread while another listener watches (the
// click that opened a session, on a busy machine), is the earlier listener's alone.
TEST(HostClickMonitor, APressMadeBeforeAListenerStartsIsNotItsOwn) {
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    const test::PrivateDisplay x;
    ASSERT_FALSE(x.name().isEmpty()) << "no private X server";
    auto monitor = Platform::HostClickMonitor::open();
    ASSERT_TRUE(monitor) << "no input extension with raw events";
    int earlier = 0, later = 0;
    const auto first = monitor->start([&](QPoint) { ++earlier; });
    // Made and sent by the server, not yet read: no event loop runs in between.
    ASSERT_TRUE(x.run(u"xdotool"_s, {u"mousemove"_s, u"300"_s, u"200"_s, u"click"_s, u"1"_s}));
    const auto second = monitor->start([&](QPoint) { ++later; });
    ASSERT_TRUE(test::waitUntil([&] { return earlier == 1; }, 3000));
    EXPECT_EQ(later, 0);
    // Presses from now on are both listeners'.
    ASSERT_TRUE(x.run(u"xdotool"_s, {u"click"_s, u"1"_s}));
    ASSERT_TRUE(test::waitUntil([&] { return later == 1; }, 3000));
    EXPECT_EQ(earlier, 2);
    monitor->stop(second);
    monitor->stop(first);
}

// And with no listener left in between: the press the last one was watching for, still unread
// when the next starts (a panel that closed at the click, then the session the click opened),
// is nobody's; the next press is the new listener's.
TEST(HostClickMonitor, APressUnreadWhenTheLastListenerStoppedIsNobodys) {
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    const test::PrivateDisplay x;
    ASSERT_FALSE(x.name().isEmpty()) << "no private X server";
    auto monitor = Platform::HostClickMonitor::open();
    ASSERT_TRUE(monitor) << "no input extension with raw events";
    int later = 0;
    const auto first = monitor->start([](QPoint) {});
    // Made and sent by the server, not yet read: no event loop runs in between.
    ASSERT_TRUE(x.run(u"xdotool"_s, {u"mousemove"_s, u"300"_s, u"200"_s, u"click"_s, u"1"_s}));
    monitor->stop(first);
    const auto second = monitor->start([&](QPoint) { ++later; });
    ASSERT_TRUE(x.run(u"xdotool"_s, {u"click"_s, u"1"_s}));
    // Read in order: by the time the new press is told, the earlier one has been read too.
    ASSERT_TRUE(test::waitUntil([&] { return later >= 1; }, 3000));
    EXPECT_FALSE(test::waitUntil([&] { return later > 1; }, 300)) << "the earlier press was told too";
    monitor->stop(second);
}

}  // namespace
}  // namespace quillmar
