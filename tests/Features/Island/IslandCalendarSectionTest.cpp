#include "Features/Island/IslandComponents.h"
#include "Features/Island/Sections/IslandCalendarSection.h"
#include "IslandTestSupport.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Event = IslandCalendar::Event;
using State = IslandAgenda::RowState;

QDateTime at(int day, int h, int m, int s = 0) { return QDateTime(QDate(2024, 1, day), QTime(h, m, s)); }

Event event(const QString& title, QDateTime start, QDateTime end, bool allDay = false) {
    Event e;
    e.id = title;
    e.title = title;
    e.start = start;
    e.end = end;
    e.isAllDay = allDay;
    return e;
}

QString range(const Event& e) {
    return islandClockTime(e.start.time()) + u" \u2013 "_s + islandClockTime(e.end.time());
}

TEST(IslandAgenda, RowDetailAndStateFollowTheClock) {
    Event meeting = event(u"Review"_s, at(15, 9, 0), at(15, 10, 0));
    meeting.location = u"Room 4"_s;
    const QString r = range(meeting);
    const struct {
        QDateTime now;
        QString detail;
        State state;
    } cases[] = {
        {at(15, 9, 40), u"Now \u00B7 20 min left"_s, State::happening},
        {at(15, 8, 55), r + u" \u00B7 in 5 min"_s, State::soon},
        {at(15, 8, 55, 50), r + u" \u00B7 in 5 min"_s, State::soon},  // 4 min 10 s rounds up
        {at(15, 8, 1), r + u" \u00B7 in 59 min"_s, State::later},
        {at(15, 8, 0), r + u" \u00B7 Room 4"_s, State::later},
        {at(15, 7, 0), r + u" \u00B7 Room 4"_s, State::later},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IslandAgenda::detail(meeting, c.now), c.detail) << c.now.toString().toStdString();
        EXPECT_EQ(IslandAgenda::state(meeting, c.now), c.state) << c.now.toString().toStdString();
    }
    // A meeting link keeps the location out of the line.
    meeting.meeting =
        IslandMeetingLinks::Match{QUrl(u"https://meet.google.com/abc-defg-hij"_s), u"Google Meet"_s};
    EXPECT_EQ(IslandAgenda::detail(meeting, at(15, 7, 0)), r);

    Event holiday = event(u"Holiday"_s, at(15, 0, 0), at(16, 0, 0), true);
    holiday.calendarTitle = u"Work"_s;
    EXPECT_EQ(IslandAgenda::detail(holiday, at(15, 7, 0)), u"All day \u00B7 Work"_s);
    holiday.calendarTitle.clear();
    EXPECT_EQ(IslandAgenda::detail(holiday, at(15, 7, 0)), u"All day"_s);

    const Event overnight = event(u"Deploy"_s, at(14, 23, 0), at(15, 1, 0));
    EXPECT_TRUE(IslandAgenda::isToday(overnight, at(15, 0, 30)));
    EXPECT_EQ(IslandAgenda::detail(overnight, at(15, 0, 30)), u"Now \u00B7 30 min left"_s);
}

TEST(IslandAgenda, GroupsTodayThenTomorrowAndCountsWhatIsLeft) {
    const QDateTime now = at(15, 12, 0);
    const std::vector<Event> tomorrowOnly = {event(u"A"_s, at(16, 9, 0), at(16, 10, 0))};
    auto groups = IslandAgenda::groups(tomorrowOnly, now);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title, std::optional<QString>(u"Tomorrow"_s));
    EXPECT_EQ(IslandAgenda::summary(IslandAgenda::leftToday(tomorrowOnly, now)), u"Nothing else today"_s);

    const std::vector<Event> mixed = {event(u"Day 1"_s, at(15, 0, 0), at(16, 0, 0), true),
                                      event(u"Day 2"_s, at(15, 0, 0), at(16, 0, 0), true),
                                      event(u"Lunch"_s, at(15, 13, 0), at(15, 14, 0)),
                                      event(u"Early"_s, at(16, 8, 0), at(16, 9, 0))};
    groups = IslandAgenda::groups(mixed, now);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_FALSE(groups[0].title.has_value());
    ASSERT_EQ(groups[0].events.size(), 3u);
    EXPECT_EQ(groups[0].events[0].title, u"Day 1"_s);  // the service's order is kept
    EXPECT_EQ(groups[1].events.size(), 1u);
    EXPECT_EQ(IslandAgenda::summary(IslandAgenda::leftToday(mixed, now)), u"1 event left today"_s);
    EXPECT_EQ(IslandAgenda::summary(3), u"3 events left today"_s);
    EXPECT_TRUE(IslandAgenda::groups({}, now).empty());
}

class IslandCalendarPageTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        calendar = std::make_unique<IslandCalendar>(defaults());
    }
    void TearDown() override {
        calendar.reset();
        QuillmarTest::TearDown();
    }

    /// A calendar file with `count` events, the first one under way now.
    QString writeCalendar(int count) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QString ics = u"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Team\r\n"_s;
        for (int i = 0; i < count; ++i) {
            const QDateTime start = now.addSecs(i == 0 ? -300 : i * 60);
            ics +=
                u"BEGIN:VEVENT\r\nUID:e%1\r\nSUMMARY:Meeting %1\r\nDTSTART:%2\r\nDTEND:%3\r\n"_s.arg(i).arg(
                    start.toString(u"yyyyMMdd'T'HHmmss'Z'"_s),
                    start.addSecs(3600).toString(u"yyyyMMdd'T'HHmmss'Z'"_s));
            if (i == 0) ics += u"LOCATION:https://meet.google.com/abc-defg-hij\r\n"_s;
            ics += u"END:VEVENT\r\n"_s;
        }
        ics += u"END:VCALENDAR\r\n"_s;
        const QString path = dir.path() + u"/team.ics"_s;
        test::writeText(path, ics);
        return path;
    }

    QTemporaryDir dir;
    std::unique_ptr<IslandCalendar> calendar;
};

TEST_F(IslandCalendarPageTest, FollowsAccessAndListsTheAgenda) {
    int settingsOpened = 0;
    IslandCalendarSection page(*calendar, [&] { ++settingsOpened; });
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(640, 160);
    page.show();
    auto buttons = [&] {
        QStringList titles;
        for (auto* b : page.findChildren<IslandPillButton*>())
            if (b->isVisibleTo(&page)) titles << b->title();
        return titles;
    };
    EXPECT_EQ(buttons(), QStringList{u"Allow calendar access"_s});
    test::renderIslandPage(page, u"calendar-ask"_s);

    calendar->setChosenFiles({dir.path() + u"/missing.ics"_s});
    calendar->refreshAccess();
    // Chosen calendars that can't be read are put right in the island's settings, where
    // they are chosen: the page sends the user there rather than to another file chooser.
    EXPECT_EQ(buttons(), QStringList{u"Open Settings"_s});
    for (auto* b : page.findChildren<IslandPillButton*>())
        if (b->isVisibleTo(&page)) b->click();
    EXPECT_EQ(settingsOpened, 1);
    test::renderIslandPage(page, u"calendar-denied"_s);

    calendar->setChosenFiles({writeCalendar(1)});
    calendar->start();
    calendar->refreshAccess();
    ASSERT_TRUE(test::waitUntil([&] { return !calendar->events().empty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return page.findChild<QWidget*>(u"islandEventRow"_s) != nullptr; }));
    EXPECT_EQ(page.findChild<QLabel*>(u"islandAgendaSummary"_s)->text(), u"1 event left today"_s);
    auto* join = page.findChild<QWidget*>(u"islandEventJoin"_s);
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->toolTip(), u"Join on Google Meet"_s);
    // A short list is as tall as its content, but never below 40 points.
    EXPECT_GE(page.listHeight(), 40);
    EXPECT_LT(page.listHeight(), 100);
    test::renderIslandPage(page, u"calendar-agenda"_s);

    // A long list stops at 220 points and scrolls.
    calendar->setChosenFiles({writeCalendar(12)});
    ASSERT_TRUE(test::waitUntil([&] { return calendar->events().size() == 12; }));
    ASSERT_TRUE(
        test::waitUntil([&] { return page.findChildren<QWidget*>(u"islandEventRow"_s).size() == 12; }));
    EXPECT_EQ(page.listHeight(), 220);
    calendar->stop();
}

// The agenda's "Calendar" button is there only where a calendar application is installed.
TEST_F(IslandCalendarPageTest, OffersTheCalendarAppOnlyWhereOneIsInstalled) {
    const QByteArray path = qgetenv("PATH");
    const QString bin = dir.path() + u"/bin"_s;
    ASSERT_TRUE(QDir().mkpath(bin));
    calendar->setChosenFiles({writeCalendar(1)});
    calendar->start();
    ASSERT_TRUE(test::waitUntil([&] { return !calendar->events().empty(); }));
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        if (installed) {
            test::writeText(bin + u"/gnome-calendar"_s, u"#!/bin/sh\n"_s);
            QFile::setPermissions(bin + u"/gnome-calendar"_s, QFile::ReadOwner | QFile::ExeOwner);
        }
        qputenv("PATH", bin.toUtf8());
        IslandCalendarSection page(*calendar);
        qputenv("PATH", path);
        EXPECT_EQ(page.findChild<QWidget*>(u"islandAgendaOpen"_s) != nullptr, installed);
    }
    calendar->stop();
}

}  // namespace
}  // namespace quillmar
