#include "Features/Island/Services/IslandCalendar.h"
#include "support/QuillmarTest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

constexpr int kEvents = 120'000;

/// A calendar of at least 16 MB with `kEvents` events, all of them later today or tomorrow
/// (never ended), one a second from a minute from now: the file that a sync gone wrong leaves.
QByteArray hugeCalendar() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Everything\r\n";
    ics.reserve(17 << 20);
    const QByteArray notes(24, 'n');
    for (int i = 0; i < kEvents; ++i) {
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

// The island reads a 16 MB calendar of 120,000 events in about the time it takes to read the
// file: the agenda (the first 30 of them) is ready within 2 s, a few times that on a loaded
// machine, where the whole file once kept a core busy for minutes.
TEST_F(IslandCalendarHost, AHugeCalendarIsReadyWithinSeconds) {
    IslandCalendar calendar(defaults());
    calendar.setChosenFiles({path});
    QElapsedTimer clock;
    clock.start();
    calendar.start();
    ASSERT_TRUE(
        test::waitUntil([&] { return calendar.events().size() == size_t(IslandCalendar::kLimit); }, 60000));
    const qint64 took = clock.elapsed();
    std::printf("agenda of %d events (%lld MB) ready in %lld ms\n", kEvents,
                static_cast<long long>(bytes.size() >> 20), static_cast<long long>(took));
    EXPECT_LT(took, test::scaled(6000)) << "2 s is the goal; three times that allows for a busy machine";
    EXPECT_FALSE(calendar.isPartial());
    EXPECT_EQ(calendar.events().front().title, u"Bulk 0"_s);
    EXPECT_EQ(calendar.events().front().calendarTitle, u"everything"_s);  // named after its file
    calendar.stop();
}

// The quit stops a reading under way at once: it never waits for the rest of the file.
TEST_F(IslandCalendarHost, AReadingStopsAtOnceWhenTheQuitAsks) {
    const IslandCalendar::Source source{u"Everything"_s, QColor(), QString::fromUtf8(bytes), QUrl()};
    // The same calendar chosen four times: far more reading than the moment before the quit.
    const std::vector<IslandCalendar::Source> sources(4, source);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::atomic<bool> cancel{false}, finished{false};
    IslandCalendar::Parsed parsed;
    std::thread reader([&] {
        IslandCalendar::Limits limits;
        limits.cancel = &cancel;
        parsed = IslandCalendar::parse(sources, now.addDays(-1), now.addDays(2), now, {}, limits);
        finished = true;
    });
    // The quit comes while it reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(finished) << "read before the quit could stop it";
    QElapsedTimer clock;
    clock.start();
    cancel = true;
    reader.join();
    EXPECT_LT(clock.elapsed(), test::scaled(500));
    EXPECT_TRUE(parsed.events.empty());
}

// The bounds say so: a reading that hits one is partial, and what was read is kept.
TEST_F(IslandCalendarHost, AReadingThatHitsABoundSaysSo) {
    const IslandCalendar::Source source{u"Everything"_s, QColor(), QString::fromUtf8(bytes), QUrl()};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    IslandCalendar::Limits few;
    few.maxEvents = 1000;
    const auto some = IslandCalendar::parse({source}, now.addDays(-1), now.addDays(2), now, {}, few);
    EXPECT_TRUE(some.cut);
    EXPECT_EQ(some.events.size(), size_t(IslandCalendar::kLimit));
    IslandCalendar::Limits none;
    none.timeMs = 0;
    EXPECT_TRUE(IslandCalendar::parse({source}, now.addDays(-1), now.addDays(2), now, {}, none).cut);

    // A series stepped every second since 1970 is not expanded (it would take hours), and says so.
    const QString fine =
        u"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:tick\r\nDTSTART:19700101T000000Z\r\n"
        "DTEND:19700101T000001Z\r\nRRULE:FREQ=SECONDLY;COUNT=2000000000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"_s;
    QElapsedTimer clock;
    clock.start();
    const auto ticks = IslandCalendar::parse({{u"Ticks"_s, QColor(), fine, QUrl()}}, now.addDays(-1),
                                             now.addDays(2), now, {}, IslandCalendar::Limits{});
    EXPECT_TRUE(ticks.cut);
    EXPECT_LT(clock.elapsed(), test::scaled(2000));
}

}  // namespace
}  // namespace quillmar
