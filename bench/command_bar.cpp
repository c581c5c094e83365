// One keystroke of the command bar over 5,000 candidates (applications, files,
// clips and tools): the full ranking with its 50th and 95th percentile, and the
// fuzzy matcher alone over the same titles, beside `fzf --filter` on the same lines.
#include "Features/CommandBar/Engine/CommandRanker.h"
#include "Features/CommandBar/Engine/FuzzyMatcher.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>

using namespace quillmar;

namespace {

std::vector<CommandCandidate> candidates() {
    static const std::vector<CommandCandidate> list = [] {
        std::vector<CommandCandidate> out;
        QRandomGenerator random(11);
        const QStringList words = {
            QStringLiteral("report"),   QStringLiteral("Terminal"), QStringLiteral("invoice"),
            QStringLiteral("Settings"), QStringLiteral("draft"),    QStringLiteral("Photos"),
            QStringLiteral("meeting"),  QStringLiteral("Calendar"), QStringLiteral("notes"),
            QStringLiteral("budget"),   QStringLiteral("Music"),    QStringLiteral("screenshot")};
        const CommandSource sources[] = {CommandSource::apps, CommandSource::files, CommandSource::clipboard,
                                         CommandSource::actions};
        for (int i = 0; i < 5000; ++i) {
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
    return list;
}

const QStringList kQueries = {QStringLiteral("r"),    QStringLiteral("re"),     QStringLiteral("rep"),
                              QStringLiteral("repo"), QStringLiteral("repor"),  QStringLiteral("report"),
                              QStringLiteral("tm"),   QStringLiteral("cal set")};

void percentiles(benchmark::State& state, std::vector<double>& samples) {
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ms"] = samples[samples.size() / 2];
    state.counters["p95_ms"] = samples[samples.size() * 95 / 100];
}

void rankKeystroke(benchmark::State& state) {
    CommandRanker::Input input;
    input.candidates = candidates();
    input.now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 200; ++i)
        input.frecency.record(QStringLiteral("c:%1").arg(i * 7), QStringLiteral("rep"), input.now);
    std::vector<double> samples;
    size_t q = 0;
    for (auto _ : state) {
        input.query = kQueries[int(q++ % size_t(kQueries.size()))];
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(CommandRanker::rank(input));
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    percentiles(state, samples);
}
BENCHMARK(rankKeystroke)->Iterations(400)->Unit(benchmark::kMillisecond);

void matcherAlone(benchmark::State& state) {
    const auto& list = candidates();
    const CommandMatcher::Prepared prepared = CommandMatcher::prepare(QStringLiteral("repo"));
    for (auto _ : state)
        for (const CommandCandidate& c : list)
            benchmark::DoNotOptimize(CommandMatcher::match(prepared, c.title));
    state.counters["ns_per_candidate"] =
        benchmark::Counter(double(list.size()) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(matcherAlone)->Unit(benchmark::kMillisecond);

// The same titles through fzf's own filter in the same run, for comparison.
void fzfFilter(benchmark::State& state) {
    const QString fzf = QStandardPaths::findExecutable(QStringLiteral("fzf"));
    if (fzf.isEmpty()) {
        state.SkipWithError("fzf is not installed");
        return;
    }
    QTemporaryFile lines;
    lines.open();
    for (const CommandCandidate& c : candidates()) lines.write(c.title.toUtf8() + '\n');
    lines.flush();
    for (auto _ : state) {
        QProcess process;
        process.setStandardInputFile(lines.fileName());
        process.start(fzf, {QStringLiteral("--filter"), QStringLiteral("repo")});
        process.waitForFinished();
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
    state.counters["ns_per_candidate"] =
        benchmark::Counter(double(candidates().size()) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(fzfFilter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
