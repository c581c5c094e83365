// Starts the real application on the desktop it is given (scripts/bench gives it a
// private Xvfb with openbox, a session bus and a sound server) and uses it as a person
// would, through xdotool and wmctrl. It reports how soon the status item's window is on
// the screen and the memory then (resident, private, the start's peak, and which
// libraries of single features are mapped); each panel tab's cost beside the panel closed (share
// of a core and wake-ups a second over 10 s, counted over every thread of the process);
// which threads still wake while nothing happens; the island open and collapsed beside a
// second run with the island switched off, and collapsed and open on each section while
// music plays, and opened and closed again and again; the memory after each of ten rounds of
// opening and closing every window, which must not grow; and the coding-agent usage
// window open while a session works, beside it closed.
#include "Features/CommandBar/CommandModule.h"
#include "RealApp.h"
#include "support/MediaPlayerBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

// X11 last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace quillmar::bench;
using quillmar::CommandModule;

namespace {

/// The latest work start-up plans for itself, from the moment the app is up.
constexpr int kPlannedStartWorkMs = CommandModule::kPrewarmMs;

/// Presses `chord` until `title` is on the screen (the window manager may still hold the
/// keyboard a moment after a window closed).
bool keyUntilShown(const QString& chord, const QString& title) {
    for (int tries = 0; tries < 5; ++tries) {
        key(chord);
        if (waitUntil([&] { return !window(title).isEmpty(); }, 2000)) return true;
    }
    return false;
}

bool closeWith(const QString& chord, const QString& title) {
    for (int tries = 0; tries < 5; ++tries) {
        key(chord);
        if (waitUntil([&] { return window(title).isEmpty(); }, 2000)) return true;
    }
    return false;
}

long long statusField(const QByteArray& status, const QByteArray& key) {
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
    return 0;
}

long long residentKb(qint64 pid) {
    return statusField(readProc(QStringLiteral("/proc/%1/status").arg(pid)), "VmRSS");
}

/// The most the process was resident so far: the peak of its start when read at ready.
long long peakResidentKb(qint64 pid) {
    return statusField(readProc(QStringLiteral("/proc/%1/status").arg(pid)), "VmHWM");
}

/// The memory of the process's own: pages it wrote (heap, stacks, relocated data) that no
/// other process shares and the kernel cannot drop. Clean pages of files (code) are not
/// counted, even those no other process maps at the moment: they are the files' cache.
long long privateKb(qint64 pid) {
    return statusField(readProc(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)), "Private_Dirty");
}

/// Clean pages of files that only this process maps now (its own binary; libraries no
/// other running program uses): shared as soon as another process maps them.
long long unsharedFileKb(qint64 pid) {
    return statusField(readProc(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)), "Private_Clean");
}

/// The libraries of single features (codecs, recognisers, TLS) the process has mapped.
QStringList singleFeatureLibraries(qint64 pid) {
    static const QRegularExpression wanted(QStringLiteral(
        "/(quillmar-media|quillmar-recognition|libav(codec|format|util)|libsw(scale|resample)|libx26[45]|"
        "libtesseract|libzbar|liblept|librsvg|libgnutls|libcrypto|libssl|libQt6Charts|libQt6Multimedia|"
        "quillmar-screencast|libpipewire-[\\d.]+)"
        "\\.so[.\\d]*$"));
    QStringList found;
    for (const QByteArray& line : readProc(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n')) {
        const QRegularExpressionMatch m = wanted.match(QString::fromUtf8(line.trimmed()));
        if (m.hasMatch() && !found.contains(m.captured(1))) found << m.captured(1);
    }
    return found;
}

/// Context switches of each thread, by thread id: every time a thread went to sleep and woke.
struct Threads {
    QMap<QString, long long> switches;
    QMap<QString, QString> names;
};

Threads threads(qint64 pid) {
    Threads out;
    const QString task = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = readProc(task + u'/' + tid + QStringLiteral("/status"));
        out.switches.insert(tid, statusField(status, "voluntary_ctxt_switches") +
                                     statusField(status, "nonvoluntary_ctxt_switches"));
        out.names.insert(tid,
                         QString::fromUtf8(readProc(task + u'/' + tid + QStringLiteral("/comm"))).trimmed());
    }
    return out;
}

