#include "e2e/Session.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QThread>

#include <unistd.h>
#include <algorithm>

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

QString isoAt(double secondsSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(qint64(secondsSinceEpoch * 1000), Qt::UTC)
        .toString(u"yyyy-MM-ddTHH:mm:ss.zzzZ"_s);
}

/// A week of Claude Code replies in one project, and a turn at work right now.
void writeClaudeLogs(const QString& folder, double now) {
    QDir().mkpath(folder);
    QString week;
    for (int day = 6; day >= 0; --day)
        for (int i = 0; i < 3; ++i) {
            const QString n = QString::number(day * 10 + i);
            week +=
                uR"({"type":"assistant","timestamp":"%1","sessionId":"old-%2","cwd":"/home/u/src/app","requestId":"r%3","message":{"id":"m%3","model":"claude-sonnet-4-5","stop_reason":"end_turn","usage":{"input_tokens":%4,"output_tokens":900}}})"_s
                    .arg(isoAt(now - day * 86400.0 - 600 - i * 60), QString::number(day), n,
                         QString::number(1200 + 400 * i + 300 * day)) +
                u'\n';
        }
    QFile old(folder + u"/week.jsonl"_s);
    old.open(QIODevice::WriteOnly);
    old.write(week.toUtf8());
    QFile live(folder + u"/live.jsonl"_s);
    live.open(QIODevice::WriteOnly);
    live.write(
        (uR"({"type":"user","timestamp":"%1","sessionId":"live-1","cwd":"/home/u/src/app","message":{"role":"user","content":"go"}})"_s
             .arg(isoAt(now - 120)) +
         u'\n' +
         uR"({"type":"assistant","timestamp":"%1","sessionId":"live-1","cwd":"/home/u/src/app","requestId":"rl","message":{"id":"ml","model":"claude-opus-4-6","stop_reason":"tool_use","usage":{"input_tokens":5200,"output_tokens":2100}}})"_s
             .arg(isoAt(now - 5)) +
         u'\n')
            .toUtf8());
}

/// The application's processor time so far, in clock ticks.
long long cpuTicks(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
}

}  // namespace

