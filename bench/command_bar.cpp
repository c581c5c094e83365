// One keystroke of the command bar over 5,000 and 50,000 candidates (applications,
// files, clips and tools): the full ranking with its 50th and 95th percentile, over the
// prepared list and over the plain one, the fuzzy
// matcher alone over the same titles beside `fzf --filter` on the same lines (fzf's own
// time per line, its start subtracted), and typing a 200-character snippet into a window.
#include "Features/CommandBar/Engine/CommandRanker.h"
#include "Features/CommandBar/Engine/FuzzyMatcher.h"
#include "Platform/Events/HostEvents.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <ctime>
#include <map>
#include <string>

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace quillmar;

namespace {

const std::vector<CommandCandidate>& candidates(int count = 5000) {
    static std::map<int, std::vector<CommandCandidate>> lists;
    if (auto it = lists.find(count); it != lists.end()) return it->second;
    const std::vector<CommandCandidate> list = [count] {
        std::vector<CommandCandidate> out;
        QRandomGenerator random(11);
        const QStringList words = {
            QStringLiteral("report"),   QStringLiteral("Terminal"), QStringLiteral("invoice"),
            QStringLiteral("Settings"), QStringLiteral("draft"),    QStringLiteral("Photos"),
            QStringLiteral("meeting"),  QStringLiteral("Calendar"), QStringLiteral("notes"),
            QStringLiteral("budget"),   QStringLiteral("Music"),    QStringLiteral("screenshot")};
        const CommandSource sources[] = {CommandSource::apps, CommandSource::files, CommandSource::clipboard,
                                         CommandSource::actions};
        for (int i = 0; i < count; ++i) {
            CommandCandidate c;
            c.source = sources[i % 4];
            c.id = QStringLiteral("c:%1").arg(i);
            QString title = words[random.bounded(words.size())];
            for (int w = 0; w < 1 + random.bounded(4); ++w)
                title += QLatin1Char(' ') + words[random.bounded(words.size())];
            c.title = title + QStringLiteral(" %1").arg(i);
            if (c.source == CommandSource::apps) c.keywords = {words[random.bounded(words.size())]};
            if (c.source == CommandSource::files)
                c.date = QDateTime::currentDateTimeUtc().addDays(-random.bounded(30));
            c.learns = c.source != CommandSource::files;
            out.push_back(std::move(c));
        }
        return out;
    }();
    return lists[count] = list;
}

const QStringList kQueries = {QStringLiteral("r"),    QStringLiteral("re"),     QStringLiteral("rep"),
                              QStringLiteral("repo"), QStringLiteral("repor"),  QStringLiteral("report"),
                              QStringLiteral("tm"),   QStringLiteral("cal set")};

void percentiles(benchmark::State& state, std::vector<double>& samples, const std::string& prefix = {}) {
    std::sort(samples.begin(), samples.end());
    state.counters[prefix + "p50_ms"] = samples[samples.size() / 2];
    state.counters[prefix + "p95_ms"] = samples[samples.size() * 95 / 100];
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The bar prepares its candidate list once for the keystrokes that rank it (`index`); the
// unprepared list (`plain`) is read afresh on every keystroke.
void rankKeystroke(benchmark::State& state, bool prepared) {
    CommandRanker::Input input;
    const std::vector<CommandCandidate>& list = candidates(int(state.range(0)));
    if (prepared) {
        QElapsedTimer timer;
        timer.start();
        input.index = std::make_shared<const CandidateIndex>(list);
        state.counters["index_build_ms"] = double(timer.nsecsElapsed()) / 1e6;
    } else {
        input.candidates = list;
    }
    input.now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 200; ++i)
        input.frecency.record(QStringLiteral("c:%1").arg(i * 7), QStringLiteral("rep"), input.now);
    // The wall clock is what a user waits; on a loaded machine it also counts the time other
    // processes had the core, which the processor time of this thread leaves out.
    std::vector<double> samples, cpu;
    size_t q = 0;
    for (auto _ : state) {
        input.query = kQueries[int(q++ % size_t(kQueries.size()))];
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        benchmark::DoNotOptimize(CommandRanker::rank(input));
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    percentiles(state, samples);
    percentiles(state, cpu, "cpu_");
}
BENCHMARK_CAPTURE(rankKeystroke, index, true)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rankKeystroke, plain, false)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);

