// The input engine's rewriting path against the raw path, per wheel notch: the time
// from a device's event frame to the frame written for the virtual device (p50 and p99
// over 10,000 notches), and the processor time the 10,000 cost. The raw path is what
// any remapper pays at least: a thread that reads a device and writes what it read.
// The rewriting path runs the whole engine (device stream, pointer taps on their
// thread, reversed scrolling and the click filter). Also the processor time of a
// second with no input at all, which must be nothing.
#include "Base/AppPaths.h"
#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputShared.h"
#include "Platform/Input/DeviceStream.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

using namespace quillmar;

namespace {

constexpr int kNotches = 10000;

uint64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ULL + uint64_t(ts.tv_nsec);
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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

/// Frames that came out, and when.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable cv;
    int frames = 0;
    void arrived() {
        {
            std::lock_guard lock(mutex);
            ++frames;
        }
        cv.notify_all();
    }
    bool wait(int count) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return frames >= count; });
    }
};

/// Sends `kNotches` notches one at a time into `fd` and times each until it came out.
std::vector<double> drive(int fd, Arrivals& arrivals, double* cpu) {
    std::vector<double> latencies;
    latencies.reserve(kNotches);
    const double before = cpuSeconds();
    for (int i = 1; i <= kNotches; ++i) {
        const auto frame = notch();
        const uint64_t sent = nowNs();
        if (::write(fd, frame.data(), frame.size() * sizeof(input_event)) < 0) break;
        if (!arrivals.wait(i)) break;
        latencies.push_back(double(nowNs() - sent) / 1000.0);
        // Events come apart in time, as from a hand on a wheel.
        if (i % 64 == 0) QCoreApplication::processEvents();
    }
    *cpu = cpuSeconds() - before;
    return latencies;
}

void report(benchmark::State& state, std::vector<double> latencies, double cpu) {
    if (latencies.size() != size_t(kNotches)) {
        state.SkipWithError("not every notch came out");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    state.counters["cpu_ms_per_10k"] = cpu * 1000.0;
}

void BM_RawPath(benchmark::State& state) {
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
        const auto latencies = drive(in[1], arrivals, &cpu);
        stop = true;
        forward.join();
        ::close(out[1]);
        sink.join();
        for (int fd : {in[0], in[1], out[0]}) ::close(fd);
        report(state, latencies, cpu);
    }
}
BENCHMARK(BM_RawPath)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RewritingPath(benchmark::State& state) {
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
        b.underPointer = [] { return std::pair<int64_t, uint64_t>{700, 55}; };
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
            InputCoordinator::shared().pointerThread().perform(true, [] {});
            double cpu = 0;
            const auto latencies = drive(fds[1], arrivals, &cpu);
            report(state, latencies, cpu);
            // A second without input: the engine must not use the processor.
            const double idle = cpuSeconds();
            const uint64_t until = nowNs() + 1000000000ULL;
            while (nowNs() < until) QThread::msleep(50);
            state.counters["idle_cpu_ms_per_s"] = (cpuSeconds() - idle) * 1000.0;
            InputCoordinator::shared().shutdown();
        }
        ::close(fds[1]);
        DefaultsStore::setStandard(nullptr);
        AppPaths::setRootForTesting({});
    }
}
BENCHMARK(BM_RewritingPath)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