struct Cost {
    double core = 0;     ///< share of one core, percent
    double wakeups = 0;  ///< every thread's, per second
    QStringList wakers;  ///< threads that woke, with their rate
};

/// With QUILLMAR_BENCH_MEMORY_ONLY set, the cost rows take a second each and the runs after
/// the window rounds are left out: a quick reading of the memory rows alone.
bool memoryOnly() { return !qEnvironmentVariableIsEmpty("QUILLMAR_BENCH_MEMORY_ONLY"); }

/// With QUILLMAR_BENCH_SNAPSHOTS naming a folder, the process's mappings (`smaps`) are copied
/// there at ready and after the window rounds, to see which of them grew.
void snapshot(qint64 pid, const char* name) {
    const QString folder = qEnvironmentVariable("QUILLMAR_BENCH_SNAPSHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QFile out(folder + u'/' + QString::fromUtf8(name) + QStringLiteral(".smaps"));
    if (out.open(QIODevice::WriteOnly)) out.write(readProc(QStringLiteral("/proc/%1/smaps").arg(pid)));
    out.close();
    // A moment for a tool watching the folder to look at the process as it is now.
    QThread::msleep(qEnvironmentVariableIntValue("QUILLMAR_BENCH_SNAPSHOT_HOLD_MS"));
}

Cost measure(qint64 pid, int seconds) {
    if (memoryOnly()) seconds = 1;
    const Threads before = threads(pid);
    const long long ticks0 = cpuTicks(pid);
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(seconds * 1000);
    const long long ticks1 = cpuTicks(pid);
    const Threads after = threads(pid);
    const double elapsed = clock.nsecsElapsed() / 1e9;
    Cost cost;
    cost.core = 100.0 * double(ticks1 - ticks0) / double(sysconf(_SC_CLK_TCK)) / elapsed;
    long long total = 0;
    for (auto it = after.switches.cbegin(); it != after.switches.cend(); ++it) {
        const long long woke = it.value() - before.switches.value(it.key(), 0);
        total += woke;
        if (woke > 0)
            cost.wakers
                << QStringLiteral("%1 %2/s").arg(after.names.value(it.key())).arg(woke / elapsed, 0, 'f', 1);
    }
    cost.wakeups = double(total) / elapsed;
    return cost;
}

/// Dark pixels on the screen's row `y`, 300 pixels either side of `middle`: the island's width there.
int darkAcross(int middle, int y) {
    const QString out = run(QStringLiteral("import"),
                            {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                             QStringLiteral("600x1+%1+%2").arg(middle - 300).arg(y), QStringLiteral("-depth"),
                             QStringLiteral("8"), QStringLiteral("txt:-")});
    int dark = 0;
    for (const QString& line : out.split(u'\n')) {
        const qsizetype hash = line.indexOf(u'#');
        if (hash < 0 || line.startsWith(u'#')) continue;
        const uint rgb = line.mid(hash + 1, 6).toUInt(nullptr, 16);
        if (((rgb >> 16) & 0xff) < 24 && ((rgb >> 8) & 0xff) < 24 && (rgb & 0xff) < 24) ++dark;
    }
    return dark;
}

/// The middles of the open island's tabs: the row of symbols from its left edge, 26 pixels
/// each with 3 between, starting 22 pixels in; a tab holds light pixels, the gap after the
/// last does not.
std::vector<int> islandTabs(int middle) {
    const QString out = run(QStringLiteral("import"),
                            {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                             QStringLiteral("800x1+%1+15").arg(middle - 400), QStringLiteral("-depth"),
                             QStringLiteral("8"), QStringLiteral("txt:-")});
    std::vector<bool> light(800, false), dark(800, false);
    for (const QString& line : out.split(u'\n')) {
        const qsizetype hash = line.indexOf(u'#');
        const qsizetype comma = line.indexOf(u',');
        if (hash < 0 || comma < 0 || line.startsWith(u'#')) continue;
        const int x = line.left(comma).toInt();
        const uint rgb = line.mid(hash + 1, 6).toUInt(nullptr, 16);
        if (x < 0 || x >= 800) continue;
        const uint r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
        dark[size_t(x)] = r < 24 && g < 24 && b < 24;
        light[size_t(x)] = r > 90 && g > 90 && b > 90 && r - b < 40 && b - r < 40;
    }
    int left = 0;
    while (left < 400 && !dark[size_t(left)]) ++left;
    std::vector<int> tabs;
    for (int start = left + 22; start + 26 < 400; start += 29) {
        bool lit = false;
        for (int x = start; x < start + 26; ++x) lit = lit || light[size_t(x)];
        if (!lit) break;
        tabs.push_back(middle - 400 + start + 13);
    }
    return tabs;
}

/// A Claude Code turn that started two minutes ago and is at work now, in `folder`.
void writeLiveClaudeTurn(const QString& folder) {
    QDir().mkpath(folder);
    const auto at = [](qint64 secondsAgo) {
        return QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODateWithMs);
    };
    QFile log(folder + QStringLiteral("/live.jsonl"));
    if (!log.open(QIODevice::WriteOnly)) return;
    log.write(
        QStringLiteral(
            "{\"type\":\"user\",\"timestamp\":\"%1\",\"sessionId\":\"live-1\",\"cwd\":\"/home/u/src/app\","
            "\"message\":{\"role\":\"user\",\"content\":\"go\"}}\n"
            "{\"type\":\"assistant\",\"timestamp\":\"%2\",\"sessionId\":\"live-1\",\"cwd\":\"/home/u/src/"
            "app\","
            "\"requestId\":\"r1\",\"message\":{\"id\":\"m1\",\"model\":\"claude-opus-4-6\","
            "\"stop_reason\":\"tool_use\",\"usage\":{\"input_tokens\":5200,\"output_tokens\":2100}}}\n")
            .arg(at(120), at(5))
            .toUtf8());
}

