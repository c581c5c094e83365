// The input engine's rewriting path against the raw path, per wheel notch: the time
// from a device's event frame to the frame written for the virtual device (p50, p95, p99
// and the worst), and the processor time the notches cost. The raw path is what any
// remapper pays at least: a thread that reads a device and writes what it read. The
// rewriting path runs the whole engine (device stream, pointer taps on their thread,
// reversed scrolling and the click filter) with the real lookup of where input goes:
// the X cache of the window under the pointer and the focused one, on a private X
// server (Xvfb, openbox, four xterms) while a hand's worth of pointer motion (125 Hz)
// crosses the terminals. Two rhythms: 1,000 notches 35 ms apart, as a hand turns a
// wheel, and 10,000 back to back. Also the processor time of a second with no input
// at all, which must be nothing. Needs Xvfb, openbox and xterm. On a busy machine the
// tails are mostly the wait for a processor; QUILLMAR_BENCH_REALTIME=1 (see main)
// takes that wait out, QUILLMAR_BENCH_DEFAULT_SLICE=1 measures the tap thread without
// the short slice it asks for.
#include "Base/AppPaths.h"
#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputShared.h"
#include "Platform/Input/DeviceStream.h"
#include "Platform/Input/InputTargetCache.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <linux/input.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace quillmar;

namespace {

using namespace Qt::StringLiterals;

uint64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ULL + uint64_t(ts.tv_nsec);
}

/// The processor time of the hand's thread, which moves the pointer: not ours to count.
std::atomic<double> s_handCpu{0};

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6 - s_handCpu.load();
}

std::vector<input_event> notch() {
    input_event e[3]{};
    const uint64_t t = nowNs();
    for (input_event& x : e) {
        x.input_event_sec = decltype(x.input_event_sec)(t / 1000000000ULL);
        x.input_event_usec = decltype(x.input_event_usec)((t % 1000000000ULL) / 1000);
    }
    e[0].type = EV_REL, e[0].code = REL_WHEEL_HI_RES, e[0].value = -120;
    e[1].type = EV_REL, e[1].code = REL_WHEEL, e[1].value = -1;
    e[2].type = EV_SYN, e[2].code = SYN_REPORT;
    return {e, e + 3};
}

/// Frames that came out, and when: the time from the device's frame to the frame written
/// for the virtual device is taken on the thread that writes it, so that the sender's own
/// wake-up to see it is not counted.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable cv;
    int frames = 0;
    std::atomic<uint64_t> sent{0};
    std::vector<double> latencies;
    void arrived() {
        const uint64_t now = nowNs();
        // The first frame a notch gives is its arrival.
        const uint64_t since = sent.exchange(0);
        {
            std::lock_guard lock(mutex);
            ++frames;
            if (since) latencies.push_back(double(now - since) / 1000.0);
        }
        cv.notify_all();
    }
    bool wait(int count) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return frames >= count; });
    }
};

/// Sends `count` notches one at a time into `fd`, `spacingMs` apart, each once the one
/// before came out.
std::vector<double> drive(int fd, Arrivals& arrivals, int count, int spacingMs, double* cpu) {
    {
        std::lock_guard lock(arrivals.mutex);
        arrivals.latencies.reserve(size_t(count));
    }
    const double before = cpuSeconds();
    uint64_t next = nowNs();
    for (int i = 1; i <= count; ++i) {
        const auto frame = notch();
        arrivals.sent = nowNs();
        if (::write(fd, frame.data(), frame.size() * sizeof(input_event)) < 0) break;
        if (!arrivals.wait(i)) break;
        if (spacingMs > 0) {
            QCoreApplication::processEvents();
            next += uint64_t(spacingMs) * 1000000ULL;
            const uint64_t now = nowNs();
            if (next > now) QThread::usleep((next - now) / 1000);
        } else if (i % 64 == 0) {
            QCoreApplication::processEvents();
        }
    }
    *cpu = cpuSeconds() - before;
    std::lock_guard lock(arrivals.mutex);
    return arrivals.latencies;
}