// The usage window with a session at work: it never shows an empty pane, costs next to
// nothing while it stands open, and labels its charts' axes with whole, real texts.
TEST(E2EAgents, WindowStaysCalmWithASessionAtWork) {
    e2e::SessionOptions options;
    options.appearance = u"light"_s;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    writeClaudeLogs(s.homePath(u".claude/projects/-home-u-src-app"_s), now);
    s.setFeature(FeatureID::aiAgents, true);
    ASSERT_TRUE(s.startApp());
    // Opened from the command bar, by its name.
    ASSERT_TRUE(s.openCommandBar()) << "no command bar";
    s.type(u"AI agents"_s);
    // The action's subtitle: today's tokens.
    ASSERT_TRUE(s.waitForText(QRect(300, 100, 840, 500), u"tokens today"_s))
        << "the command bar offers no agents window";
    s.key(u"Return"_s);
    const QString window = s.waitForWindow(u"AI agents"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar opened no usage window";
    s.run(u"xdotool"_s, {u"windowmove"_s, window, u"0"_s, u"0"_s});
    s.run(u"xdotool"_s, {u"windowsize"_s, window, u"1100"_s, u"880"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(window).height() >= 860; }));
    const QRect frame = s.geometry(window);
    const QRect pane(frame.left() + 270, frame.top() + 20, frame.width() - 300, frame.height() - 40);
    ASSERT_TRUE(s.waitForText(pane, u"working"_s)) << "the pane does not list the session at work";

    // 20 s with the window open: 40 screenshots at random moments all show the pane's
    // texts (dark ink on the light pane), and the application keeps almost still.
    const auto ink = [](QRgb p) { return qRed(p) < 90 && qGreen(p) < 90 && qBlue(p) < 90; };
    QList<int> moments;
    for (int i = 0; i < 40; ++i) moments << QRandomGenerator::global()->bounded(20000);
    std::sort(moments.begin(), moments.end());
    const long long before = cpuTicks(s.appPid());
    QElapsedTimer clock;
    clock.start();
    int blank = 0;
    for (int at : moments) {
        while (clock.elapsed() < at) QThread::msleep(5);
        const QImage shot = s.screenshot();
        if (e2e::pixels::count(shot, pane, ink) < 500) {
            ++blank;
            s.keep(shot, u"agents-window-blank"_s);
        }
    }
    while (clock.elapsed() < 20000) QThread::msleep(5);
    const double core = 100.0 * double(cpuTicks(s.appPid()) - before) / double(sysconf(_SC_CLK_TCK)) /
                        (clock.elapsed() / 1000.0);
    EXPECT_EQ(blank, 0) << "screenshots that showed an empty pane";
    // The optimised build stays under 1 % (bench/real_app); this build and a loaded
    // machine get room, while a pane rebuilt every second costs far more.
    EXPECT_LT(core, 5.0) << "share of a core with the window open";
    s.keep(s.screenshot(), u"agents-window"_s);

    // The charts sit below: scrolled to with the wheel until the hour chart shows whole.
    s.movePointer(pane.center());
    const QRect sections = pane.adjusted(0, 110, 0, 0);  // below the header and its "tokens an hour"
    QPoint hourTitle;
    for (int i = 0; i < 12; ++i) {
        hourTitle = s.findWord(sections, u"hour"_s);
        if (!hourTitle.isNull() && hourTitle.y() + 200 < pane.bottom()) break;
        s.run(u"xdotool"_s, {u"click"_s, u"5"_s});
    }
    ASSERT_FALSE(hourTitle.isNull()) << "no hour chart";
    const QImage charts = s.screenshot();
    s.keep(charts, u"agents-window-charts"_s);
    // The hour axis: hours whole, with the day half where the locale writes one (the exact
    // list of every third hour is checked on the chart itself; small digits defeat the reader).
    const QString hours = s.read(charts, QRect(pane.left(), hourTitle.y() + 110, pane.width(), 45));
    const bool twelve = QLocale().timeFormat(QLocale::ShortFormat).contains(u'a', Qt::CaseInsensitive);
    for (int hour : {12, 18}) {
        const QString label = QLocale().toString(QTime(hour, 0), twelve ? u"h AP"_s : u"HH"_s);
        EXPECT_TRUE(hours.contains(label)) << label.toStdString() << " missing from " << hours.toStdString();
    }
    // The day axis: a date under each day of the week, no index numbers in between.
    const QString days = s.read(charts, QRect(pane.left(), hourTitle.y() - 85, pane.width(), 75));
    const QString today = QLocale().toString(QDate::currentDate(), u"d MMM"_s);
    EXPECT_TRUE(days.contains(today)) << today.toStdString() << " missing from " << days.toStdString();
    EXPECT_FALSE(days.contains(u", 1,"_s) || days.contains(u" 2 3 "_s)) << days.toStdString();
}

// An agent first used after the application started: its log folder did not exist at the
// start, and its session still reaches the open window.
TEST(E2EAgents, AnAgentFirstUsedAfterTheStartIsCounted) {
    e2e::SessionOptions options;
    options.appearance = u"light"_s;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::aiAgents, true);
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(s.openCommandBar()) << "no command bar";
    s.type(u"AI agents"_s);
    // Nothing counted yet: the action's subtitle is its description.
    ASSERT_TRUE(s.waitForText(QRect(300, 100, 840, 500), u"live work"_s))
        << "the command bar offers no agents window";
    s.key(u"Return"_s);
    const QString window = s.waitForWindow(u"AI agents"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar opened no usage window";
    s.run(u"xdotool"_s, {u"windowmove"_s, window, u"0"_s, u"0"_s});
    s.run(u"xdotool"_s, {u"windowsize"_s, window, u"1100"_s, u"880"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(window).height() >= 860; }));
    const QRect frame = s.geometry(window);
    const QRect pane(frame.left() + 270, frame.top() + 20, frame.width() - 300, frame.height() - 40);

    writeClaudeLogs(s.homePath(u".claude/projects/-home-u-src-app"_s),
                    QDateTime::currentMSecsSinceEpoch() / 1000.0);
    // The application looks for new log folders every half minute.
    EXPECT_TRUE(s.waitForText(pane, u"working"_s, 60000)) << "the session of the new agent never showed";
    s.keep(s.screenshot(), u"agents-window-new-agent"_s);
}
