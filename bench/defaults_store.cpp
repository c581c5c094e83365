// Loading and saving a realistic user-defaults file, and the cost of one child process.
#include "Base/Json.h"
#include "Base/Shell.h"
#include "Core/DefaultsStore.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace quillmar;

namespace {

// A few hundred preferences of every type, plus one structured value stored as
// JSON data (like the shortcut bindings or the snippet list), about 20 KB.
QVariantMap realisticValues() {
    QVariantMap values;
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(1780000000, QTimeZone::utc());
    for (int i = 0; i < 60; ++i) {
        const QString area = QStringLiteral("area%1").arg(i % 12);
        values.insert(QStringLiteral("%1.enabled.%2").arg(area).arg(i), i % 3 == 0);
        values.insert(QStringLiteral("%1.limit.%2").arg(area).arg(i), i * 37);
        values.insert(QStringLiteral("%1.opacity.%2").arg(area).arg(i), 0.05 * i);
        values.insert(QStringLiteral("%1.title.%2").arg(area).arg(i),
                      QStringLiteral("Setting number %1 of %2").arg(i).arg(area));
        values.insert(QStringLiteral("%1.lastRun.%2").arg(area).arg(i), epoch.addSecs(i * 3600));
    }
    for (int i = 0; i < 20; ++i) {
        values.insert(QStringLiteral("lists.recent.%1").arg(i),
                      QStringList{QStringLiteral("/home/user/Documents/file-%1.txt").arg(i),
                                  QStringLiteral("/home/user/Pictures/shot-%1.png").arg(i)});
        values.insert(QStringLiteral("frames.window.%1").arg(i),
                      QVariantMap{{QStringLiteral("x"), i * 10},
                                  {QStringLiteral("y"), i * 5},
                                  {QStringLiteral("width"), 800},
                                  {QStringLiteral("height"), 600}});
    }
    Json snippets = Json::array();
    for (int i = 0; snippets.dump().size() < 20000; ++i) {
        snippets.push_back(
            {{"id", QStringLiteral("5E0C2F1A-%1-4B7D-9C3E-8F21A6D4B0C7").arg(i, 4, 10, QChar(u'0'))},
             {"keyword", QStringLiteral(";sig%1").arg(i)},
             {"text", QStringLiteral("Kind regards,\nA. Person\nSomewhere Street %1\n").arg(i)},
             {"enabled", i % 4 != 0},
             {"uses", i * 3}});
    }
    values.insert(QStringLiteral("snippets.items"), toBytes(snippets));
    return values;
}

void fill(DefaultsStore& store, const QVariantMap& values) {
    for (auto it = values.cbegin(); it != values.cend(); ++it) store.set(it.key(), it.value());
}

void BM_DefaultsSave(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/prefs/com.quillmar.app.plist");
    DefaultsStore store(path);
    fill(store, realisticValues());
    qint64 counter = 0;
    for (auto _ : state) {
        store.set(QStringLiteral("bench.counter"), ++counter);  // makes the store dirty again
        if (!store.flush()) state.SkipWithError("save failed");
    }
    state.counters["keys"] = double(store.userValues().size());
    state.counters["fileKB"] = double(QFileInfo(path).size()) / 1024.0;
}
BENCHMARK(BM_DefaultsSave)->Unit(benchmark::kMillisecond);

void BM_DefaultsLoad(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/prefs/com.quillmar.app.plist");
    {
        DefaultsStore store(path);
        fill(store, realisticValues());
        store.flush();
    }
    for (auto _ : state) {
        DefaultsStore store(path);
        if (store.loadFailed()) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(store.data(QStringLiteral("snippets.items")));
    }
}
BENCHMARK(BM_DefaultsLoad)->Unit(benchmark::kMillisecond);

void BM_ShellRunTrue(benchmark::State& state) {
    for (auto _ : state) {
        const Shell::Result result = Shell::runBlocking(QStringLiteral("/bin/true"), {}, std::nullopt, 5);
        if (result.status != 0) state.SkipWithError("/bin/true failed");
    }
}
BENCHMARK(BM_ShellRunTrue)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the store's save timer needs one
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
