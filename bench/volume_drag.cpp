// One volume-slider drag of 100 steps through the coalescing writer, against the
// session's sound server, beside the same 100 changes made with
// `pactl set-sink-volume` one after another. scripts/bench starts a private
// server with null outputs, so nothing audible changes.
#include "Core/SerialQueue.h"
#include "Features/Sound/LatestValueWriter.h"
#include "Platform/Audio/HostAudio.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QProcess>

using namespace quillmar;

namespace {

constexpr int kSteps = 100;

void BM_SliderDragThroughWriter(benchmark::State& state) {
    auto audio = Platform::HostAudio::open();
    if (!audio) {
        state.SkipWithError("no sound server");
        return;
    }
    const uint32_t device = audio->defaultOutputDevice();
    SerialQueue queue(QStringLiteral("com.quillmar.audio.hal"));
    LatestValueWriter<std::pair<float, uint32_t>> writer(
        queue, [audio](const std::pair<float, uint32_t>& v) { audio->setOutputVolume(v.second, v.first); });
    int trips = 0;
    for (auto _ : state) {
        const int before = audio->roundTrips();
        for (int i = 1; i <= kSteps; ++i) writer.submit({float(i) / kSteps, device});
        queue.drain();
        trips += audio->roundTrips() - before;
    }
    state.counters["round_trips_per_drag"] = double(trips) / double(state.iterations());
}
BENCHMARK(BM_SliderDragThroughWriter)->Unit(benchmark::kMillisecond);

void BM_SameChangesWithPactl(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 1; i <= kSteps; ++i) {
            QProcess p;
            p.start(QStringLiteral("pactl"), {QStringLiteral("set-sink-volume"),
                                              QStringLiteral("@DEFAULT_SINK@"), QString::number(i) + u'%'});
            p.waitForFinished(5000);
        }
    }
    state.counters["round_trips_per_drag"] = kSteps;
}
BENCHMARK(BM_SameChangesWithPactl)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
