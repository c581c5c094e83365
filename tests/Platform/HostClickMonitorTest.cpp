#include "Platform/Events/HostClickMonitor.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// Presses made with the test device on a private X server reach the monitor,
/// wherever they land, and stop reaching it once it is stopped.
TEST(HostClickMonitor, SeesPressesAnywhereUntilStopped) {
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    QProcess xvfb;
    const QString display = test::startPrivateX(xvfb);
    ASSERT_FALSE(display.isEmpty()) << "no private X server";
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", display.toUtf8());
    auto xdotool = [](const QStringList& args) {
        QProcess p;
        p.start(u"xdotool"_s, args);
        return p.waitForFinished(5000) && p.exitCode() == 0;
    };
    {
        auto monitor = Platform::HostClickMonitor::open();
        ASSERT_TRUE(monitor) << "no input extension with raw events";
        std::vector<QPoint> presses;
        monitor->start([&](QPoint at) { presses.push_back(at); });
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
        monitor->stop();
        ASSERT_TRUE(xdotool({u"click"_s, u"1"_s}));
        EXPECT_FALSE(test::waitUntil([&] { return !presses.empty(); }, 300));
    }
    qputenv("DISPLAY", oldDisplay);
    xvfb.terminate();
    xvfb.waitForFinished(3000);
}

}  // namespace
}  // namespace quillmar
