#include "Core/Preferences.h"
#include "e2e/Session.h"
#include "e2e/SessionParts.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QProcess>

using namespace quillmar;
using namespace Qt::StringLiterals;

// Started a second time by the same person on another display, the application says on that
// display, where the person looks, that it already runs and where; the notice goes by itself, and
// the line on standard error stays.
TEST(E2ESecondStart, ASecondStartOnAnotherDisplayShowsWhereItRuns) {
    e2e::Session running;
    ASSERT_TRUE(running.start());
    ASSERT_TRUE(running.startApp());
    e2e::Session elsewhere;
    ASSERT_TRUE(elsewhere.start());

    // The same user (home, runtime folder, bus), at another display.
    QProcessEnvironment environment = running.environment();
    environment.insert(u"DISPLAY"_s, elsewhere.display());
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(e2e::applicationBinary(), {});
    ASSERT_TRUE(second.waitForStarted()) << "the second start did not run";

    const QString notice = elsewhere.waitForWindow(u"Quillmar is already running"_s, 20000);
    EXPECT_FALSE(notice.isEmpty()) << "nothing showed on the display of the second start";
    if (!notice.isEmpty()) {
        const QRect area = elsewhere.geometry(notice);
        EXPECT_TRUE(elsewhere.waitForText(area, u"already running"_s))
            << elsewhere.readScreen(area).toStdString();
        // The display's number, as the reader splits it from its colon.
        EXPECT_TRUE(elsewhere.waitForText(area, running.display().mid(1)))
            << "the notice does not name display " << running.display().toStdString() << ": "
            << elsewhere.readScreen(area).toStdString();
        elsewhere.keep(elsewhere.screenshot(), u"E2ESecondStart-notice"_s);
        EXPECT_TRUE(elsewhere.waitForNoWindow(u"Quillmar is already running"_s, 30000))
            << "the notice did not go by itself";
    }
    EXPECT_TRUE(elsewhere.waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000))
        << "the second start did not end";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(running.display()))
        << "standard error does not name where it runs";

    // Started again, its button closes it at once, well before it would go by itself.
    QProcess third;
    third.setProcessEnvironment(environment);
    third.start(e2e::applicationBinary(), {});
    ASSERT_TRUE(third.waitForStarted());
    const QString again = elsewhere.waitForWindow(u"Quillmar is already running"_s, 20000);
    ASSERT_FALSE(again.isEmpty()) << "nothing showed the second time";
    QElapsedTimer shown;
    shown.start();
    // The button spans the notice's foot (light words on a dark fill, which the reader misses).
    const QRect box = elsewhere.geometry(again);
    ASSERT_TRUE(elsewhere.waitForText(box, u"already running"_s));
    const QPoint ok(box.center().x(), box.bottom() - 30);
    elsewhere.click(ok);
    EXPECT_TRUE(elsewhere.waitUntil([&] { return third.state() == QProcess::NotRunning; }, 30000));
    EXPECT_LT(shown.elapsed(), 11000) << "the click did not close the notice; it went by itself";
    EXPECT_TRUE(running.appRunning());
    ASSERT_EQ(running.stopApp(), 0);
}

// Started again on the same display while the welcome window is up, behind another program's
// window: the welcome comes to the front, and the second start says that, not that the panel
// opened (before, it said so while no panel came).
TEST(E2ESecondStart, ASecondStartDuringTheWelcomeBringsItToTheFront) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.preferences().hasCompletedOnboarding.set(false);
    ASSERT_TRUE(s.startApp());
    const QString welcome = s.waitForWindow(u"Welcome to Quillmar"_s, 20000);
    ASSERT_FALSE(welcome.isEmpty()) << s.appLog().toStdString();
    const e2e::Terminal other = s.openTerminal(u"other"_s);
    ASSERT_FALSE(other.window.isEmpty());
    ASSERT_TRUE(s.activate(other.window));
    ASSERT_TRUE(s.waitUntil([&] { return s.isAbove(other.window, welcome); }));
    const auto ours = [&] {
        QStringList windows = s.appWindows();
        windows.sort();
        return windows;
    };
    const QStringList before = ours();

    QProcess second;
    second.setProcessEnvironment(s.environment());
    second.start(e2e::applicationBinary(), {});
    ASSERT_TRUE(second.waitForStarted()) << "the second start did not run";
    ASSERT_TRUE(s.waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000))
        << "the second start did not end";
    EXPECT_EQ(second.exitCode(), 0);
    const QString said = QString::fromUtf8(second.readAllStandardError());
    EXPECT_TRUE(said.contains(u"its window \"Welcome to Quillmar\" was brought to the front"_s))
        << said.toStdString();
    EXPECT_FALSE(said.contains(u"panel"_s)) << said.toStdString();
    // What a person sees: the welcome in front and taking the keyboard, and nothing else of ours.
    EXPECT_TRUE(s.waitUntil([&] { return s.isAbove(welcome, other.window); }))
        << s.property(QString(), u"_NET_CLIENT_LIST_STACKING"_s).toStdString();
    EXPECT_TRUE(s.waitUntil([&] { return s.activeWindow() == welcome; })) << s.activeWindow().toStdString();
    EXPECT_TRUE(e2e::Session::staysTrue([&] { return ours() == before; }, 1500))
        << ours().join(u", "_s).toStdString();
    s.keep(s.screenshot(), u"E2ESecondStart-welcome-in-front"_s);
    ASSERT_EQ(s.stopApp(), 0);
}