void report(benchmark::State& state, std::vector<double> latencies, int count, double cpu) {
    if (latencies.size() != size_t(count)) {
        state.SkipWithError("not every notch came out");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p95_us"] = latencies[latencies.size() * 95 / 100];
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    state.counters["max_us"] = latencies.back();
    state.counters["cpu_ms_per_1k"] = cpu * 1000.0 * 1000.0 / count;
}

/// The private desktop: Xvfb, openbox, four terminals in a grid, and a hand that moves
/// the pointer across them (as the test device moves it: raw motion, not warps).
struct Desktop {
    QProcess xvfb, wm;
    QProcess terms[4];
    QByteArray display;
    Display* hand = nullptr;
    std::thread mover;
    std::atomic<bool> stop{false};
    std::atomic<bool> moving{true};  ///< off for the second without input
    std::atomic<int> moves{0};
    bool ready = false;

    Desktop() {
        for (const char* tool : {"Xvfb", "openbox", "xterm"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return;
        xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1440x900x24"_s,
                               u"-nolisten"_s, u"tcp"_s, u"-noreset"_s});
        QByteArray number;
        for (int i = 0; i < 300 && !number.endsWith('\n'); ++i)
            if (xvfb.waitForReadyRead(100)) number += xvfb.readAllStandardOutput();
        if (number.trimmed().isEmpty()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return;
        }
        display = ":" + number.trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, QString::fromLatin1(display));
        wm.setProcessEnvironment(env);
        wm.start(u"openbox"_s, {u"--sm-disable"_s});
        hand = XOpenDisplay(display.constData());
        if (!hand) return;
        for (int i = 0; i < 4; ++i) {
            terms[i].setProcessEnvironment(env);
            terms[i].start(u"xterm"_s,
                           {u"-geometry"_s, u"80x24+%1+%2"_s.arg(60 + i % 2 * 700).arg(60 + i / 2 * 430)});
        }
        // Ready once the window manager lists the four.
        const Atom clients = XInternAtom(hand, "_NET_CLIENT_LIST", False);
        // xterm takes its time on a busy machine.
        for (int i = 0; i < 1800 && !ready; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(hand, DefaultRootWindow(hand), clients, 0, 64, False, XA_WINDOW, &type,
                                   &format, &items, &after, &data) == Success) {
                ready = items >= 4;
                if (data) XFree(data);
            }
            if (!ready) QThread::msleep(50);
        }
        if (!ready) {
            std::fprintf(stderr, "the window manager did not list four terminals in 90 s\n");
            return;
        }
        mover = std::thread([this] {
            // To and fro over the four terminals and the gaps between them.
            for (int step = 0; !stop; ++step) {
                if (moving) {
                    const double a = step * 0.02;
                    XTestFakeMotionEvent(hand, -1, int(720 + 500 * std::sin(a)),
                                         int(450 + 260 * std::sin(2.3 * a)), CurrentTime);
                    XFlush(hand);
                    ++moves;
                }
                s_handCpu = threadCpuSeconds();
                QThread::msleep(8);
            }
        });
    }
    ~Desktop() {
        stop = true;
        if (mover.joinable()) mover.join();
        if (hand) XCloseDisplay(hand);
        for (QProcess* p : {&terms[3], &terms[2], &terms[1], &terms[0], &wm, &xvfb}) {
            p->terminate();
            if (!p->waitForFinished(2000)) p->kill();
        }
    }
};

Desktop* s_desktop = nullptr;

/// With QUILLMAR_BENCH_REALTIME=1 (as root), the calling thread and those it makes from
/// now on run first-in-first-out: a busy machine's queue for the processor drops out of
/// the figures, and what the paths cost remains. The desktop's processes stay as they are.
void realtimeIfAsked() {
    if (qEnvironmentVariableIntValue("QUILLMAR_BENCH_REALTIME") != 1) return;
    sched_param p{};
    p.sched_priority = 5;
    if (sched_setscheduler(0, SCHED_FIFO, &p) != 0) std::perror("sched_setscheduler");
}

/// With QUILLMAR_BENCH_DEFAULT_SLICE=1 the tap thread gives back the short slice it asks
/// for (see askForPromptWakeups): the figures as they were without it.
void defaultSliceIfAsked() {
    if (qEnvironmentVariableIntValue("QUILLMAR_BENCH_DEFAULT_SLICE") != 1) return;
    struct {
        uint32_t size, policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime, deadline, period;
    } attr{};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.nice = getpriority(PRIO_PROCESS, 0);
    if (::syscall(SYS_sched_setattr, 0, &attr, 0u) != 0) std::perror("sched_setattr");
}

