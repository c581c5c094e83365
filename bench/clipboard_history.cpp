// The clipboard history at its largest: loading and searching 10,000 clips
// (500 of them images), and what one copy of a 20 MB image costs the watcher,
// with the longest time the interface thread was kept from running (goal: no
// stall over 16 ms). With an X display and xclip, the image is copied by
// another X client onto the real clipboard; otherwise on the simulated one.
#include "Base/AppPaths.h"
#include "Core/DefaultsStore.h"
#include "Core/Preferences.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <ctime>
#include <thread>

using namespace quillmar;

namespace {

std::vector<ClipItem> largeHistory() {
    std::vector<ClipItem> items;
    QRandomGenerator random(7);
    const QStringList words = {QStringLiteral("invoice"), QStringLiteral("meeting"),
                               QStringLiteral("address"), QStringLiteral("recipe"),
                               QStringLiteral("release"), QStringLiteral("draft")};
    for (int i = 0; i < 10000; ++i) {
        ClipItem c;
        if (i % 20 == 0) {
            c.kind = ClipItem::Kind::image;
            c.imageFile = QStringLiteral("%1.png").arg(i);
            c.imageSize = QSizeF(1920, 1080);
            c.imageBytes = 800000;
            c.imageHash = QString(64, QLatin1Char('a' + i % 6));
        } else if (i % 7 == 0) {
            c.kind = ClipItem::Kind::link;
            c.text = QStringLiteral("https://example.com/%1/page-%2?id=%3")
                         .arg(words[i % 6])
                         .arg(i)
                         .arg(random.bounded(1000));
        } else if (i % 13 == 0) {
            c.text = QStringLiteral("#%1").arg(random.bounded(0xFFFFFF), 6, 16, QLatin1Char('0'));
        } else {
            QString text;
            for (int w = 0; w < 20 + i % 40; ++w) text += words[random.bounded(6)] + QLatin1Char(' ');
            c.text = text;
        }
        c.sourceName = QStringLiteral("App %1").arg(i % 9);
        c.date = QDateTime::currentDateTimeUtc().addSecs(-i * 60);
        items.push_back(c);
    }
    return items;
}

/// The main thread's own processor time so far, in nanoseconds.
qint64 mainThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

/// The longest gap between the ticks of a 1 ms timer on the main thread: the
/// longest time the interface could not have drawn or taken input. On a busy
/// machine a gap also holds time the thread merely waited for a core, so the
/// longest stretch of the thread's own work between two ticks is kept too.
class Heartbeat {
public:
    Heartbeat() {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_gap.nsecsElapsed());
            m_gap.restart();
            const qint64 cpu = mainThreadCpuNs();
            m_longestBusy = std::max(m_longestBusy, cpu - m_cpu);
            m_cpu = cpu;
        });
        m_gap.start();
        m_cpu = mainThreadCpuNs();
        m_tick.start();
    }
    /// Runs the event loop until `done` holds (or a minute passed).
    bool runUntil(const std::function<bool()>& done) {
        QElapsedTimer total;
        total.start();
        while (!done()) {
            if (total.elapsed() > 60000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    /// Runs the event loop for `ms` (lets the timer settle or a late stall show).
    void runFor(int ms) {
        QElapsedTimer t;
        t.start();
        runUntil([&] { return t.elapsed() >= ms; });
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    double longestBusyMs() const { return double(m_longestBusy) / 1e6; }

private:
    QTimer m_tick;
    QElapsedTimer m_gap;
    qint64 m_longest = 0;
    qint64 m_cpu = 0;
    qint64 m_longestBusy = 0;
};

struct Fixture {
    QTemporaryDir root;
    DefaultsStore defaults;
    Preferences preferences{defaults};
    std::shared_ptr<SimMachine> machine = std::make_shared<SimMachine>();
    QString folder;
    bool onX11 = false;
    Fixture() {
        AppPaths::setRootForTesting(root.path());
        DefaultsStore::setStandard(&defaults);
        onX11 = QGuiApplication::platformName() == QStringLiteral("xcb");
        Platform::install(onX11 ? Platform::hostServices(machine) : Platform::simulatedServices(machine));
        preferences.clipboardLimit.set(20000);
        folder = root.path() + QStringLiteral("/Clipboard");
        QDir().mkpath(folder);
        ClipboardStore::write(largeHistory(), folder + QStringLiteral("/history.json"));
    }
    ClipboardStore* store(const QString& in = {}) {
        return new ClipboardStore(
            ClipboardStore::Setup{{}, &preferences, nullptr, in.isEmpty() ? folder : in});
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture;
    return *f;
}

/// Creating the store and waiting until the history is in; the creation is
/// inside the measured stall, as it happens on the main thread at start.
void BM_LoadHistory(benchmark::State& state) {
    Fixture& f = fixture();  // the history file is written before anything is measured
    double longest = 0, busy = 0;
    for (auto _ : state) {
        Heartbeat beat;
        beat.runFor(20);
        std::unique_ptr<ClipboardStore> store(f.store());
        beat.runUntil([&] { return store->isLoaded(); });
        beat.runFor(20);
        if (store->items().size() != 10000) state.SkipWithError("the history did not load whole");
        longest = std::max(longest, beat.longestMs());
        busy = std::max(busy, beat.longestBusyMs());
        state.PauseTiming();
        store->drainForTesting();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["longest_main_stall_ms"] = longest;
    state.counters["longest_main_busy_ms"] = busy;
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond)->Iterations(5);

/// Each search runs on the main thread, so its whole time is a stall.
void BM_SearchHistory(benchmark::State& state) {
    std::unique_ptr<ClipboardStore> store(fixture().store());
    store->finishLoading();
    const QStringList queries = {QStringLiteral("meet"), QStringLiteral("RELEASE draft"),
                                 QStringLiteral("example.com/recipe"), QStringLiteral("zzz"),
                                 QStringLiteral("photo")};
    double longest = 0, busy = 0;
    size_t found = 0;
    for (auto _ : state) {
        for (const QString& q : queries) {
            QElapsedTimer t;
            t.start();
            const qint64 cpu = mainThreadCpuNs();
            found += store->items(ClipCategory::all, q).size();
            found += store->items(ClipCategory::links, q).size();
            longest = std::max(longest, double(t.nsecsElapsed()) / 1e6);
            busy = std::max(busy, double(mainThreadCpuNs() - cpu) / 1e6);
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["longest_search_ms"] = longest;
    state.counters["longest_search_cpu_ms"] = busy;
    store->drainForTesting();
}
BENCHMARK(BM_SearchHistory)->Unit(benchmark::kMillisecond);

/// A PNG of about 20 MB as an editor that stores it uncompressed offers it:
/// too large to keep as it is, so the read queue decodes and encodes it again.
QByteArray largePNG() {
    QImage image(2600, 2000, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] = qRgba(x % 256, y % 256, (x + y) % 256, 255);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);  // no compression
    return bytes;
}

/// Copies `png` as another program would: xclip on the X clipboard (it serves
/// the copy from the background), or the simulated pasteboard. xclip is
/// started and waited for on a thread of its own while the heartbeat goes on:
/// forking this large process, or waiting, on the main thread would be the
/// benchmark's own stall, not the watcher's.
bool copyImage(Fixture& f, Heartbeat& beat, const QByteArray& png, const QString& file) {
    if (!f.onX11) {
        f.machine->pasteboard().copy({{{Platform::Pasteboard::pngType, png}}});
        return true;
    }
    const QStringList arguments = {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                   QStringLiteral("-t"),         QStringLiteral("image/png"),
                                   QStringLiteral("-i"),         file};
    std::atomic<bool> finished = false;
    int exitCode = -1;
    std::thread copier([&] {
        // xclip's background half keeps what it inherited: give it nothing of ours.
        QProcess xclip;
        xclip.setStandardOutputFile(QProcess::nullDevice());
        xclip.setStandardErrorFile(QProcess::nullDevice());
        xclip.start(QStringLiteral("xclip"), arguments);
        if (xclip.waitForFinished(60000) && xclip.exitStatus() == QProcess::NormalExit)
            exitCode = xclip.exitCode();
        finished = true;
    });
    const bool done = beat.runUntil([&] { return finished.load(); });
    copier.join();
    return done && exitCode == 0;
}

/// From the copy to the clip at the top of the history, with the 10,000-clip
/// history loaded: what the watcher costs per copy, and the longest stall.
void BM_CopyLargeImage(benchmark::State& state) {
    Fixture& f = fixture();
    static const QByteArray png = largePNG();
    const QString file = f.root.path() + QStringLiteral("/large.png");
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size()) state.SkipWithError("no image");
    }
    std::unique_ptr<ClipboardStore> store(f.store());
    store->finishLoading();
    store->start();
    double longest = 0, busy = 0;
    int arrived = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // An earlier copy of the same image would only move to the top.
        std::vector<ClipItem> images = store->items(ClipCategory::images, QString());
        // (Stored again compressed, it is found by its size in pixels, not in bytes.)
        if (!images.empty() && images.front().imageSize == QSizeF(2600, 2000)) store->remove(images.front());
        const size_t expected = store->items().size() + 1;
        const qint64 seen = store->lastChangeCount;
        Heartbeat beat;
        beat.runFor(20);
        state.ResumeTiming();
        if (!copyImage(f, beat, png, file)) {
            state.SkipWithError("xclip failed");
            break;
        }
        // Done when the clip is in, or when the watcher gave the copy up (a read
        // past its time limit is abandoned, as for any hung owner).
        beat.runUntil([&] {
            return store->items().size() == expected ||
                   (store->lastChangeCount != seen && !store->isReading());
        });
        state.PauseTiming();
        if (store->items().size() == expected && store->items().front().kind == ClipItem::Kind::image)
            ++arrived;
        beat.runFor(50);
        longest = std::max(longest, beat.longestMs());
        busy = std::max(busy, beat.longestBusyMs());
        state.ResumeTiming();
    }
    state.counters["copies_recorded"] = arrived;
    state.counters["longest_main_stall_ms"] = longest;
    state.counters["longest_main_busy_ms"] = busy;
    state.counters["png_MB"] = double(png.size()) / 1e6;
    state.counters["x11"] = f.onX11 ? 1 : 0;
    store->stopWatching();
    store->drainForTesting();
}
BENCHMARK(BM_CopyLargeImage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The real X clipboard when there is a display and a program to copy with.
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY") &&
                     !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
