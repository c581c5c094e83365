// Window dragging and layouts: how many window writes a burst of drag events
// becomes, and one layout applied end to end on a real X11 window (read the
// focused window, write, read back until it landed) beside wmctrl doing the
// same move. The X11 part runs on a private Xvfb with openbox and an xterm.
#include "Core/DefaultsStore.h"
#include "Core/EventTap.h"
#include "Core/FrontmostApp.h"
#include "Core/Preferences.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowDragging.h"
#include "Features/WindowLayout/WindowManager.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"
#include "Platform/Workspace/Workspace.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

Platform::EventRef mouse(uint32_t type, QPointF p, uint64_t flags) {
    auto e = std::make_shared<Platform::Event>();
    e->type = type;
    e->location = QPointF(p.x(), 900 - p.y());
    e->flags = flags;
    return e;
}

// 200 drag events within 100 ms of a chord move: the mover coalesces them.
void BM_ChordDragBurst(benchmark::State& state) {
    auto machine = std::make_shared<SimMachine>();
    Platform::install(Platform::simulatedServices(machine));
    auto window = machine->windows->addWindow(4242, QRectF(200, 100, 800, 600));
    WindowDragging& dragging = WindowDragging::shared();
    dragging.configure(false, true);
    const uint64_t chord = Platform::EventFlags::control | Platform::EventFlags::option;
    int writes = 0, runs = 0;
    for (auto _ : state) {
        window->setFrame(QRectF(200, 100, 800, 600));
        const int before = window->positionWrites;
        dragging.handle(Platform::EventType::leftMouseDown,
                        mouse(Platform::EventType::leftMouseDown, {400, 300}, chord));
        waitFor([&] { return !dragging.gestureResolving(); }, 2000);
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= 200; ++i) {
            while (clock.nsecsElapsed() < qint64(i) * 500'000) {
            }
            dragging.handle(Platform::EventType::leftMouseDragged,
                            mouse(Platform::EventType::leftMouseDragged, {400.0 + i, 300}, chord));
        }
        dragging.handle(Platform::EventType::leftMouseUp,
                        mouse(Platform::EventType::leftMouseUp, {600, 300}, chord));
        dragging.mover().drain();
        writes += window->positionWrites - before;
        ++runs;
    }
    dragging.configure(false, false);
    state.counters["writes_per_burst"] = double(writes) / std::max(1, runs);
}
BENCHMARK(BM_ChordDragBurst)->Unit(benchmark::kMillisecond)->Iterations(5);

/// A private display with openbox and one xterm, for the end-to-end comparison.
struct Desktop {
    QProcess xvfb, wm, xterm;
    QByteArray display;
    uint32_t window = 0;
    bool ready = false;

    Desktop() {
        for (const char* tool : {"Xvfb", "openbox", "xterm", "wmctrl"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return;
        for (int n = 250; n < 300 && display.isEmpty(); ++n) {
            if (QFile::exists(u"/tmp/.X%1-lock"_s.arg(n))) continue;
            xvfb.start(u"Xvfb"_s,
                       {u":%1"_s.arg(n), u"-screen"_s, u"0"_s, u"1440x900x24"_s, u"-nolisten"_s, u"tcp"_s});
            if (waitFor([&] { return QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n)); }, 5000))
                display = QByteArray(":") + QByteArray::number(n);
        }
        if (display.isEmpty()) return;
        qputenv("DISPLAY", display);
        wm.start(u"openbox"_s, {u"--sm-disable"_s});
        spin(1000);
        EventTap::shared();  // stays on the simulated facilities
        FrontmostApp::shared();
        Platform::install(Platform::hostServices(std::make_shared<SimMachine>()));
        xterm.start(u"xterm"_s, {u"-T"_s, u"bench-window"_s, u"-geometry"_s, u"80x24+200+150"_s});
        waitFor(
            [&] {
                for (const auto& w : WindowServer::list(true))
                    if (w.title == u"bench-window"_s) window = w.id;
                return window != 0;
            },
            10000);
        if (!window) return;
        const auto info = WindowServer::info(window);
        FrontmostApp::shared().setLast(std::make_shared<Platform::RunningApplication>(
            info->pid, u"org.xterm"_s, u"XTerm"_s, Platform::ActivationPolicy::regular));
        Platform::services().windowServer->activate(window);
        ready = waitFor([] { return WindowManager::focusedWindow() != nullptr; }, 5000);
    }
    ~Desktop() {
        for (QProcess* p : {&xterm, &wm, &xvfb}) {
            p->terminate();
            if (!p->waitForFinished(2000)) p->kill();
        }
    }
    QRectF frame() const { return WindowServer::info(window).value_or(Platform::WindowInfo{}).frame(); }
};

Desktop& desktop() {
    static Desktop d;
    return d;
}

// One layout end to end: read the focused window, write its frame, read it back
// until it landed. Alternates between the halves so that every round moves it.
void BM_LayoutEndToEnd(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready) {
        state.SkipWithError("no private X11 desktop");
        return;
    }
    Preferences preferences(DefaultsStore::standard());
    WindowManager manager;
    manager.setPreferences(&preferences);
    bool left = true;
    for (auto _ : state) {
        const WindowManager::Layout layout =
            left ? WindowManager::Layout::leftHalf : WindowManager::Layout::rightHalf;
        const double x = left ? 0 : 720;
        manager.apply(layout);
        waitFor([&] { return std::abs(d.frame().x() - x) < 1; }, 3000);
        left = !left;
    }
}
BENCHMARK(BM_LayoutEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same move made by wmctrl on the active window, waited for the same way.
void BM_WmctrlSameMove(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready) {
        state.SkipWithError("no private X11 desktop");
        return;
    }
    bool left = true;
    for (auto _ : state) {
        const int x = left ? 0 : 720;
        QProcess::execute(u"wmctrl"_s, {u"-r"_s, u":ACTIVE:"_s, u"-e"_s, u"0,%1,0,720,875"_s.arg(x)});
        waitFor([&] { return std::abs(d.frame().x() - x) < 1; }, 3000);
        left = !left;
    }
}
BENCHMARK(BM_WmctrlSameMove)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
