#include "Features/Island/Services/IslandCalendar.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

constexpr int kEvents = 120'000;

/// A calendar of at least 16 MB with `kEvents` events, all of them later today or tomorrow
/// (never ended), one a second from a minute from now: the file that a sync gone wrong leaves.
/// With fewer `events`, a small one of the same kind.
QByteArray hugeCalendar(int events = kEvents) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Everything\r\n";
    ics.reserve(17 << 20);
    const QByteArray notes(24, 'n');
    for (int i = 0; i < events; ++i) {
        const QDateTime start = now.addSecs(60 + i % 3600);
        ics += "BEGIN:VEVENT\r\nUID:bulk-" + QByteArray::number(i) + "\r\nSUMMARY:Bulk " +
               QByteArray::number(i) + "\r\nDTSTART:" + start.toString(u"yyyyMMdd'T'HHmmss'Z'"_s).toLatin1() +
               "\r\nDTEND:" + start.addSecs(1800).toString(u"yyyyMMdd'T'HHmmss'Z'"_s).toLatin1() +
               "\r\nDESCRIPTION:" + notes + "\r\nEND:VEVENT\r\n";
    }
    ics += "END:VCALENDAR\r\n";
    return ics;
}

class IslandCalendarHost : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        bytes = hugeCalendar();
        ASSERT_GE(bytes.size(), 16 << 20);
        path = dir.filePath(u"everything.ics"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QTemporaryDir dir;
    QByteArray bytes;
    QString path;
};

// The island reads a 16 MB calendar of 120,000 events whole, where the whole file once kept a
// core busy for minutes: its agenda (the first 30 of them) comes, and nothing was left out
// (the reading's own bound is 10 s, several times what it takes unoptimised on a busy machine).
// How fast it is is measured in bench/island_calendar.cpp.
TEST_F(IslandCalendarHost, AHugeCalendarIsReadWhole) {
    IslandCalendar calendar(defaults());
    calendar.setChosenFiles({path});
    calendar.start();
    ASSERT_TRUE(test::waitUntil([&] { return !calendar.isLoading() && !calendar.events().empty(); }, 120000));
    EXPECT_EQ(calendar.events().size(), size_t(IslandCalendar::kLimit));
    EXPECT_FALSE(calendar.isPartial());
    EXPECT_EQ(calendar.events().front().title, u"Bulk 0"_s);
    EXPECT_EQ(calendar.events().front().calendarTitle, u"everything"_s);  // named after its file
    calendar.stop();
}

// The quit stops a reading under way at its next check: it never reads the rest of the file.
TEST_F(IslandCalendarHost, AReadingStopsAtOnceWhenTheQuitAsks) {
    const IslandCalendar::Source source{u"Everything"_s, QColor(), QString::fromUtf8(bytes), QUrl(), {}};
    // The same calendar chosen four times: far more reading than the moment before the quit.
    const std::vector<IslandCalendar::Source> sources(4, source);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::atomic<bool> cancel{false};
    IslandCalendar::Limits limits;
    limits.cancel = &cancel;
    limits.timeMs = -1;
    // The quit comes as the first event has been read.
    int read = 0;
    limits.onEvent = [&] {
        ++read;
        cancel = true;
    };
    const auto parsed = IslandCalendar::parse(sources, now.addDays(-1), now.addDays(2), now, {}, limits);
    EXPECT_TRUE(parsed.events.empty());
    EXPECT_GE(read, 1);
    EXPECT_LE(read, 256) << "read on after the quit";
}

// The bounds say so: a reading that hits one is partial, and what was read is kept.
TEST_F(IslandCalendarHost, AReadingThatHitsABoundSaysSo) {
    const IslandCalendar::Source source{u"Everything"_s, QColor(), QString::fromUtf8(bytes), QUrl(), {}};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    IslandCalendar::Limits few;
    few.maxEvents = 1000;
    const auto some = IslandCalendar::parse({source}, now.addDays(-1), now.addDays(2), now, {}, few);
    EXPECT_TRUE(some.cut);
    EXPECT_EQ(some.events.size(), size_t(IslandCalendar::kLimit));
    IslandCalendar::Limits none;
    none.timeMs = 0;
    EXPECT_TRUE(IslandCalendar::parse({source}, now.addDays(-1), now.addDays(2), now, {}, none).cut);

    // The time bound is the reading's own processor time: a reading that a busy machine keeps
    // waiting (here it sleeps 2 ms an event, 600 ms in all) is not cut for the time it waited.
    const IslandCalendar::Source small{
        u"Small"_s, QColor(), QString::fromUtf8(hugeCalendar(300)), QUrl(), {}};
    IslandCalendar::Limits waiting;
    waiting.timeMs = 100;
    waiting.onEvent = [] { QThread::msleep(2); };
    const auto waited = IslandCalendar::parse({small}, now.addDays(-1), now.addDays(2), now, {}, waiting);
    EXPECT_FALSE(waited.cut);
    EXPECT_EQ(waited.events.size(), size_t(IslandCalendar::kLimit));

    // A series stepped every second since 1970 is not expanded (it would take hours), and says so.
    const QString fine =
        u"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:tick\r\nDTSTART:19700101T000000Z\r\n"
        "DTEND:19700101T000001Z\r\nRRULE:FREQ=SECONDLY;COUNT=2000000000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"_s;
    IslandCalendar::Limits unbounded;
    unbounded.timeMs = -1;  // not cut for taking too long: refused for what it is
    const auto ticks = IslandCalendar::parse({{u"Ticks"_s, QColor(), fine, QUrl()}}, now.addDays(-1),
                                             now.addDays(2), now, {}, unbounded);
    EXPECT_TRUE(ticks.cut);
    EXPECT_TRUE(ticks.events.empty());
}

}  // namespace
// The list is read again when the clock is set, the time zone changes or the machine wakes:
// each is a reading (it shows as loading, an empty calendar having nothing to show), and none
// is left to the hourly reload.
TEST_F(IslandCalendarHost, ReadsAgainWhenTheClockTheZoneOrSleepChanges) {
    const QString empty = dir.filePath(u"empty.ics"_s);
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
    file.close();
    IslandCalendar calendar(defaults());
    calendar.setChosenFiles({empty});
    int loadings = 0;
    QObject::connect(&calendar, &IslandCalendar::changed, [&] { loadings += calendar.isLoading() ? 1 : 0; });
    calendar.start();
    ASSERT_TRUE(test::waitUntil([&] { return loadings == 1 && !calendar.isLoading(); }));
    Platform::Workspace& workspace = *Platform::services().workspace;
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"clock set", [&] { Q_EMIT workspace.clockDidChange(); }},
        {"time zone", [&] { Q_EMIT workspace.timeZoneDidChange(); }},
        {"woke", [&] { Q_EMIT workspace.didWake(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        const int before = loadings;
        change();
        EXPECT_TRUE(test::waitUntil([&] { return loadings == before + 1 && !calendar.isLoading(); }));
    }
    calendar.stop();
}

}  // namespace quillmar