/// Milliseconds from a window's shortcut (`modifiers` held, then `key`) to the window painted
/// on the screen, each of `times` openings (closed again with Escape in between): the chord
/// goes out through XTest on a connection of our own, and the screen's pixel at `inside` (a
/// point of the window, given in screen coordinates) is read until it is no longer the
/// desktop's. Empty when the window did not come.
std::vector<double> openings(int times, std::vector<KeySym> modifiers, KeySym keySym, QPoint inside,
                             const QString& title) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    const Window root = DefaultRootWindow(d);
    auto pixel = [&] {
        XImage* image = XGetImage(d, root, inside.x(), inside.y(), 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0UL;
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return value;
    };
    auto chord = [&](const std::vector<KeySym>& held, KeySym k) {
        for (KeySym m : held) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
        for (auto m = held.rbegin(); m != held.rend(); ++m)
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, *m), False, CurrentTime);
        XFlush(d);
    };
    std::vector<double> out;
    for (int i = 0; i < times; ++i) {
        QThread::msleep(800);  // the last closing is over and its window released
        const unsigned long desktop = pixel();
        QElapsedTimer clock;
        clock.start();
        chord(modifiers, keySym);
        bool painted = false;
        while (!painted && clock.elapsed() < 3000) painted = pixel() != desktop;
        if (!painted) break;
        out.push_back(clock.nsecsElapsed() / 1e6);
        QThread::msleep(300);
        chord({}, XK_Escape);
        if (!waitUntil([&] { return window(title).isEmpty(); }, 3000)) break;
    }
    XCloseDisplay(d);
    return out;
}

