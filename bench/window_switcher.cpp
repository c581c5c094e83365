// The switcher's catalogue on a real X11 desktop: from the trigger to the ordered
// list of 40 windows (running applications, their windows and the window list read
// afresh, then grouped and ordered), beside wmctrl listing the same windows. Runs
// on a private Xvfb with openbox and 40 xterm windows.
#include "Core/EventTap.h"
#include "Core/FrontmostApp.h"
#include "Features/WindowLayout/AppRecency.h"
#include "Features/WindowLayout/SwitcherLogic.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowCatalog.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

constexpr int kWindows = 40;

bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Desktop {
    QProcess xvfb, wm;
    std::vector<std::unique_ptr<QProcess>> xterms;
    bool ready = false;

    Desktop() {
        for (const char* tool : {"Xvfb", "openbox", "xterm", "wmctrl"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return;
        QByteArray display;
        for (int n = 350; n < 400 && display.isEmpty(); ++n) {
            if (QFile::exists(u"/tmp/.X%1-lock"_s.arg(n))) continue;
            xvfb.start(u"Xvfb"_s,
                       {u":%1"_s.arg(n), u"-screen"_s, u"0"_s, u"1440x900x24"_s, u"-nolisten"_s, u"tcp"_s});
            if (waitFor([&] { return QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n)); }, 5000))
                display = QByteArray(":") + QByteArray::number(n);
        }
        if (display.isEmpty()) return;
        qputenv("DISPLAY", display);
        wm.start(u"openbox"_s, {u"--sm-disable"_s});
        waitFor([] { return false; }, 1000);
        EventTap::shared();
        FrontmostApp::shared();
        Platform::install(Platform::hostServices(std::make_shared<SimMachine>()));
        for (int i = 0; i < kWindows; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(u"xterm"_s, {u"-T"_s, u"bench-%1"_s.arg(i), u"-geometry"_s,
                                  u"40x10+%1+%2"_s.arg(20 * (i % 20)).arg(30 * (i / 20))});
            xterms.push_back(std::move(p));
        }
        ready = waitFor([] { return WindowServer::list(false).size() >= size_t(kWindows); }, 30000) &&
                waitFor([] { return WindowCatalog::runningApps().size() >= size_t(kWindows); }, 30000);
    }
    ~Desktop() {
        for (auto& p : xterms) p->kill(), p->waitForFinished(2000);
        for (QProcess* p : {&wm, &xvfb}) {
            p->terminate();
            if (!p->waitForFinished(2000)) p->kill();
        }
    }
};

Desktop& desktop() {
    static Desktop d;
    return d;
}

// What a switcher session does before it can show: the running applications, every
// window of them and the window list, then grouping and ordering.
void BM_SwitcherCatalog40(benchmark::State& state) {
    if (!desktop().ready) {
        state.SkipWithError("no private X11 desktop");
        return;
    }
    size_t listed = 0;
    for (auto _ : state) {
        const auto apps = WindowCatalog::runningApps();
        const auto windows = WindowCatalog::windows(apps, {true, true});
        SwitcherLogic::Options options;
        options.minimized = true;
        const auto groups = SwitcherLogic::groups(apps, windows, AppRecency::shared().order(), options);
        listed = SwitcherLogic::flatten(groups).size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["windows"] = double(listed);
}
BENCHMARK(BM_SwitcherCatalog40)->Unit(benchmark::kMillisecond)->Iterations(20);

// wmctrl listing the same windows with their processes and geometry.
void BM_WmctrlList40(benchmark::State& state) {
    if (!desktop().ready) {
        state.SkipWithError("no private X11 desktop");
        return;
    }
    int lines = 0;
    for (auto _ : state) {
        QProcess p;
        p.start(u"wmctrl"_s, {u"-lpG"_s});
        p.waitForFinished(5000);
        lines = int(p.readAllStandardOutput().count('\n'));
    }
    state.counters["windows"] = lines;
}
BENCHMARK(BM_WmctrlList40)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
