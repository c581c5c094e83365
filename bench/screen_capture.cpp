// One full-screen capture written as a PNG file, through the capture engine
// (the X server's pixels, PNG encoding, the atomic write), beside ImageMagick's
// `import -window root` writing the same file. Runs on a private Xvfb with
// openbox and a few xterm windows, on Qt's X11 platform.
#include "Base/AtomicFile.h"
#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/CaptureImaging.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

/// The private X server, started before the application so Qt connects to it.
struct Server {
    QProcess xvfb;
    QByteArray display;
    Server() {
        if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty()) return;
        for (int n = 420; n < 470 && display.isEmpty(); ++n) {
            if (QFile::exists(u"/tmp/.X%1-lock"_s.arg(n))) continue;
            xvfb.start(u"Xvfb"_s,
                       {u":%1"_s.arg(n), u"-screen"_s, u"0"_s, u"1920x1080x24"_s, u"-nolisten"_s, u"tcp"_s});
            if (waitFor([&] { return QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n)); }, 5000))
                display = QByteArray(":") + QByteArray::number(n);
        }
    }
    ~Server() {
        xvfb.terminate();
        if (!xvfb.waitForFinished(2000)) xvfb.kill();
    }
};

struct Desktop {
    QProcess wm;
    std::vector<std::unique_ptr<QProcess>> xterms;
    QTemporaryDir folder;
    Desktop() {
        wm.start(u"openbox"_s, {u"--sm-disable"_s});
        Platform::install(Platform::hostServices(std::make_shared<SimMachine>()));
        for (int i = 0; i < 6; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(u"xterm"_s,
                     {u"-geometry"_s, u"100x30+%1+%2"_s.arg(120 * i).arg(90 * i), u"-e"_s, u"top"_s});
            xterms.push_back(std::move(p));
        }
        waitFor([] { return false; }, 1500);
    }
    ~Desktop() {
        for (auto& p : xterms) p->kill(), p->waitForFinished(2000);
        wm.terminate();
        wm.waitForFinished(2000);
    }
};

Server* s_server = nullptr;

Desktop& desktop() {
    static Desktop d;
    return d;
}

void BM_CaptureScreenToPNG(benchmark::State& state) {
    if (!s_server || s_server->display.isEmpty()) return state.SkipWithError("no private X server");
    const QString path = desktop().folder.filePath(u"engine.png"_s);
    qint64 bytes = 0;
    for (auto _ : state) {
        const auto shot = CaptureEngine::snapshot(1, {}, std::nullopt, false);
        if (!shot) return state.SkipWithError("the capture failed");
        const auto png =
            ImageCodec::encode(shot.snapshot->image, ImageFormat::png, 0.85, shot.snapshot->scale);
        if (!png || !AtomicFile::write(path, *png)) return state.SkipWithError("the write failed");
        bytes = png->size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_CaptureScreenToPNG)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ImportWindowRoot(benchmark::State& state) {
    if (!s_server || s_server->display.isEmpty()) return state.SkipWithError("no private X server");
    if (QStandardPaths::findExecutable(u"import"_s).isEmpty()) return state.SkipWithError("no ImageMagick");
    const QString path = desktop().folder.filePath(u"import.png"_s);
    for (auto _ : state) {
        QProcess p;
        p.start(u"import"_s, {u"-window"_s, u"root"_s, path});
        p.waitForFinished(30000);
    }
    state.counters["bytes"] = double(QFile(path).size());
}
BENCHMARK(BM_ImportWindowRoot)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    Server server;
    s_server = &server;
    if (!server.display.isEmpty()) {
        qputenv("DISPLAY", server.display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    s_server = nullptr;
    return 0;
}
