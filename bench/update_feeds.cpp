// Release notes turned into short plain text: an ordinary page of notes beside notes as
// large as a feed may hold, made to make each step look to their end. Each should take about
// the time of reading it (a lazy pattern once took seconds for the first).
#include "Features/AppUpdates/Updates/UpdateFeeds.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

using namespace quillmar;

QString notes(int which) {
    switch (which) {
        case 0: return QStringLiteral("<script>").repeated(25'000);
        case 1: return QStringLiteral("<style x").repeated(25'000) + QStringLiteral("></script>");
        case 2: return QString(200'000, u' ') + u'x' + QString(200'000, u'\t');
        default:
            return QStringLiteral(
                       "<h2>What's new</h2><p>Faster start&nbsp;&amp; fewer crashes.</p>"
                       "<ul><li>One fix</li><li>Another &#8217;fix&#8217;</li></ul>\n")
                .repeated(2'000);
    }
}

void ReleaseNotesPlainText(benchmark::State& state) {
    static const char* const names[] = {"unclosed scripts",
                                        "unclosed styles before one close of the other kind",
                                        "a line of blanks", "ordinary notes"};
    state.SetLabel(names[state.range(0)]);
    const QString html = notes(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ReleaseNotes::plainText(html, 4000).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * html.size() * 2);
}
BENCHMARK(ReleaseNotesPlainText)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
