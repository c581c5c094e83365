#include "Core/FeatureID.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"
#include "support/SpeedTestServer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// "245 Mbps", "1.23 Gbps" as read from the screen, in bits per second, in reading order.
std::vector<double> rates(const QString& text) {
    static const QRegularExpression rate(u"(\\d+(?:[.,]\\d+)?)\\s*([GMK])bps"_s);
    std::vector<double> out;
    for (auto it = rate.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const double scale = m.captured(2) == u"G"_s ? 1e9 : m.captured(2) == u"M"_s ? 1e6 : 1e3;
        out.push_back(QString(m.captured(1)).replace(u',', u'.').toDouble() * scale);
    }
    return out;
}

}  // namespace

// A speed test against a local server shows what really crossed the connection, both ways;
// stopping one half-way and then quitting leaves a cleanly ending application.
TEST(E2ESpeedTest, ShowsWhatCrossedTheConnectionAndStopsCleanly) {
    test::SpeedTestServerThread server;
    using Server = const test::SpeedTestServer&;
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::speedTest, true);
    MonitorPreferences(s.settings()).speedTestServer.set(server.read<QString>([](Server x) {
        return x.url();
    }));
    ASSERT_TRUE(s.startApp());

    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s);
    ASSERT_FALSE(panel.isEmpty()) << "a click on the status item opened no panel";
    QRect g = s.geometry(panel);
    const QPoint tab = s.waitForWord(QRect(g.left(), g.top(), 90, g.height()), u"Computer"_s);
    ASSERT_FALSE(tab.isNull()) << "the rail shows no Computer tab";
    s.click(tab);
    // The speed test sits in the Connection card, further down the page; its button is at
    // the right end of the "Speed test" heading.
    const QRect page(g.left() + 80, g.top(), g.width() - 80, g.height());
    // Reading the screen is slow: scroll to the end at once (the page's length changes with the
    // busiest processes), then back up a little at a time.
    QPoint heading;
    for (int i = 0; i < 40; ++i) s.click(page.center(), 5);
    // Read twice at one place: a page still gliding from the last wheel turn would carry the
    // button away from under the click.
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QPoint found = s.findWord(page, u"Speed"_s);
            if (found.isNull())
                for (int i = 0; i < 2; ++i) s.click(page.center(), 4);
            const bool still = !found.isNull() && found == heading;
            heading = found;
            return still;
        },
        240000))
        << "no speed test in the Computer tab";
    const QPoint button(page.right() - 50, heading.y());
    s.click(button);
    // The test takes about 15 seconds; its result's footnote names the idle latency.
    const QRect card(page.left(), heading.y() - 10, page.width(), 150);
    const QPoint idle = s.waitForWord(card, u"idle"_s, 120000);
    ASSERT_FALSE(idle.isNull()) << "the test did not finish:\n" << s.appLog().right(2000).toStdString();

    // Download and upload as shown, against the server's own counts (factor 2).
    const std::vector<double> shown = rates(s.readScreen(card));
    ASSERT_GE(shown.size(), 2u) << "no two rates read under the button";
    const double sent = server.read<double>([](Server x) { return x.sent().rate(); });
    const double received = server.read<double>([](Server x) { return x.received().rate(); });
    EXPECT_GT(shown[0], sent / 2) << "download " << shown[0] << " against " << sent << " sent";
    EXPECT_LT(shown[0], sent * 2) << "download " << shown[0] << " against " << sent << " sent";
    EXPECT_GT(shown[1], received / 2) << "upload " << shown[1] << " against " << received << " received";
    EXPECT_LT(shown[1], received * 2) << "upload " << shown[1] << " against " << received << " received";

    // Run again and stop it while it downloads, then quit: the application ends cleanly.
    heading = s.findWord(page, u"Speed"_s);
    ASSERT_FALSE(heading.isNull()) << "the speed test went out of sight";
    const int before = server.read<int>([](Server x) { return x.downloads; });
    s.click(QPoint(page.right() - 50, heading.y()));
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return server.read<int>([](Server x) { return x.downloads; }) > before + 5; }, 30000))
        << "the test did not start again";
    s.click(QPoint(page.right() - 50, heading.y()));
    EXPECT_EQ(s.stopApp(), 0) << s.appLog().right(4000).toStdString();
}

// The speed test's settings say where its server is set: in the field above their note.
TEST(E2ESpeedTest, TheSettingsNoteNamesTheServerFieldAboveIt) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::speedTest, true);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Speed test"_s));
    const QPoint note = s.waitForWord(w.inspector, u"Measures"_s);
    ASSERT_FALSE(note.isNull()) << s.readScreen(w.inspector).toStdString();
    const QString line =
        s.readScreen(QRect(w.inspector.left(), note.y() - 12, w.inspector.width(), 24)).simplified();
    EXPECT_TRUE(line.contains(u"server set above"_s)) << line.toStdString();
    ASSERT_EQ(s.stopApp(), 0);
}
