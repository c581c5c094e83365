// The open Monitor tab on this machine: one full sample while it is shown, and
// what the tab costs over 10 s (processor time and wake-ups a second), beside one
// run of `top -b -n1`. The goal: the open tab costs under 1 % of a core.
#include "Base/Shell.h"
#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Features/Monitor/TopProcesses.h"
#include "Panel/MonitorTab.h"
#include "Platform/Hardware/HostHardware.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTimer>

#include <sys/resource.h>

using namespace quillmar;

namespace {

struct Usage {
    double cpuSeconds = 0;
    long wakeups = 0;  ///< context switches, voluntary and forced
};

/// The whole process, or with RUSAGE_THREAD the interface thread alone
/// (painting and animations, without the samplers' worker).
Usage usageNow(int who = RUSAGE_SELF) {
    rusage u{};
    ::getrusage(who, &u);
    return {
        double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
        u.ru_nvcsw + u.ru_nivcsw};
}

/// Counts the window's frames and the pixels each repaints: a frame is one
/// paint of the top-level window, its area what the frame had to redraw.
class FrameCounter : public QObject {
public:
    explicit FrameCounter(QWidget* window) : m_window(window) { window->installEventFilter(this); }
    long frames = 0;
    double pixels = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Paint) {
            ++frames;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                pixels += double(r.width()) * double(r.height());
        }
        return false;
    }

private:
    QWidget* m_window;
};

void BM_MonitorTabSample(benchmark::State& state) {
    DefaultsStore defaults;
    Preferences preferences(defaults);
    SystemMonitor monitor(std::make_shared<Platform::HostHardware>());
    monitor.setSynchronous(true);
    TopProcesses top;
    MonitorTab tab(monitor, top, preferences, {});
    tab.resize(380, 900);
    tab.show();
    for (auto _ : state) {
        monitor.claim(QStringLiteral("bench"));
        monitor.release(QStringLiteral("bench"));
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_MonitorTabSample)->Unit(benchmark::kMicrosecond);

// Ten seconds with the tab open and sampling at its normal pace; with the
// argument 1 the tab also shows its detail cards (graphics, temperatures,
// energy, devices), as the application's panel does.
void BM_MonitorTabOpenTenSeconds(benchmark::State& state) {
    DefaultsStore defaults;
    Preferences preferences(defaults);
    auto hardware = std::make_shared<Platform::HostHardware>();
    SystemMonitor monitor(hardware);
    TopProcesses top(hardware);
    MonitorPreferences monitorPreferences(defaults);
    FeatureStore features(defaults);
    MonitorExtras extras(hardware);
    MonitorTab tab(monitor, top, preferences, {});
    if (state.range(0) == 1) tab.addDetailCards(extras, monitorPreferences, features);
    tab.resize(380, 900);
    tab.show();
    monitor.claim(QStringLiteral("panel"));
    // Let the first samples and the cards' first readings settle.
    {
        QEventLoop settle;
        QTimer::singleShot(3'000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    for (auto _ : state) {
        FrameCounter counter(&tab);
        const Usage before = usageNow();
        const Usage interfaceBefore = usageNow(RUSAGE_THREAD);
        QElapsedTimer clock;
        clock.start();
        // A real event loop: processEvents with a time limit polls without sleeping,
        // which would measure the benchmark's own spinning.
        QEventLoop loop;
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
        const Usage after = usageNow();
        const Usage interfaceAfter = usageNow(RUSAGE_THREAD);
        const double seconds = double(clock.elapsed()) / 1000.0;
        state.counters["core_percent"] = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
        state.counters["wakeups_per_s"] = double(after.wakeups - before.wakeups) / seconds;
        state.counters["ui_core_percent"] =
            100.0 * (interfaceAfter.cpuSeconds - interfaceBefore.cpuSeconds) / seconds;
        state.counters["frames_per_s"] = double(counter.frames) / seconds;
        state.counters["px_per_frame"] = counter.frames ? counter.pixels / double(counter.frames) : 0.0;
    }
    monitor.release(QStringLiteral("panel"));
}
BENCHMARK(BM_MonitorTabOpenTenSeconds)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TopRun(benchmark::State& state) {
    for (auto _ : state) {
        const Shell::Result result = Shell::runBlocking(
            QStringLiteral("/usr/bin/top"), {QStringLiteral("-b"), QStringLiteral("-n1")}, std::nullopt, 10);
        if (result.status != 0) state.SkipWithError("top failed");
        benchmark::DoNotOptimize(result.output);
    }
}
BENCHMARK(BM_TopRun)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
