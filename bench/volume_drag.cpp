// One volume-slider drag of 100 steps, one every 8 ms (a 120 Hz pointer), against
// the session's sound server: the output's level through the coalescing writer,
// and one app's level through its tap; beside the same 100 changes made with
// `pactl set-sink-volume` one after another. Reports the level writes sent and
// the requests answered per drag. scripts/bench starts a private server with
// null outputs, so nothing audible changes.
#include "Base/SerialQueue.h"
#include "Features/Sound/LatestValueWriter.h"
#include "Platform/Audio/HostAudio.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <thread>

using namespace quillmar;

namespace {

constexpr int kSteps = 100;
constexpr int kPaceMs = 8;

/// Runs `step(i)` for i = 1...kSteps, one every kPaceMs; then `drain()`.
void pacedDrag(const std::function<void(int)>& step, const std::function<void()>& drain) {
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= kSteps; ++i) {
        step(i);
        const qint64 due = qint64(i) * kPaceMs;
        if (t.elapsed() < due) std::this_thread::sleep_for(std::chrono::milliseconds(due - t.elapsed()));
    }
    drain();
}

void report(benchmark::State& state, int writes, int trips) {
    state.counters["writes_per_drag"] = double(writes) / double(state.iterations());
    state.counters["round_trips_per_drag"] = double(trips) / double(state.iterations());
}

void BM_OutputLevelDrag(benchmark::State& state) {
    auto audio = Platform::HostAudio::open();
    if (!audio) {
        state.SkipWithError("no sound server");
        return;
    }
    const uint32_t device = audio->defaultOutputDevice();
    SerialQueue queue(QStringLiteral("com.quillmar.audio.hal"));
    LatestValueWriter<std::pair<float, uint32_t>> writer(
        queue, [audio](const std::pair<float, uint32_t>& v) { audio->setOutputVolume(v.second, v.first); });
    int trips = 0, writes = 0;
    for (auto _ : state) {
        const int tripsBefore = audio->roundTrips(), writesBefore = audio->levelWrites();
        pacedDrag([&](int i) { writer.submit({float(i) / kSteps, device}); }, [&] { queue.drain(); });
        trips += audio->roundTrips() - tripsBefore;
        writes += audio->levelWrites() - writesBefore;
    }
    report(state, writes, trips);
}
BENCHMARK(BM_OutputLevelDrag)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AppLevelDrag(benchmark::State& state) {
    auto audio = Platform::HostAudio::open();
    if (!audio) {
        state.SkipWithError("no sound server");
        return;
    }
    // One playing client to adjust.
    QProcess player;
    player.setStandardInputFile(QStringLiteral("/dev/zero"));
    player.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--raw"),
                                           QStringLiteral("--client-name=bench")});
    std::vector<uint32_t> objects;
    for (int tries = 0; tries < 100 && objects.empty(); ++tries) {
        for (uint32_t o : audio->processObjects()) {
            if (audio->processID(o) == player.processId()) objects.push_back(o);
        }
        if (objects.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto output = audio->devices();
    const auto tap = objects.empty() || output.empty()
                         ? std::nullopt
                         : audio->createProcessTap(objects, output.front().uid, 1, nullptr);
    if (!tap) {
        state.SkipWithError("no stream to adjust");
        return;
    }
    int trips = 0, writes = 0;
    for (auto _ : state) {
        const int tripsBefore = audio->roundTrips(), writesBefore = audio->levelWrites();
        pacedDrag([&](int i) { audio->setProcessTapGain(*tap, float(i) / kSteps); },
                  [&] {
                      // The last level is answered once a request sent after it is (one
                      // more round trip in the count).
                      audio->processIsRunningOutput(objects.front());
                  });
        trips += audio->roundTrips() - tripsBefore;
        writes += audio->levelWrites() - writesBefore;
    }
    report(state, writes, trips);
    audio->destroyProcessTap(*tap);
    player.kill();
    player.waitForFinished();
}
BENCHMARK(BM_AppLevelDrag)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SameChangesWithPactl(benchmark::State& state) {
    for (auto _ : state) {
        pacedDrag(
            [](int i) {
                QProcess p;
                p.start(QStringLiteral("pactl"),
                        {QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                         QString::number(i) + u'%'});
                p.waitForFinished(5000);
            },
            [] {});
    }
    // One process (which connects, looks the sink up, sets and disconnects) per step.
    state.counters["writes_per_drag"] = kSteps;
    state.counters["processes_per_drag"] = kSteps;
}
BENCHMARK(BM_SameChangesWithPactl)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
