// The clipboard history at its largest: loading and searching 10,000 clips
// (500 of them images), and what one copy of a 20 MB image costs the watcher,
// with the longest time the interface thread was kept from running.
#include "Core/AppPaths.h"
#include "Core/DefaultsStore.h"
#include "Core/Preferences.h"
#include "Features/Clipboard/ClipboardStore.h"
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
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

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

struct Fixture {
    QTemporaryDir root;
    DefaultsStore defaults;
    Preferences preferences{defaults};
    std::shared_ptr<SimMachine> machine = std::make_shared<SimMachine>();
    QString folder;
    Fixture() {
        AppPaths::setRootForTesting(root.path());
        DefaultsStore::setStandard(&defaults);
        Platform::install(Platform::simulatedServices(machine));
        preferences.clipboardLimit.set(20000);
        folder = root.path() + QStringLiteral("/Clipboard");
        QDir().mkpath(folder);
        ClipboardStore::write(largeHistory(), folder + QStringLiteral("/history.json"));
    }
    ClipboardStore* store() {
        return new ClipboardStore(ClipboardStore::Setup{{}, &preferences, nullptr, folder});
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture;
    return *f;
}

void BM_LoadHistory(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<ClipboardStore> store(fixture().store());
        benchmark::DoNotOptimize(store->items().size());
        store->drainForTesting();
    }
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond);

void BM_SearchHistory(benchmark::State& state) {
    std::unique_ptr<ClipboardStore> store(fixture().store());
    // The first search analyses every clip once; later ones use the cache.
    store->items(ClipCategory::colors, QString());
    for (auto _ : state) {
        benchmark::DoNotOptimize(store->items(ClipCategory::all, QStringLiteral("meet")).size());
        benchmark::DoNotOptimize(store->items(ClipCategory::images, QString()).size());
        benchmark::DoNotOptimize(store->items(ClipCategory::links, QStringLiteral("release")).size());
    }
    store->drainForTesting();
}
BENCHMARK(BM_SearchHistory)->Unit(benchmark::kMillisecond);

void BM_FirstAnalysis(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ClipboardStore> store(fixture().store());
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->items(ClipCategory::text, QString()).size());
        state.PauseTiming();
        store->drainForTesting();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstAnalysis)->Unit(benchmark::kMillisecond);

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

void BM_CopyLargeImage(benchmark::State& state) {
    Fixture& f = fixture();
    static const QByteArray png = largePNG();
    std::unique_ptr<ClipboardStore> store(f.store());
    store->start();
    qint64 longestStall = 0;
    int copies = 0;
    for (auto _ : state) {
        // An empty history each round, so the copy never merges with the last.
        state.PauseTiming();
        store->clear(false);
        state.ResumeTiming();
        const size_t before = 0;
        ++copies;
        f.machine->pasteboard().copy({{{Platform::Pasteboard::pngType, png}}});
        QElapsedTimer gap;
        gap.start();
        QElapsedTimer total;
        total.start();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, gap.nsecsElapsed() / 1000);
            gap.restart();
        });
        tick.start();
        while (store->items().size() == before && total.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        tick.stop();
    }
    state.counters["longest_main_stall_ms"] = double(longestStall) / 1000.0;
    state.counters["png_MB"] = double(png.size()) / 1e6;
    store->drainForTesting();
}
BENCHMARK(BM_CopyLargeImage)->Unit(benchmark::kMillisecond)->Iterations(3);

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
