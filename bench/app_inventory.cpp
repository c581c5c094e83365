// The installed-application inventory of app updates over 500 desktop entries
// and 50 AppImages, the size of a well-used desktop. Beside it, the yardstick
// of reading the same desktop entries and running the image tool once per
// AppImage, which the inventory cannot do with less.
#include "Base/AppPaths.h"
#include "Features/AppUpdates/Shared/AppInventory.h"

#include <benchmark/benchmark.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace quillmar;

namespace {

struct Tree {
    QTemporaryDir dir;
    AppInventory::Roots roots;
    QString appImages;
    qint64 imageOffset = 0;
};

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

Tree& tree() {
    static Tree* t = [] {
        auto* t = new Tree;
        const QString root = t->dir.path();
        const QString apps = root + QStringLiteral("/applications");
        QDir().mkpath(apps);
        for (int i = 0; i < 500; ++i) {
            QFile f(apps + QStringLiteral("/org.example.App%1.desktop").arg(i));
            f.open(QIODevice::WriteOnly);
            f.write(
                QStringLiteral("[Desktop Entry]\nType=Application\nName=App %1\nName[de]=Anwendung "
                               "%1\nGenericName=Tool\n"
                               "Comment=Does things\nExec=app%1 %U\nIcon=app%1\nCategories=Utility;\n"
                               "Keywords=one;two;three;\nX-AppImage-Version=1.%1\n%2")
                    .arg(i)
                    .arg(i % 10 == 0
                             ? QStringLiteral("X-AppcastURL=https://updates.example.org/app%1.xml\n").arg(i)
                             : QString())
                    .toUtf8());
        }
        // One AppImage made once, copied 50 times (each is read on its own).
        const QString work = root + QStringLiteral("/work");
        QDir().mkpath(work + QStringLiteral("/image"));
        QFile entry(work + QStringLiteral("/image/app.desktop"));
        entry.open(QIODevice::WriteOnly);
        entry.write(
            "[Desktop Entry]\nType=Application\nName=Image App\nExec=AppRun\nX-AppImage-Version=2.0\n");
        entry.close();
        QFile upd(work + QStringLiteral("/upd"));
        upd.open(QIODevice::WriteOnly);
        upd.write("gh-releases-zsync|some-org|app|latest|App-*x86_64.AppImage.zsync");
        upd.close();
        run(QStringLiteral("objcopy"),
            {QStringLiteral("--add-section"), QStringLiteral(".upd_info=") + work + QStringLiteral("/upd"),
             QStringLiteral("/bin/true"), work + QStringLiteral("/base")});
        run(QStringLiteral("mksquashfs"),
            {work + QStringLiteral("/image"), work + QStringLiteral("/img"), QStringLiteral("-noappend"),
             QStringLiteral("-quiet"), QStringLiteral("-no-xattrs"), QStringLiteral("-all-root")});
        QFile b(work + QStringLiteral("/base")), img(work + QStringLiteral("/img"));
        b.open(QIODevice::ReadOnly);
        img.open(QIODevice::ReadOnly);
        QByteArray bytes = b.readAll();
        t->imageOffset = bytes.size();
        bytes.replace(8, 3, QByteArray("AI\x02", 3));
        bytes += img.readAll();
        t->appImages = root + QStringLiteral("/Applications");
        QDir().mkpath(t->appImages);
        for (int i = 0; i < 50; ++i) {
            QFile out(t->appImages + QStringLiteral("/App%1.AppImage").arg(i));
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
        }
        t->roots.applications = {apps};
        t->roots.appImages = {t->appImages};
        t->roots.packageVersions = false;
        return t;
    }();
    return *t;
}

void BM_Inventory500EntriesAnd50AppImages(benchmark::State& state) {
    Tree& t = tree();
    size_t found = 0;
    for (auto _ : state) found = AppInventory::scan(t.roots).size();
    state.counters["apps"] = double(found);
}
BENCHMARK(BM_Inventory500EntriesAnd50AppImages)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Yardstick_ReadEntriesAndListImages(benchmark::State& state) {
    Tree& t = tree();
    const QString unsquash = QStandardPaths::findExecutable(QStringLiteral("unsquashfs"));
    for (auto _ : state) {
        qint64 bytes = 0;
        QDirIterator it(t.roots.applications.first(), {QStringLiteral("*.desktop")}, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            f.open(QIODevice::ReadOnly);
            bytes += f.readAll().size();
        }
        for (int i = 0; i < 50; ++i)
            run(unsquash, {QStringLiteral("-l"), QStringLiteral("-o"), QString::number(t.imageOffset),
                           t.appImages + QStringLiteral("/App%1.AppImage").arg(i)});
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Yardstick_ReadEntriesAndListImages)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    AppPaths::setRootForTesting(tree().dir.path() + QStringLiteral("/paths"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
