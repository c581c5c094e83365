#include "Core/DefaultsStore.h"
#include "Features/Island/Services/IslandCalendar.h"
#include "Features/Island/Services/IslandDownloadScan.h"
#include "Features/Island/Services/IslandDownloads.h"
#include "Features/Island/Services/IslandFileTray.h"
#include "Features/Island/Services/IslandMeetingLinks.h"
#include "Features/Island/Services/IslandPower.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

TEST(IslandMeetingLinks, FindsTheFirstServiceLinkAtADotBoundary) {
    struct Case {
        QStringList texts;
        std::optional<QString> service;
        QString url;
    };
    const Case cases[] = {
        {{u"Room 2, https://us02web.zoom.us/j/123?pwd=x"_s},
         u"Zoom"_s,
         u"https://us02web.zoom.us/j/123?pwd=x"_s},
        {{u"HTTPS://WWW.ZOOM.US/j/9"_s}, u"Zoom"_s, {}},
        {{u"https://zoom.us/webinar/123"_s}, std::nullopt, {}},
        {{u"https://meet.google.com/abc"_s}, std::nullopt, {}},  // a path of 4 characters
        {{u"https://meet.google.com/abc-defg-hij"_s}, u"Google Meet"_s, {}},
        {{u"see www.zoom.us/my/room."_s}, u"Zoom"_s, u"http://www.zoom.us/my/room"_s},
        {{u"zoommtg://zoom.us/j/1"_s}, std::nullopt, {}},
        // A service's domain only as the whole host or after a dot.
        {{u"https://notzoom.us/j/1"_s}, std::nullopt, {}},
        {{u"https://evilzoomgov.com/j/1"_s}, std::nullopt, {}},
        {{u"https://x.zoomgov.com/j/1"_s}, u"Zoom"_s, {}},
        {{u"https://zoom.us.example.com/j/1"_s}, std::nullopt, {}},
        {{u"https://fakearound.co/room"_s}, std::nullopt, {}},
        {{u"https://team.around.co/room"_s}, u"Around"_s, {}},
        {{u"https://webex.com/meet/x"_s}, std::nullopt, {}},  // a subdomain is needed
        {{u"https://acme.webex.com/meet/x"_s}, u"Webex"_s, {}},
        // The first text wins over a later one, the first link over a later one.
        {{u"https://meet.jit.si/standup"_s, u"https://zoom.us/j/2"_s}, u"Jitsi"_s, {}},
        {{QString(),
          u"https://example.com then https://teams.microsoft.com/l/meetup-join/1 https://zoom.us/j/3"_s},
         u"Teams"_s,
         {}},
    };
    for (const Case& c : cases) {
        const auto match = IslandMeetingLinks::find(c.texts);
        ASSERT_EQ(match.has_value(), c.service.has_value()) << c.texts.join(u" | "_s).toStdString();
        if (!match) continue;
        EXPECT_EQ(match->service, *c.service);
        if (!c.url.isEmpty()) {
            EXPECT_EQ(match->url.toString(), c.url);
        }
    }
}

TEST(IslandDownloadFiles, PartialNamesAndTheirFinalNames) {
    struct Case {
        QString name;
        bool partial;
        std::optional<QString> final;
    };
    const Case cases[] = {
        {u"report.pdf.crdownload"_s, true, u"report.pdf"_s},
        {u"Movie.MP4.PART"_s, true, u"Movie.MP4"_s},
        {u"notes.PART"_s, true, u"notes"_s},
        {u"Unconfirmed 123456.crdownload"_s, true, std::nullopt},
        {u"Unconfirmed notes.crdownload"_s, true, u"Unconfirmed notes"_s},
        {u"file.aria2"_s, true, u"file"_s},
        {u"notes.txt"_s, false, std::nullopt},
        {u".cache.part"_s, false, std::nullopt},
        {u".part"_s, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IslandDownloadFiles::isPartial(c.name), c.partial) << c.name.toStdString();
        EXPECT_EQ(IslandDownloadFiles::finalName(c.name), c.final) << c.name.toStdString();
    }
    EXPECT_EQ(IslandDownloadFiles::bundleProgress(
                  {{u"DownloadEntryProgressBytesSoFar"_s, 500}, {u"DownloadEntryProgressTotalToLoad"_s, 0}}),
              (std::pair<qint64, std::optional<qint64>>{500, std::nullopt}));
    EXPECT_FALSE(IslandDownloadFiles::bundleProgress({{u"DownloadEntryProgressTotalToLoad"_s, 10}}));
}

void touch(const QString& path, const QDateTime& when, qint64 bytes = 10) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
    f.flush();
    // Only an open file takes a new time.
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

