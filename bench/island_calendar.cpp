// Reading a calendar that a sync gone wrong left behind: 16 MB, 120,000 events, all of them
// later today or tomorrow. The goal is about the time it takes to read the file: the agenda
// within 2 s of the island starting, where the whole file once kept a core busy for minutes.
// Beside it, a series stepped every second since 1970, which is refused at once.
#include "Core/DefaultsStore.h"
#include "Features/Island/Services/IslandCalendar.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using namespace quillmar;

constexpr int kEvents = 120'000;

QString hugeCalendar() {
    static const QString ics = [] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QByteArray bytes = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Everything\r\n";
        bytes.reserve(17 << 20);
        const QByteArray notes(24, 'n');
        const QString format = QStringLiteral("yyyyMMdd'T'HHmmss'Z'");
        for (int i = 0; i < kEvents; ++i) {
            const QDateTime start = now.addSecs(60 + i % 3600);
            bytes += "BEGIN:VEVENT\r\nUID:bulk-" + QByteArray::number(i) + "\r\nSUMMARY:Bulk " +
                     QByteArray::number(i) + "\r\nDTSTART:" + start.toString(format).toLatin1() +
                     "\r\nDTEND:" + start.addSecs(1800).toString(format).toLatin1() +
                     "\r\nDESCRIPTION:" + notes + "\r\nEND:VEVENT\r\n";
        }
        bytes += "END:VCALENDAR\r\n";
        return QString::fromUtf8(bytes);
    }();
    return ics;
}

IslandCalendar::Parsed parse(const QString& ics) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    IslandCalendar::Limits limits;
    limits.timeMs = -1;
    return IslandCalendar::parse({{QStringLiteral("Everything"), QColor(), ics, QUrl(), {}}}, now.addDays(-1),
                                 now.addDays(2), now, {}, limits);
}

// The reading alone, from text in memory.
void ParseHugeCalendar(benchmark::State& state) {
    const QString ics = hugeCalendar();
    for (auto _ : state) {
        const auto parsed = parse(ics);
        if (parsed.events.size() != size_t(IslandCalendar::kLimit)) state.SkipWithError("agenda incomplete");
        benchmark::DoNotOptimize(parsed.events.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * ics.size());
}
BENCHMARK(ParseHugeCalendar)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the user waits for: from the island starting with the file chosen to its agenda.
void AgendaOfHugeCalendarFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("everything.ics"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(hugeCalendar().toUtf8()) < 0) {
        state.SkipWithError("cannot write the calendar");
        return;
    }
    file.close();
    DefaultsStore store(dir.filePath(QStringLiteral("defaults.plist")));
    for (auto _ : state) {
        IslandCalendar calendar(store);
        calendar.setChosenFiles({path});
        QEventLoop loop;
        QObject::connect(&calendar, &IslandCalendar::changed, &loop, [&] {
            if (!calendar.isLoading()) loop.quit();
        });
        QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
        calendar.start();
        loop.exec();
        if (calendar.events().size() != size_t(IslandCalendar::kLimit))
            state.SkipWithError("agenda incomplete");
        calendar.stop();
    }
}
BENCHMARK(AgendaOfHugeCalendarFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void RefuseSecondlySeries(benchmark::State& state) {
    const QString fine = QStringLiteral(
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:tick\r\nDTSTART:19700101T000000Z\r\n"
        "DTEND:19700101T000001Z\r\nRRULE:FREQ=SECONDLY;COUNT=2000000000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    for (auto _ : state) {
        if (!parse(fine).cut) state.SkipWithError("the series was expanded");
    }
}
BENCHMARK(RefuseSecondlySeries)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