// The same titles through fzf's own filter in the same run. A run of fzf is a process
// start plus the filtering: both are timed on the wall clock (the process's work is not
// this thread's), and a run over no lines gives the start to subtract.
double fzfRunMs(const QString& fzf, const QString& input) {
    QProcess process;
    process.setStandardInputFile(input);
    QElapsedTimer timer;
    timer.start();
    process.start(fzf, {QStringLiteral("--filter"), QStringLiteral("repo")});
    process.waitForFinished();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    benchmark::DoNotOptimize(process.readAllStandardOutput());
    return ms;
}

void fzfFilter(benchmark::State& state) {
    const QString fzf = QStandardPaths::findExecutable(QStringLiteral("fzf"));
    if (fzf.isEmpty()) {
        state.SkipWithError("fzf is not installed");
        return;
    }
    const auto& list = candidates(int(state.range(0)));
    QTemporaryFile lines, empty;
    lines.open();
    empty.open();
    for (const CommandCandidate& c : list) lines.write(c.title.toUtf8() + '\n');
    lines.flush();
    std::vector<double> full, start;
    for (auto _ : state) {
        full.push_back(fzfRunMs(fzf, lines.fileName()));
        state.PauseTiming();
        start.push_back(fzfRunMs(fzf, empty.fileName()));
        state.ResumeTiming();
    }
    std::sort(full.begin(), full.end());
    std::sort(start.begin(), start.end());
    const double median = full[full.size() / 2], startMedian = start[start.size() / 2];
    state.counters["run_ms"] = median;
    state.counters["start_ms"] = startMedian;
    state.counters["ns_per_candidate"] = std::max(0.0, median - startMedian) * 1e6 / double(list.size());
}
BENCHMARK(fzfFilter)->Arg(5000)->Arg(50000)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);

void matcherOver(benchmark::State& state) {
    const auto& list = candidates(int(state.range(0)));
    const CommandMatcher::Prepared prepared = CommandMatcher::prepare(QStringLiteral("repo"));
    for (auto _ : state)
        for (const CommandCandidate& c : list)
            benchmark::DoNotOptimize(CommandMatcher::match(prepared, c.title));
    state.counters["ns_per_candidate"] =
        benchmark::Counter(double(list.size()) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(matcherOver)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A 200-character snippet typed the way every inserter types it, until a window of this
// process has received its last key: the X server's own delivery included.
void typeSnippet(benchmark::State& state) {
    const auto events = Platform::HostEvents::open();
    Display* display = events ? XOpenDisplay(nullptr) : nullptr;
    if (!display) {
        state.SkipWithError("no X display with XTest");
        return;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 50, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | ExposureMask | StructureNotifyMask);
    XMapRaised(display, window);
    // A window manager maps it in its own time, and only a mapped window takes the focus.
    for (XEvent event; XNextEvent(display, &event), event.type != MapNotify;) {
    }
    QString text;
    while (text.size() < 200) text += QStringLiteral("Dear Ann, thanks for the notes (¡muy bien!) ");
    text.truncate(200);
    const KeyCode shiftKey = XKeysymToKeycode(display, XK_Shift_L);
    for (auto _ : state) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, True);  // nothing pending from before
        auto press = std::make_shared<Platform::Event>();
        press->type = Platform::EventType::keyDown;
        press->characters = text;
        QElapsedTimer timer;
        timer.start();
        events->post(press, Platform::TapLocation::hid);
        int received = 0;
        while (received < text.size() && timer.elapsed() < 10000) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress && event.xkey.keycode != shiftKey) ++received;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (received < text.size()) state.SkipWithError("not every key arrived");
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}
BENCHMARK(typeSnippet)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
