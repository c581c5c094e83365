// One brightness slider drag to an external monitor over DDC/CI: 100 slider
// steps, one every 8 ms (a 120 Hz pointer), coalesced by the DDC engine. Reports
// how many set-feature commands reached the (simulated) monitor and how long
// until the last one landed, beside the floor of sending every step: 100
// commands at the 50 ms spacing plus the 10 ms pause each.
#include "Features/Displays/DDCEngine.h"
#include "Platform/Displays/SimDisplays.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

using namespace quillmar;

namespace {

void BM_CoalescedSliderDrag(benchmark::State& state) {
    auto machine = std::make_shared<SimMachine>();
    Platform::install(Platform::simulatedServices(machine));
    Platform::SimDisplay monitor;
    monitor.description.id = 2;
    monitor.ddc = Platform::SimDisplay::DDC{};
    monitor.ddc->channel = 7;
    monitor.ddc->values = {{0x10, {0, 100}}};
    machine->displays->setDisplays({monitor});
    QObject context;
    size_t commands = 0;
    for (auto _ : state) {
        machine->displays->ddcWrites.clear();
        QElapsedTimer t;
        t.start();
        for (int step = 1; step <= 100; ++step) {
            DDCEngine::shared().write(uint16_t(step), 0x10, 7, &context, {});
            while (t.elapsed() < step * 8) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        DDCEngine::shared().drain();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        commands = machine->displays->ddcWrites.size();
        if (machine->displays->ddcWrites.empty() || std::get<2>(machine->displays->ddcWrites.back()) != 100)
            state.SkipWithError("the last value did not land");
    }
    state.counters["ddc_commands"] = double(commands);
    state.counters["uncoalesced_floor_ms"] = 100 * 60.0;
}
BENCHMARK(BM_CoalescedSliderDrag)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