TEST(IslandDownloadScan, PartialsRecentsAndAccess) {
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    touch(dir.filePath(u"setup.dmg.part"_s), now.addSecs(-5), 300);
    touch(dir.filePath(u"setup.dmg"_s), now.addSecs(-5));
    touch(dir.filePath(u"old.iso.crdownload"_s), now.addSecs(-180));  // stale: not active
    touch(dir.filePath(u"old.iso"_s), now.addSecs(-180));             // but still hidden from recents
    touch(dir.filePath(u"Unconfirmed 42.crdownload"_s), now.addSecs(-1));
    QDir(dir.path()).mkdir(u"folder"_s);
    for (int i = 0; i < 10; ++i) touch(dir.filePath(u"file%1.txt"_s.arg(i)), now.addSecs(-100 + i));
    touch(dir.filePath(u".hidden"_s), now);
    const IslandDownloadScan scan = IslandDownloadScan::scan(dir.path(), now);
    EXPECT_FALSE(scan.denied);
    ASSERT_EQ(scan.partials.size(), 2u);
    EXPECT_EQ(scan.partials[0].name, u"Downloading…"_s);
    EXPECT_EQ(scan.partials[1].name, u"setup.dmg"_s);
    EXPECT_EQ(scan.partials[1].bytes, 300);
    ASSERT_EQ(scan.recent.size(), 8u);
    for (const auto& f : scan.recent) {
        EXPECT_FALSE(f.path.endsWith(u"/setup.dmg"_s));
        EXPECT_FALSE(f.path.endsWith(u"/old.iso"_s));
    }
    EXPECT_FALSE(IslandDownloadScan::scan(dir.filePath(u"missing"_s), now).denied);
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0), 0);
        EXPECT_TRUE(IslandDownloadScan::scan(dir.path(), now).denied);
        chmod(QFile::encodeName(dir.path()).constData(), 0700);
    }
}

/// A file written in steps into the downloads folder shows as downloading, with
/// its size, and is announced as finished once it takes its final name.
TEST(IslandDownloads, FollowsAPartialFileUntilItFinishes) {
    QTemporaryDir dir;
    DefaultsStore store;
    IslandDownloads downloads(store, dir.path());
    std::vector<QUrl> finished;
    downloads.onFinish = [&](const QUrl& url) { finished.push_back(url); };
    downloads.start();
    EXPECT_FALSE(downloads.isRunning());  // not switched on by the user yet
    downloads.enable();
    EXPECT_TRUE(downloads.isRunning());
    EXPECT_EQ(store.boolValue(IslandDownloads::kEnabledKey), true);
    const QString part = dir.filePath(u"movie.mkv.part"_s);
    {
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'a'));
    }
    ASSERT_TRUE(test::waitUntil([&] { return !downloads.active().empty(); }, 5000));
    EXPECT_EQ(downloads.active().front().name, u"movie.mkv"_s);
    EXPECT_EQ(downloads.access(), IslandDownloads::Access::granted);
    {
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(4000, 'b'));
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return !downloads.active().empty() && downloads.active().front().bytes == 5000; }, 5000));
    ASSERT_TRUE(QFile::rename(part, dir.filePath(u"movie.mkv"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return downloads.active().empty() && !finished.empty(); }, 5000));
    EXPECT_EQ(finished, std::vector<QUrl>{QUrl::fromLocalFile(dir.filePath(u"movie.mkv"_s))});
    ASSERT_FALSE(downloads.recent().empty());
    EXPECT_EQ(downloads.recent().front().url, QUrl::fromLocalFile(dir.filePath(u"movie.mkv"_s)));
    downloads.stop();
    EXPECT_FALSE(downloads.recent().empty());
}

TEST(IslandDownloads, SmoothsTransferRates) {
    DefaultsStore store;
    IslandDownloads d(store, QDir::tempPath());
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    EXPECT_EQ(d.rate(u"a"_s, 2000000, t), std::nullopt);
    EXPECT_EQ(d.rate(u"a"_s, 3000000, t.addMSecs(1000)), 1000000.0);
    EXPECT_EQ(d.rate(u"a"_s, 3100000, t.addMSecs(1500)), 1000000.0);  // too soon: the last rate
    EXPECT_DOUBLE_EQ(*d.rate(u"a"_s, 4500000, t.addMSecs(2000)), 0.6 * 1500000 + 0.4 * 1000000);
    EXPECT_EQ(d.rate(u"a"_s, 100, t.addMSecs(3000)), std::nullopt);  // the count went down
}