void BM_RawPath(benchmark::State& state) {
    const int count = int(state.range(0)), spacing = int(state.range(1));
    for (auto _ : state) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) state.SkipWithError("no pipes");
        Arrivals arrivals;
        std::atomic<bool> stop{false};
        std::thread forward([&] {
            input_event buffer[64];
            pollfd p{in[0], POLLIN, 0};
            while (!stop) {
                if (::poll(&p, 1, 100) <= 0) continue;
                const ssize_t n = ::read(in[0], buffer, sizeof buffer);
                if (n <= 0) continue;
                (void)!::write(out[1], buffer, size_t(n));
                for (size_t i = 0; i < size_t(n) / sizeof(input_event); ++i)
                    if (buffer[i].type == EV_SYN) arrivals.arrived();
            }
        });
        // Drains what the forwarder wrote, as a display server reads its devices.
        std::thread sink([&] {
            char buffer[4096];
            while (::read(out[0], buffer, sizeof buffer) > 0) {
            }
        });
        double cpu = 0;
        const auto latencies = drive(in[1], arrivals, count, spacing, &cpu);
        stop = true;
        forward.join();
        ::close(out[1]);
        sink.join();
        for (int fd : {in[0], in[1], out[0]}) ::close(fd);
        report(state, latencies, count, cpu);
    }
}

void BM_RewritingPath(benchmark::State& state) {
    const int count = int(state.range(0)), spacing = int(state.range(1));
    if (!s_desktop || !s_desktop->ready) {
        state.SkipWithError("no private X desktop (Xvfb, openbox, xterm)");
        return;
    }
    Platform::InputTargetCache cache;
    if (!cache.start(s_desktop->display)) {
        state.SkipWithError("the private X server refused the connection");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir root;
        AppPaths::setRootForTesting(root.path());
        DefaultsStore defaults;
        DefaultsStore::setStandard(&defaults);
        Arrivals arrivals;
        Platform::DeviceStream::Backend b;
        b.write = [&](Platform::DeviceStream::Sink, uint64_t, const input_event* events, size_t n) {
            for (size_t i = 0; i < n; ++i)
                if (events[i].type == EV_SYN) arrivals.arrived();
        };
        // The real lookup, counted: how many notches went to a known window.
        std::atomic<int> asked{0}, aimed{0};
        b.targets = [&] {
            const auto t = cache.targets();
            ++asked;
            if (t.pointerWindow != 0) ++aimed;
            return t;
        };
        auto stream = std::make_shared<Platform::DeviceStream>(b);
        auto services = Platform::simulatedServices(std::make_shared<SimMachine>());
        services.inputEvents = stream;
        Platform::install(services);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) state.SkipWithError("no pipe");
        stream->addDevice(fds[0], {1, QStringLiteral("wheel mouse"), false, true, false});
        {
            FeatureStore store(defaults);
            for (FeatureID f : {FeatureID::mouseScroll, FeatureID::clickFilter}) store.set(f, true);
            InputCoordinator::shared().apply(store);
            while (!stream->isGrabbed(1)) QCoreApplication::processEvents();
            // The tap thread asks for its own priority, which overrides what it inherited.
            InputCoordinator::shared().pointerThread().perform(true, [] {
                defaultSliceIfAsked();
                realtimeIfAsked();
            });
            double cpu = 0;
            const uint64_t answersBefore = cache.answers();
            const int movesBefore = s_desktop->moves;
            const uint64_t started = nowNs();
            const auto latencies = drive(fds[1], arrivals, count, spacing, &cpu);
            const double seconds = double(nowNs() - started) / 1e9;
            report(state, latencies, count, cpu);
            state.counters["over_a_window_pct"] = asked ? 100.0 * aimed / asked : 0;
            state.counters["cache_answers_per_s"] = double(cache.answers() - answersBefore) / seconds;
            state.counters["pointer_moves_per_s"] = double(s_desktop->moves - movesBefore) / seconds;
            // A second without input (the hand rests too): the engine must not use the processor.
            s_desktop->moving = false;
            QThread::msleep(50);
            const double idle = cpuSeconds();
            const uint64_t until = nowNs() + 1000000000ULL;
            while (nowNs() < until) QThread::msleep(50);
            state.counters["idle_cpu_ms_per_s"] = (cpuSeconds() - idle) * 1000.0;
            s_desktop->moving = true;
            InputCoordinator::shared().shutdown();
        }
        ::close(fds[1]);
        DefaultsStore::setStandard(nullptr);
        AppPaths::setRootForTesting({});
    }
}

// Each rhythm: the raw path, then the rewriting path, in one run.
BENCHMARK(BM_RawPath)->Unit(benchmark::kMillisecond)->Iterations(1)->Args({1000, 35})->Args({10000, 0});
BENCHMARK(BM_RewritingPath)->Unit(benchmark::kMillisecond)->Iterations(1)->Args({1000, 35})->Args({10000, 0});

}  // namespace

int main(int argc, char** argv) {
    // The application's allocator settings (App/MemoryRelease): threads share two heaps.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 2);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Desktop desktop;
    s_desktop = &desktop;
    // The paths' own threads, made from here on, not the desktop's.
    realtimeIfAsked();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