/// A point inside the command bar on this screen: the bar is 780 wide, centred, its top at
/// 72 % of the height less a quarter of its own; 100 pixels below that top lies inside it on
/// any screen it fits.
QPoint insideCommandBar() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    XWindowAttributes screen{};
    XGetWindowAttributes(d, DefaultRootWindow(d), &screen);
    XCloseDisplay(d);
    return QPoint(screen.width / 2, screen.height - int(0.72 * screen.height + 0.25 * 488) + 100);
}

void printOpenings(const char* what, std::vector<double> times) {
    if (times.empty()) {
        std::printf("%s opening: the window never showed\n", what);
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf("%s opening, shortcut to painted, %zu times: median %.1f ms, slowest %.1f ms\n", what,
                times.size(), times[times.size() / 2], times.back());
}

/// Resident memory once it stopped moving: two readings a second apart within 64 KB of each
/// other (at most 20 s).
long long steadyResidentKb(qint64 pid) {
    long long last = residentKb(pid);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        QThread::msleep(1000);
        const long long now = residentKb(pid);
        if (std::llabs(now - last) <= 64) return now;
        last = now;
    }
    return last;
}

/// Exec to the status item's window of one more launch on the same home, then a clean quit;
/// negative when it never showed.
double launchToStatusItem(const QString& binary, const QTemporaryDir& home, const QString& strip) {
    QProcess app;
    app.setProcessEnvironment(env());
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setStandardOutputFile(home.filePath(QStringLiteral("app.log")));
    QElapsedTimer clock;
    clock.start();
    app.start(binary, {});
    const bool shown =
        app.waitForStarted(10000) && waitUntil([&] { return !window(strip).isEmpty(); }, 30000);
    const double ms = clock.nsecsElapsed() / 1e6;
    // Its start-up work done before it quits, as a user's session would.
    if (shown) QThread::msleep(kPlannedStartWorkMs + 500);
    app.terminate();
    if (!app.waitForFinished(10000)) app.kill();
    return shown ? ms : -1;
}