TEST(IslandFileTray, AddsOncePrunesAndKeepsTheNewest) {
    QTemporaryDir dir;
    DefaultsStore store;
    auto file = [&](int i) {
        const QString p = dir.filePath(u"f%1"_s.arg(i));
        QFile f(p);
        (void)f.open(QIODevice::WriteOnly);
        return QUrl::fromLocalFile(p);
    };
    IslandFileTray tray(store);
    EXPECT_EQ(tray.add({file(1)}), 1);
    EXPECT_EQ(tray.add({file(1), QUrl(u"https://example.com/x"_s), file(2),
                        QUrl::fromLocalFile(dir.path() + u"/./f2"_s)}),
              1);
    EXPECT_EQ(store.stringArray(IslandFileTray::kKey)->size(), 2);
    store.remove(IslandFileTray::kKey);
    EXPECT_EQ(tray.add({file(1)}), 0);
    EXPECT_FALSE(store.contains(IslandFileTray::kKey));  // nothing new: nothing written

    QList<QUrl> many;
    for (int i = 10; i < 68; ++i) many << file(i);
    tray.clear();
    EXPECT_EQ(tray.add(many), 58);
    QList<QUrl> more;
    for (int i = 100; i < 105; ++i) more << file(i);
    EXPECT_EQ(tray.add(more), 5);
    ASSERT_EQ(tray.items().size(), 60);
    EXPECT_EQ(tray.items().front().url, file(13));

    QFile::remove(file(13).toLocalFile());
    IslandFileTray reloaded(store);
    EXPECT_EQ(reloaded.items().size(), 59);
    EXPECT_EQ(store.stringArray(IslandFileTray::kKey)->size(), 59);
}

TEST(IslandPower, SymbolsByLevel) {
    struct Case {
        std::optional<double> level;
        bool charging, plugged;
        QString symbol;
    };
    const Case cases[] = {
        {std::nullopt, false, false, u"powerplug"_s},  {0.12, false, false, u"battery.0percent"_s},
        {0.13, false, false, u"battery.25percent"_s},  {0.87, false, false, u"battery.75percent"_s},
        {0.88, false, false, u"battery.100percent"_s}, {0.4, false, true, u"battery.100percent.bolt"_s}};
    for (const Case& c : cases) EXPECT_EQ(IslandPower::symbol(c.level, c.charging, c.plugged), c.symbol);
}

QDateTime utc(int y, int m, int d, int h, int min) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

TEST(IslandCalendar, ParsesRecurrenceAllDayAndTimeZones) {
    qputenv("TZ", "UTC");
    tzset();
    const QString ics =
        uR"(BEGIN:VCALENDAR
VERSION:2.0
X-WR-CALNAME:Work
BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:STANDARD
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
END:VTIMEZONE
BEGIN:VEVENT
UID:standup
SUMMARY:Standup
DTSTART;TZID=Europe/Berlin:20240110T090000
DTEND;TZID=Europe/Berlin:20240110T091500
RRULE:FREQ=DAILY
LOCATION:https://meet.google.com/abc-defg-hij
END:VEVENT
BEGIN:VEVENT
UID:holiday
SUMMARY:Holiday
DTSTART;VALUE=DATE:20240116
DTEND;VALUE=DATE:20240117
END:VEVENT
BEGIN:VEVENT
UID:cancelled
SUMMARY:Gone
STATUS:CANCELLED
DTSTART:20240115T150000Z
DTEND:20240115T160000Z
END:VEVENT
BEGIN:VEVENT
UID:declined
SUMMARY:No
DTSTART:20240115T150000Z
DTEND:20240115T160000Z
ATTENDEE;PARTSTAT=DECLINED:mailto:me@example.com
END:VEVENT
BEGIN:VEVENT
UID:ended
DTSTART:20240115T070000Z
DTEND:20240115T075000Z
END:VEVENT
END:VCALENDAR
)"_s;
    IslandCalendar::Source source{
        QString(), QColor(Qt::red), ics, QUrl::fromLocalFile(u"/tmp/work.ics"_s), {}};
    const QDateTime from = utc(2024, 1, 15, 0, 0), to = utc(2024, 1, 17, 0, 0), now = utc(2024, 1, 15, 8, 0);
    const auto events = IslandCalendar::parse({source}, from, to, now, {u"me@example.com"_s});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].isAllDay);  // all-day first
    EXPECT_EQ(events[0].title, u"Holiday"_s);
    EXPECT_EQ(events[0].start, utc(2024, 1, 16, 0, 0));
    // 09:00 in Berlin is 08:00 UTC in winter; two occurrences in the window.
    EXPECT_EQ(events[1].start, utc(2024, 1, 15, 8, 0));
    EXPECT_EQ(events[2].start, utc(2024, 1, 16, 8, 0));
    EXPECT_NE(events[1].id, events[2].id);
    EXPECT_EQ(events[1].calendarTitle, u"Work"_s);
    ASSERT_TRUE(events[1].meeting);
    EXPECT_EQ(events[1].meeting->service, u"Google Meet"_s);
    EXPECT_EQ(events[1].title, u"Standup"_s);
    EXPECT_EQ(events[1].color, QColor(Qt::red));
    // An untitled event is "Untitled"; the one that ended is not listed at all.
    for (const auto& e : events) EXPECT_NE(e.id.left(5), u"ended"_s);

    // Tuesday's standup moved to 10:00 Berlin time by its own entry: listed once, at the new
    // time; Wednesday's cancelled by its entry: not listed.
    QString moved = ics;
    moved.replace(u"END:VCALENDAR"_s,
                  uR"(BEGIN:VEVENT
UID:standup
RECURRENCE-ID;TZID=Europe/Berlin:20240116T090000
SUMMARY:Standup (later)
DTSTART;TZID=Europe/Berlin:20240116T100000
DTEND;TZID=Europe/Berlin:20240116T101500
END:VEVENT
BEGIN:VEVENT
UID:standup
RECURRENCE-ID;TZID=Europe/Berlin:20240117T090000
STATUS:CANCELLED
DTSTART;TZID=Europe/Berlin:20240117T090000
DTEND;TZID=Europe/Berlin:20240117T091500
END:VEVENT
END:VCALENDAR)"_s);
    source.ics = moved;
    QList<QDateTime> standups;
    for (const auto& e : IslandCalendar::parse({source}, from, to.addDays(1), now))
        if (e.id.startsWith(u"standup"_s)) standups << e.start;
    EXPECT_EQ(standups, (QList<QDateTime>{utc(2024, 1, 15, 8, 0), utc(2024, 1, 16, 9, 0)}));
}

