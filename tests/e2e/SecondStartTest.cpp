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