void row(const char* what, const Cost& c) {
    std::printf("%-30s %8.2f %%   %8.1f   %s\n", what, c.core, c.wakeups, qPrintable(c.wakers.join(u", ")));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The music player: this program again, serving the player from its own event loop (the
    // measuring below sleeps and waits for tools, so it could not answer the application).
    if (app.arguments().contains(QStringLiteral("--media-player"))) {
        quillmar::test::MediaPlayer player(QDBusConnection::sessionBus());
        if (!player.start()) return 1;
        return app.exec();
    }
    QString binary = qEnvironmentVariable("QUILLMAR_BINARY");
    if (binary.isEmpty()) binary = QCoreApplication::applicationDirPath() + QStringLiteral("/../quillmar");
    if (!QFile::exists(binary)) {
        std::fprintf(stderr, "real_app: no application at %s\n", qPrintable(binary));
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "real_app: needs a desktop (scripts/bench starts a private one)\n");
        return 1;
    }

    // A private home whose settings say the welcome is done: no window but the status item.
    QTemporaryDir home;
    if (!preparePrivateHome(home, {})) return 1;

    QProcess quillmar;
    quillmar.setProcessEnvironment(env());
    quillmar.setProcessChannelMode(QProcess::MergedChannels);
    quillmar.setStandardOutputFile(home.filePath(QStringLiteral("app.log")));
    QElapsedTimer clock;
    clock.start();
    quillmar.start(binary, {});
    if (!quillmar.waitForStarted(10000)) return 1;
    const qint64 pid = quillmar.processId();
    const QString strip = QStringLiteral("Quillmar menu bar");
    if (!waitUntil([&] { return !window(strip).isEmpty(); }, 30000)) {
        std::fprintf(stderr, "real_app: the status item never showed\n");
        return 1;
    }
    const double readyMs = clock.nsecsElapsed() / 1e6;
    const long long readyKb = residentKb(pid);
    const long long readyPrivateKb = privateKb(pid);
    const long long startPeakKb = peakResidentKb(pid);
    const QStringList mappedAtReady = singleFeatureLibraries(pid);
    snapshot(pid, "ready");
    auto fail = [&](const char* what) {
        std::fprintf(
            stderr, "real_app: %s\n%s\n", what,
            qPrintable(QString::fromUtf8(readProc(home.filePath(QStringLiteral("app.log")))).right(2000)));
        quillmar.kill();
        quillmar.waitForFinished();
        return 1;
    };

    std::printf("start-up to the status item's window   %8.0f ms\n", readyMs);
    std::printf("resident at ready                      %8.1f MB   (goal < 60)\n", readyKb / 1024.0);
    std::printf("private at ready                       %8.1f MB   (goal < 20)\n", readyPrivateKb / 1024.0);
    std::printf("  and file pages no other process maps %8.1f MB\n", unsharedFileKb(pid) / 1024.0);
    std::printf("peak resident during start             %8.1f MB\n", startPeakKb / 1024.0);
    std::printf("single-feature libraries at ready      %s\n\n",
                mappedAtReady.isEmpty() ? "none" : qPrintable(mappedAtReady.join(u", ")));
    // Start-up plans work of its own a few seconds after ready, whatever the user does (the
    // command bar builds its window ahead of the first opening): "settled" is read once that
    // has run and the memory stopped moving. Growth is given beside both.
    QThread::msleep(kPlannedStartWorkMs + 500);
    const long long settledKb = steadyResidentKb(pid);
    const long long settledPrivateKb = privateKb(pid);
    snapshot(pid, "settled");
    std::printf("resident settled (start-up work done)  %8.1f MB\n", settledKb / 1024.0);
    std::printf("private settled                        %8.1f MB\n\n", settledPrivateKb / 1024.0);
    std::printf(
        "over 10 s                         share of a core   wake-ups/s (all threads)   threads that woke\n");
    const Cost closed = measure(pid, 10);
    row("panel closed", closed);

    // The island (on by default) hangs collapsed from the top centre meanwhile. Pointed at
    // and clicked it opens on its overview; when the pointer leaves it collapses again.
    const int middle =
        run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}).section(u' ', 0, 0).toInt() /
        2;
    run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#8090a0")});
    if (!waitUntil([&] { return darkAcross(middle, 4) > 100; }))
        return fail("the island is not on the screen");
    auto openIsland = [&] {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(middle), QStringLiteral("120")});
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove_relative"), QStringLiteral("--sync"),
                                        QStringLiteral("--"), QStringLiteral("0"), QStringLiteral("-112")});
        QThread::msleep(500);
        run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
        return waitUntil([&] { return darkAcross(middle, 60) > 300; });
    };
    if (!openIsland()) return fail("a click did not open the island");
    QThread::msleep(2000);
    row("island open", measure(pid, 10));
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove_relative"), QStringLiteral("--sync"),
                                    QStringLiteral("--"), QStringLiteral("0"), QStringLiteral("500")});
    if (!waitUntil([&] { return darkAcross(middle, 60) == 0; }))
        return fail("the island stayed open after the pointer left");
    QThread::msleep(2000);
    row("island collapsed again", measure(pid, 10));

    // Music playing: a small player on the session bus, a process of its own, puts its
    // activity beside the collapsed island.
    QProcess playerProcess;
    playerProcess.setProcessEnvironment(env());
    auto stopPlayer = [&] {
        playerProcess.terminate();
        if (!playerProcess.waitForFinished(5000)) playerProcess.kill();
        playerProcess.waitForFinished(5000);
    };
    const int restWidth = darkAcross(middle, 4);
    playerProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--media-player")});
    if (!playerProcess.waitForStarted(5000) ||
        !waitUntil([&] { return darkAcross(middle, 4) > restWidth + 60; }, 20000)) {
        stopPlayer();
        return fail("the music playing does not show beside the island");
    }
    QThread::msleep(2000);
    row("collapsed, music playing", measure(pid, 10));
    // Open (on what plays), then on each of its sections from the tabs of its top row.
    if (!openIsland()) {
        stopPlayer();
        return fail("a click did not open the island while music plays");
    }
    // The page (its tabs with it) fades in a moment after the outline has opened: the tabs
    // are counted once two readings agree.
    std::vector<int> islandTabXs;
    waitUntil([&] {
        const std::vector<int> before = islandTabXs;
        QThread::msleep(200);
        islandTabXs = islandTabs(middle);
        return !islandTabXs.empty() && islandTabXs == before;
    });
    if (islandTabXs.empty()) {
        stopPlayer();
        return fail("the open island shows no tabs");
    }
    for (size_t i = 0; i < islandTabXs.size(); ++i) {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(islandTabXs[i]), QStringLiteral("15")});
        run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
        QThread::msleep(2000);  // the page's entrance is over
        row(qPrintable(QStringLiteral("open on tab %1 of %2, music").arg(i + 1).arg(islandTabXs.size())),
            measure(pid, 10));
    }
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove_relative"), QStringLiteral("--sync"),
                                    QStringLiteral("--"), QStringLiteral("0"), QStringLiteral("500")});
    waitUntil([&] { return darkAcross(middle, 60) == 0; });
    // Opened and closed again and again (a click, then the pointer away), so that the outline's
    // morphs and the content's fades are what is measured.
    {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(middle), QStringLiteral("500")});
        QStringList gestures;
        for (int i = 0; i < 6; ++i)
            gestures << QStringLiteral("mousemove_relative") << QStringLiteral("--") << QStringLiteral("0")
                     << QStringLiteral("-490") << QStringLiteral("sleep") << QStringLiteral("0.3")
                     << QStringLiteral("click") << QStringLiteral("1") << QStringLiteral("sleep")
                     << QStringLiteral("0.7") << QStringLiteral("mousemove_relative") << QStringLiteral("--")
                     << QStringLiteral("0") << QStringLiteral("490") << QStringLiteral("sleep")
                     << QStringLiteral("0.7");
        QProcess hand;
        hand.setProcessEnvironment(env());
        hand.start(QStringLiteral("xdotool"), gestures);
        row("opening and closing, music", measure(pid, 10));
        hand.waitForFinished(10000);
    }
    waitUntil([&] { return darkAcross(middle, 60) == 0; });
    stopPlayer();

    // The panel opens from the status item; each tab from its place on the rail, from the
    // top: Home, Computer, Clipboard, Tools.
    const QString panelTitle = QStringLiteral("Quillmar");
    const QRect item = geometry(window(strip));
    click(QPoint(item.right() - 20, item.center().y()));
    if (!waitUntil([&] { return !window(panelTitle).isEmpty(); }))
        return fail("a click on the status item opened no panel");
    const char* tabs[] = {"Home", "Computer", "Clipboard", "Tools"};
    for (int i = 0; i < 4; ++i) {
        const QRect panel = geometry(window(panelTitle));
        click(panel.topLeft() + QPoint(42, 42 + 52 * i));
        QThread::msleep(2000);  // the page's entrance is over
        row((QByteArray(tabs[i]) + " tab").constData(), measure(pid, 10));
    }
    // A point of the panel for timing its opening later: a third of the way down its middle.
    const QRect panelFrame = geometry(window(panelTitle));
    const QPoint panelInside(panelFrame.center().x(), panelFrame.top() + panelFrame.height() / 3);
    if (!closeWith(QStringLiteral("Escape"), panelTitle)) return fail("Escape did not close the panel");
    QThread::msleep(2000);
    const Cost closedAgain = measure(pid, 10);
    row("panel closed again", closedAgain);
    std::printf("\n");

    // Every window in turn, ten times: the panel, the command bar, the clipboard picker, the
    // quick panel, and the settings window from the status item's menu.
    const QString settingsTitle = QStringLiteral("Quillmar Settings");
    std::printf("resident after opening and closing every window\n");
    long long first = 0;
    for (int round = 1; round <= 10; ++round) {
        const std::pair<QString, QString> shortcutWindows[] = {
            {QStringLiteral("ctrl+alt+space"), panelTitle},
            {QStringLiteral("alt+space"), QStringLiteral("Command bar")},
            {QStringLiteral("ctrl+super+v"), QStringLiteral("Quick panel")},
        };
        for (const auto& [chord, title] : shortcutWindows) {
            if (!keyUntilShown(chord, title))
                return fail(qPrintable(chord + QStringLiteral(" opened nothing")));
            QThread::msleep(300);
            if (!closeWith(QStringLiteral("Escape"), title))
                return fail(qPrintable(QStringLiteral("Escape left ") + title + QStringLiteral(" open")));
        }
        // The clipboard picker has no title of its own: it is the process's visible window
        // that was not there before (the status item and any strip of the desktop's top stay).
        auto shownWindows = [&] {
            return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                   QStringLiteral("--pid"), QString::number(pid)})
                .split(u'\n', Qt::SkipEmptyParts);
        };
        const QStringList before = shownWindows();
        auto pickerShown = [&] {
            for (const QString& id : shownWindows())
                if (!before.contains(id)) return true;
            return false;
        };
        bool picker = false;
        for (int tries = 0; tries < 5 && !picker; ++tries) {
            key(QStringLiteral("ctrl+alt+v"));
            picker = waitUntil(pickerShown, 2000);
        }
        if (!picker) return fail("ctrl+alt+v opened no clipboard picker");
        QThread::msleep(300);
        for (int tries = 0; tries < 5 && pickerShown(); ++tries) {
            key(QStringLiteral("Escape"));
            waitUntil([&] { return !pickerShown(); }, 2000);
        }
        if (pickerShown()) return fail("Escape left the clipboard picker open");

        // Settings: the status item's menu, its second entry.
        bool opened = false;
        for (int tries = 0; tries < 3 && !opened; ++tries) {
            click(QPoint(item.right() - 20, item.center().y()), 3);
            QThread::msleep(500);
            key(QStringLiteral("Down"));
            key(QStringLiteral("Down"));
            key(QStringLiteral("Return"));
            opened = waitUntil([&] { return !window(settingsTitle).isEmpty(); }, 3000);
            if (!opened) key(QStringLiteral("Escape"));
        }
        if (!opened) return fail("the status item's menu opened no settings window");
        QThread::msleep(300);
        run(QStringLiteral("wmctrl"), {QStringLiteral("-c"), settingsTitle});
        if (!waitUntil([&] { return window(settingsTitle).isEmpty(); }))
            return fail("the settings window did not close");

        QThread::msleep(1500);  // deferred deletes and freed pages settle
        const long long kb = residentKb(pid);
        if (round == 1) first = kb;
        std::printf("  round %2d   %8.1f MB\n", round, kb / 1024.0);
    }
    snapshot(pid, "rounds");
    std::printf("growth from round 1 to round 10: %+.1f MB\n", (residentKb(pid) - first) / 1024.0);
    const long long afterKb = residentKb(pid), afterPrivateKb = privateKb(pid);
    std::printf("after ten rounds beside ready:   resident %+.1f MB, private %+.1f MB\n",
                (afterKb - readyKb) / 1024.0, (afterPrivateKb - readyPrivateKb) / 1024.0);
    std::printf("after ten rounds beside settled: resident %+.1f MB (goal within 10), private %+.1f MB\n",
                (afterKb - settledKb) / 1024.0, (afterPrivateKb - settledPrivateKb) / 1024.0);

    printOpenings("command bar",
                  openings(10, {XK_Alt_L}, XK_space, insideCommandBar(), QStringLiteral("Command bar")));
    printOpenings("panel", openings(10, {XK_Control_L, XK_Alt_L}, XK_space, panelInside, panelTitle));

    quillmar.terminate();
    if (!quillmar.waitForFinished(10000)) quillmar.kill();
    std::printf("ended with status %d\n", quillmar.exitCode());
    if (memoryOnly()) return 0;

    // The same application with the island switched off (beside the off-by-default
    // features): what the collapsed island costs is the difference to "panel closed".
    if (!preparePrivateHome(home,
                            {{QStringLiteral("features.disabled"),
                              QStringLiteral("<array><string>island</string><string>mouseScroll</string>"
                                             "<string>quitProtection</string></array>")}}))
        return 1;
    QProcess withoutIsland;
    withoutIsland.setProcessEnvironment(env());
    withoutIsland.setProcessChannelMode(QProcess::MergedChannels);
    withoutIsland.setStandardOutputFile(home.filePath(QStringLiteral("app.log")));
    withoutIsland.start(binary, {});
    if (!withoutIsland.waitForStarted(10000) || !waitUntil([&] { return !window(strip).isEmpty(); }, 30000)) {
        std::fprintf(stderr, "real_app: without the island the status item never showed\n");
        return 1;
    }
    if (darkAcross(middle, 4) > 0) std::fprintf(stderr, "real_app: the island shows although it is off\n");
    QThread::msleep(3000);
    std::printf("\n");
    row("island off, panel closed", measure(withoutIsland.processId(), 10));
    withoutIsland.terminate();
    if (!withoutIsland.waitForFinished(10000)) withoutIsland.kill();

    // The coding-agent usage window, open for 20 s while a Claude Code turn is at work,
    // beside the same application with the window closed.
    if (!preparePrivateHome(home, {})) return 1;
    writeLiveClaudeTurn(home.filePath(QStringLiteral(".claude/projects/-home-u-src-app")));
    QProcess withAgents;
    withAgents.setProcessEnvironment(env());
    withAgents.setProcessChannelMode(QProcess::MergedChannels);
    withAgents.setStandardOutputFile(home.filePath(QStringLiteral("app.log")));
    withAgents.start(binary, {});
    if (!withAgents.waitForStarted(10000) || !waitUntil([&] { return !window(strip).isEmpty(); }, 30000)) {
        std::fprintf(stderr, "real_app: with agent logs the status item never showed\n");
        return 1;
    }
    QThread::msleep(3000);
    std::printf("\n");
    row("agents window closed", measure(withAgents.processId(), 10));
    const QString agentsTitle = QStringLiteral("AI agents");
    bool agentsOpen = false;
    for (int tries = 0; tries < 3 && !agentsOpen; ++tries) {
        if (!keyUntilShown(QStringLiteral("alt+space"), QStringLiteral("Command bar"))) continue;
        run(QStringLiteral("xdotool"),
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), agentsTitle});
        QThread::msleep(800);
        key(QStringLiteral("Return"));
        agentsOpen = waitUntil([&] { return !window(agentsTitle).isEmpty(); }, 5000);
    }
    if (!agentsOpen) {
        std::fprintf(stderr, "real_app: the command bar opened no agents window\n");
        withAgents.kill();
        withAgents.waitForFinished();
        return 1;
    }
    QThread::msleep(3000);
    row("agents window open", measure(withAgents.processId(), 20));
    withAgents.terminate();
    if (!withAgents.waitForFinished(10000)) withAgents.kill();

    // One start-up is one sample of a busy desktop's moment: five more launches give the
    // spread beside the first.
    if (!preparePrivateHome(home, {})) return 1;
    std::vector<double> launches;
    for (int i = 0; i < 5; ++i) {
        const double ms = launchToStatusItem(binary, home, strip);
        if (ms < 0) {
            std::fprintf(stderr, "real_app: a later launch never showed the status item\n");
            return 1;
        }
        launches.push_back(ms);
    }
    QStringList each;
    for (double ms : launches) each << QString::number(qRound(ms));
    std::sort(launches.begin(), launches.end());
    std::printf(
        "\nstart-up to the status item's window, 5 more launches: median %.0f ms (goal < 200), "
        "slowest %.0f ms (%s)\n",
        launches[2], launches.back(), qPrintable(each.join(u", ")));
    return 0;
}