// Whether the user declined is known without $EMAIL: from the owner the calendar's service
// names, or from the calendar's own name when it is an address (an exported account calendar);
// an attendee that is someone else declining hides nothing.
TEST(IslandCalendar, KnowsTheUserFromTheCalendarItself) {
    const auto ics = [](const QString& head) {
        return u"BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"_s + head +
               uR"(BEGIN:VEVENT
UID:review
SUMMARY:Review
DTSTART:20240115T150000Z
DTEND:20240115T160000Z
ATTENDEE;PARTSTAT=DECLINED:mailto:Me@Example.com
ATTENDEE;PARTSTAT=ACCEPTED:mailto:boss@example.com
END:VEVENT
BEGIN:VEVENT
UID:lunch
SUMMARY:Lunch
DTSTART:20240115T120000Z
DTEND:20240115T130000Z
ATTENDEE;PARTSTAT=DECLINED:mailto:boss@example.com
END:VEVENT
END:VCALENDAR
)"_s;
    };
    struct Case {
        const char* what;
        QString head;
        QStringList owners;
        QStringList listed;
    };
    const std::vector<Case> cases{
        {"nobody known", {}, {}, {u"Lunch"_s, u"Review"_s}},
        {"the calendar's name", u"X-WR-CALNAME:me@example.com\r\n"_s, {}, {u"Lunch"_s}},
        {"a name that is no address", u"X-WR-CALNAME:Work\r\n"_s, {}, {u"Lunch"_s, u"Review"_s}},
        {"the service's owner", {}, {u"me@example.com"_s}, {u"Lunch"_s}},
    };
    const QDateTime from = utc(2024, 1, 15, 0, 0), to = utc(2024, 1, 17, 0, 0), now = utc(2024, 1, 15, 8, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IslandCalendar::Source source{QString(), QColor(), ics(c.head), QUrl(), c.owners};
        QStringList titles;
        for (const auto& e : IslandCalendar::parse({source}, from, to, now)) titles << e.title;
        EXPECT_EQ(titles, c.listed);
    }
}

TEST(IslandCalendar, TimedReloadDelay) {
    const QDateTime now = utc(2024, 1, 15, 8, 0);
    IslandCalendar::Event soon;
    soon.start = now.addSecs(600);
    soon.end = now.addSecs(1200);
    EXPECT_EQ(IslandCalendar::refreshDelayMs({soon}, now), 601000);
    soon.start = now.addSecs(2);
    EXPECT_EQ(IslandCalendar::refreshDelayMs({soon}, now), 5000);
    EXPECT_EQ(IslandCalendar::refreshDelayMs({}, now), 3600000);
}

}  // namespace
}  // namespace quillmar
