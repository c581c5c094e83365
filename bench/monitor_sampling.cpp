// One system-monitor tick and one top-processes walk on this machine, beside one
// run of `ps -eo pid,pcpu,rss` (the cheapest outside tool giving the same figures).
#include "Base/Shell.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Features/Monitor/TopProcesses.h"
#include "Platform/Hardware/HostHardware.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>

using namespace quillmar;

namespace {

// A full tick: processor, memory, network, then the volume and the battery
// (read on every fifth tick; measured here every time, the dearer case).
void BM_MonitorSample(benchmark::State& state) {
    SystemMonitor monitor(std::make_shared<Platform::HostHardware>());
    monitor.setSynchronous(true);
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            monitor.claim(QStringLiteral("bench"));
            monitor.release(QStringLiteral("bench"));
        }
    }
    state.SetItemsProcessed(state.iterations() * 5);
    state.counters["per_tick_us"] = benchmark::Counter(
        double(state.iterations()) * 5, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(monitor.cpu());
}
BENCHMARK(BM_MonitorSample)->Unit(benchmark::kMicrosecond);

void BM_TopProcessesSample(benchmark::State& state) {
    Platform::HostHardware host;
    const double cores = host.activeProcessorCount();
    auto baseline = TopProcesses::read(host, {}, 0, host.monotonicNanos(), cores);
    uint64_t previousAt = host.monotonicNanos();
    size_t processes = baseline.snapshot.size();
    for (auto _ : state) {
        const uint64_t now = host.monotonicNanos();
        auto result = TopProcesses::read(host, baseline.snapshot, previousAt, now, cores);
        processes = result.snapshot.size();
        baseline.snapshot = std::move(result.snapshot);
        previousAt = now;
        benchmark::DoNotOptimize(result.entries);
    }
    state.counters["processes"] = double(processes);
}
BENCHMARK(BM_TopProcessesSample)->Unit(benchmark::kMicrosecond);

void BM_PsRun(benchmark::State& state) {
    for (auto _ : state) {
        const Shell::Result result =
            Shell::runBlocking(QStringLiteral("/usr/bin/ps"),
                               {QStringLiteral("-eo"), QStringLiteral("pid,pcpu,rss")}, std::nullopt, 10);
        if (result.status != 0) state.SkipWithError("ps failed");
        benchmark::DoNotOptimize(result.output);
    }
}
BENCHMARK(BM_PsRun)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the sampler's timer needs one
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
