#include "Features/Monitor/HostFixture.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Platform/Hardware/HostHardware.h"
#include "Platform/Hardware/ProcFiles.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <set>

using namespace quillmar;
using namespace quillmar::Platform;

TEST(HostHardwareTest, ReadsProcessorTicksMemoryAndUptime) {
    test::HostFixture fixture;
    HostHardware host(fixture.root());
    EXPECT_EQ(host.activeProcessorCount(), 2);
    EXPECT_EQ(host.physicalMemory(), 16384000ull * 1024);
    EXPECT_DOUBLE_EQ(host.uptime(), 12345.67);

    // Interrupt time counts as system time, I/O wait as idle.
    auto ticks = host.cpuLoad();
    ASSERT_TRUE(ticks);
    EXPECT_EQ(*ticks, (CpuTicks{1000, 600, 8100, 200}));

    auto memory = host.memoryStatistics();
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->app, (4000000ull + 500000) * 1024);
    EXPECT_EQ(memory->wired, (120000ull + 20000 + 60000) * 1024);
    EXPECT_EQ(memory->compressed, 100000ull * 1024);
    EXPECT_EQ(memory->available, std::optional<uint64_t>(8000000ull * 1024));
    EXPECT_EQ(host.swapUsed(), std::optional<uint64_t>(500000ull * 1024));
    EXPECT_EQ(host.memoryPressureLevel(), 2);
}

TEST(HostHardwareTest, MemoryPressureLevels) {
    struct Case {
        const char* text;
        int level;
    };
    const Case cases[] = {
        {"some avg10=0.00 avg60=0 avg300=0 total=0\nfull avg10=0.00 avg60=0 avg300=0 total=0\n", 1},
        {"some avg10=10.00 avg60=0 avg300=0 total=0\nfull avg10=0.00 avg60=0 avg300=0 total=0\n", 2},
        {"some avg10=20.00 avg60=0 avg300=0 total=0\nfull avg10=6.00 avg60=0 avg300=0 total=0\n", 4},
        {"some avg10=45.00 avg60=0 avg300=0 total=0\nfull avg10=0.00 avg60=0 avg300=0 total=0\n", 4},
    };
    test::HostFixture fixture;
    HostHardware host(fixture.root());
    for (const Case& c : cases) {
        fixture.write(QStringLiteral("proc/pressure/memory"), c.text);
        EXPECT_EQ(host.memoryPressureLevel(), c.level) << c.text;
    }
    fixture.remove(QStringLiteral("proc/pressure/memory"));
    EXPECT_FALSE(host.memoryPressureLevel());
}

TEST(HostHardwareTest, CountsOnlyPhysicalInterfacesThatAreUp) {
    test::HostFixture fixture;
    HostHardware host(fixture.root());
    auto counters = host.interfaceCounters();
    ASSERT_TRUE(counters);
    // lo is loopback; docker0, veth1a2b and tun0 have no device; enp3s0 is down.
    std::map<QString, InterfaceCounters> expected{{QStringLiteral("eth0"), {1000000, 200000}},
                                                  {QStringLiteral("wlan0"), {500000, 50000}}};
    EXPECT_EQ(*counters, expected);

    fixture.remove(QStringLiteral("proc/net/dev"));
    EXPECT_FALSE(host.interfaceCounters());

    // A cut-off or garbled table keeps the lines it can read whole.
    const auto lines = ProcFiles::parseNetDev(
        "  eth0: 12 1 0 0 0 0 0 0 34 2 0 0\n"
        " wlan0: 5 1 0 0\n"
        "  tun0: x 1 0 0 0 0 0 0 9 1\n"
        ": 1 2 3 4 5 6 7 8 9\n"
        "enp1s0:18446744073709551615 0 0 0 0 0 0 0 7");
    const std::vector<std::pair<QByteArray, InterfaceCounters>> expectedLines{
        {"eth0", {12, 34}}, {"enp1s0", {18446744073709551615u, 7}}};
    EXPECT_EQ(lines, expectedLines);
}

TEST(HostHardwareTest, ReadsTheInternalBatteryNotAPeripheral) {
    test::HostFixture fixture;
    HostHardware host(fixture.root());
    auto sources = host.powerSources();
    ASSERT_TRUE(sources);
    ASSERT_EQ(sources->size(), 1u);
    const PowerSourceDescription& b = sources->front();
    EXPECT_EQ(b.type, u"InternalBattery");
    EXPECT_EQ(b.powerSourceState, u"Battery Power");
    EXPECT_EQ(b.currentCapacity, 80);
    EXPECT_EQ(b.maxCapacity, 100);
    EXPECT_EQ(b.isCharging, false);
    EXPECT_EQ(b.timeToEmpty, 240);  // 40 Wh at 10 W

    auto smart = host.smartBattery();
    ASSERT_TRUE(smart);
    EXPECT_EQ(smart->cycleCount, 312);
    EXPECT_EQ(smart->designCapacity, 60000000);
    EXPECT_EQ(smart->fullChargeCapacity, 50000000);
    EXPECT_EQ(smart->voltage, 12000);
    EXPECT_EQ(smart->amperage, -833);  // from the power draw, negative while discharging
    EXPECT_EQ(smart->temperature, 3050);
    EXPECT_EQ(smart->condition, QStringLiteral("Good"));
    EXPECT_FALSE(smart->adapterWatts);  // the adapter is offline

    // Plugged in and charging: the mains supply decides the state.
    fixture.write(QStringLiteral("sys/class/power_supply/AC/online"), "1\n");
    fixture.write(QStringLiteral("sys/class/power_supply/BAT0/status"), "Charging\n");
    // The adapter's negotiated 20 V at 3.25 A and its name.
    smart = host.smartBattery();
    ASSERT_TRUE(smart);
    EXPECT_EQ(smart->adapterWatts, 65);
    EXPECT_EQ(smart->adapterName, QStringLiteral("Example PD 65W"));
    const auto battery = SystemMonitor::makeBattery(host.powerSources(), smart);
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->adapterRating, 65);
    EXPECT_EQ(battery->condition, QStringLiteral("Normal"));
    for (const auto& [raw, shown] :
         std::vector<std::pair<QString, QString>>{{"Good", "Normal"},
                                                  {"Service Battery", "Service recommended"},
                                                  {"Dead", "Service recommended"},
                                                  {"Overheat", "Overheat"}})
        EXPECT_EQ(SystemMonitor::displayCondition(raw), shown) << raw.toStdString();
    sources = host.powerSources();
    ASSERT_TRUE(sources && sources->size() == 1);
    EXPECT_EQ(sources->front().powerSourceState, u"AC Power");
    EXPECT_EQ(sources->front().isCharging, true);
    EXPECT_EQ(sources->front().timeToFullCharge, 60);  // 10 Wh to go at 10 W

    // A machine without a battery reports an empty list, not a failure.
    fixture.write(QStringLiteral("sys/class/power_supply/BAT0/type"), "Mains\n");
    sources = host.powerSources();
    ASSERT_TRUE(sources);
    EXPECT_TRUE(sources->empty());
    EXPECT_FALSE(host.smartBattery());
}

TEST(HostHardwareTest, ReadsProcesses) {
    test::HostFixture fixture;
    HostHardware host(fixture.root());
    auto samples = host.processSamples();
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 1u);
    const long hz = sysconf(_SC_CLK_TCK);
    EXPECT_EQ(samples->front().pid, 4242);
    EXPECT_EQ(samples->front().cpuTimeNs, uint64_t(300.0 * 1e9 / double(hz)));
    EXPECT_EQ(samples->front().residentBytes, 2560ull * uint64_t(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(samples->front().startTime, 1765000000ull * 1000000 + 5000ull * 1000000 / uint64_t(hz));
    EXPECT_EQ(host.processName(4242), u"Web Content");
    EXPECT_EQ(host.executablePath(4242), QStringLiteral("/usr/lib/firefox-esr/firefox-esr"));
    EXPECT_EQ(host.processStartTime(4242), 1765000000ull * 1000000 + 5000ull * 1000000 / uint64_t(hz));
    EXPECT_EQ(host.commandLine(4242), QStringLiteral("firefox-esr -contentproc -childID"));
    EXPECT_FALSE(host.executablePath(4243));
    EXPECT_FALSE(host.processStartTime(4243));
}

// Each process's stat file stays open between walks; a process that ended and a
// later one under the same id must not be read through the old file.
TEST(HostHardwareTest, ProcessWalksFollowEndedAndReusedIds) {
    test::HostFixture fixture;
    HostHardware host(fixture.root());
    ASSERT_EQ(host.processSamples()->size(), 1u);
    const QString stat = QStringLiteral("proc/4242/stat");
    const QByteArray line =
        "4242 (Web Content) S 1 4242 4242 0 -1 4194560 100 0 0 0 %1 50 0 0 20 0 12 0 %2 "
        "1000000000 2560 18446744073709551615 0 0 0 0 0 0 0 4096 0 0 0 0 17 3 0 0 0 0 0\n";
    // The same process, later: read again through the kept file.
    fixture.write(stat, QString::fromLatin1(line).arg(400).arg(5000).toLatin1());
    auto samples = host.processSamples();
    ASSERT_EQ(samples->size(), 1u);
    const long hz = sysconf(_SC_CLK_TCK);
    EXPECT_EQ(samples->front().cpuTimeNs, uint64_t(450.0 * 1e9 / double(hz)));
    // It ended: no longer listed.
    QDir(fixture.root() + QStringLiteral("/proc/4242")).removeRecursively();
    EXPECT_TRUE(host.processSamples()->empty());
    // Another process under the same id, in a new file.
    QDir().mkpath(fixture.root() + QStringLiteral("/proc/4242"));
    fixture.write(stat, QString::fromLatin1(line).arg(1).arg(9000).toLatin1());
    samples = host.processSamples();
    ASSERT_EQ(samples->size(), 1u);
    EXPECT_EQ(samples->front().cpuTimeNs, uint64_t(51.0 * 1e9 / double(hz)));
    EXPECT_EQ(samples->front().startTime, 1765000000ull * 1000000 + 9000ull * 1000000 / uint64_t(hz));
}

// A process that used nothing since its last reading is read on one walk in a
// few; in between, that reading stands in with the time it was taken. Once it
// moves, the change shows within those few walks, and it is read every walk again.
TEST(HostHardwareTest, QuietProcessesAreReadLessOften) {
    test::HostFixture fixture;
    HostHardware host(fixture.root());
    const uint64_t first = host.processSamples()->front().readAt;
    EXPECT_GT(first, 0u);
    const uint64_t second = host.processSamples()->front().readAt;
    EXPECT_GT(second, first);  // unchanged since the first: quiet from now on

    auto readings = [&](int walks) {
        std::vector<ProcessSample> out;
        for (int i = 0; i < walks; ++i) out.push_back(host.processSamples()->front());
        return out;
    };
    std::set<uint64_t> times{second};
    for (const ProcessSample& s : readings(int(HostHardware::kQuietEvery))) times.insert(s.readAt);
    EXPECT_EQ(times.size(), 2u) << "one fresh reading in " << HostHardware::kQuietEvery << " walks";

    const long hz = sysconf(_SC_CLK_TCK);
    fixture.write(QStringLiteral("proc/4242/stat"),
                  "4242 (Web Content) S 1 4242 4242 0 -1 4194560 100 0 0 0 400 50 0 0 20 0 12 0 5000 "
                  "1000000000 2560 18446744073709551615 0 0 0 0 0 0 0 4096 0 0 0 0 17 3 0 0 0 0 0\n");
    const uint64_t moved = uint64_t(450.0 * 1e9 / double(hz));
    std::vector<ProcessSample> later;
    while (later.size() < HostHardware::kQuietEvery && (later.empty() || later.back().cpuTimeNs != moved))
        later.push_back(readings(1).front());
    ASSERT_EQ(later.back().cpuTimeNs, moved)
        << "the change did not show within " << HostHardware::kQuietEvery << " walks";
    for (size_t i = 0; i + 1 < later.size(); ++i) EXPECT_LT(later[i].readAt, later.back().readAt);
    // Busy at its last reading: the next walk reads it afresh.
    EXPECT_GT(readings(1).front().readAt, later.back().readAt);
}

// The process list is read again only when a process came or went since the last
// listing: the count of tasks or the last task number changed.
TEST(HostHardwareTest, ListsProcessesAgainOnlyWhenTasksCameOrWent) {
    test::HostFixture fixture;
    const auto loadavg = [&](const char* text) { fixture.write(QStringLiteral("proc/loadavg"), text); };
    const auto add = [&](int32_t pid) {
        fixture.write(QStringLiteral("proc/%1/stat").arg(pid),
                      QByteArray::number(pid) +
                          " (late) S 1 1 1 0 -1 4194560 100 0 0 0 40 5 0 0 20 0 1 0 6000 1000000 256 "
                          "18446744073709551615 0 0 0 0 0 0 0 4096 0 0 0 0 17 3 0 0 0 0 0\n");
    };
    loadavg("0.10 0.20 0.30 1/80 5000\n");
    HostHardware host(fixture.root());
    const auto listed = [&](int32_t pid) {
        const auto samples = host.processSamples();
        return std::any_of(samples->begin(), samples->end(),
                           [&](const ProcessSample& s) { return s.pid == pid; });
    };
    ASSERT_TRUE(listed(4242));
    add(4343);
    loadavg("0.10 0.20 0.30 3/80 5000\n");  // only the running count moved
    EXPECT_FALSE(listed(4343)) << "listed again although no task came or went";
    loadavg("0.10 0.20 0.30 1/81 5001\n");
    EXPECT_TRUE(listed(4343));
    QDir(fixture.path(QStringLiteral("proc/4343"))).removeRecursively();
    loadavg("0.10 0.20 0.30 1/80 5001\n");
    EXPECT_FALSE(listed(4343)) << "a process that went is still listed";
    // Without a census every walk lists.
    loadavg("garbled\n");
    add(4444);
    EXPECT_TRUE(listed(4444));
}

TEST(HostHardwareTest, ReadsThisMachine) {
    HostHardware host;
    EXPECT_GE(host.activeProcessorCount(), 1);
    EXPECT_GT(host.physicalMemory(), 0u);
    EXPECT_TRUE(host.cpuLoad());
    EXPECT_TRUE(host.interfaceCounters());
    auto disk = host.volumeCapacity(QStringLiteral("/"));
    ASSERT_TRUE(disk);
    EXPECT_GT(disk->total.value_or(0), 0);
    auto samples = host.processSamples();
    ASSERT_TRUE(samples);
    const int32_t self = int32_t(getpid());
    EXPECT_TRUE(
        std::any_of(samples->begin(), samples->end(), [&](const ProcessSample& s) { return s.pid == self; }));
    EXPECT_TRUE(host.processStartTime(self));
    EXPECT_TRUE(host.executablePath(self));
}

// A program of this user is listed with its arguments one by one (spaces kept), its
// environment, its working folder and the file it holds open; once it ends, nothing.
TEST(HostHardwareTest, ListsThisUsersProcessesWithWhatTheyHoldOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QString file = folder + QStringLiteral("/held open.log");
    test::writeText(file, QStringLiteral("x\n"));
    const QString tail = QStandardPaths::findExecutable(QStringLiteral("tail"));
    ASSERT_FALSE(tail.isEmpty());
    QProcess child;
    child.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLMAR_MARK"), QStringLiteral("a b=c"));
    child.setProcessEnvironment(environment);
    child.start(tail, {QStringLiteral("-f"), file});
    ASSERT_TRUE(child.waitForStarted());
    const int32_t pid = int32_t(child.processId());
    HostHardware host;
    const auto holds = [&] { return host.openFiles(pid).contains(file); };
    ASSERT_TRUE(test::waitUntil(holds)) << host.openFiles(pid).join(u' ').toStdString();
    const std::vector<int32_t> own = host.ownProcesses();
    EXPECT_TRUE(std::binary_search(own.begin(), own.end(), pid));
    EXPECT_TRUE(std::binary_search(own.begin(), own.end(), int32_t(getpid())));
    EXPECT_EQ(host.openFiles(pid).value(0), folder) << "the working folder comes first";
    EXPECT_EQ(host.arguments(pid), (QStringList{tail, QStringLiteral("-f"), file}));
    EXPECT_EQ(host.environmentValue(pid, QStringLiteral("QUILLMAR_MARK")), QStringLiteral("a b=c"));
    EXPECT_FALSE(host.environmentValue(pid, QStringLiteral("QUILLMAR_UNSET")));
    child.kill();
    child.waitForFinished();
    EXPECT_TRUE(host.openFiles(pid).isEmpty()) << "an ended process holds nothing";
    EXPECT_TRUE(host.arguments(pid).isEmpty());
}

namespace {
// The numbers of one line of a tool's output, after skipping `skipLines` lines.
std::vector<double> toolNumbers(const QString& program, const QStringList& args, int skipLines,
                                int skipFields) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(test::scaled(10000))) return {};
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n');
    std::vector<double> out;
    const QStringList fields = lines.value(skipLines).simplified().split(u' ');
    for (int i = skipFields; i < fields.size(); ++i) out.push_back(fields[i].toDouble());
    return out;
}
}  // namespace

// Used and free space agree with `df`, and used memory with `free`, which is
// how a user checks the monitor's figures.
TEST(HostHardwareTest, DiskAndMemoryAgreeWithDfAndFree) {
    HostHardware host;
    auto disk = host.volumeCapacity(QStringLiteral("/"));
    ASSERT_TRUE(disk && disk->total && disk->availableForImportantUsage);
    const auto df = toolNumbers(
        QStringLiteral("df"),
        {QStringLiteral("-B1"), QStringLiteral("--output=used,avail"), QStringLiteral("/")}, 1, 0);
    ASSERT_EQ(df.size(), 2u);
    const double dfUsedFraction = df[0] / (df[0] + df[1]);
    const double ourUsedFraction = 1.0 - double(*disk->availableForImportantUsage) / double(*disk->total);
    EXPECT_NEAR(ourUsedFraction, dfUsedFraction, 0.01);

    auto memory = host.memoryStatistics();
    ASSERT_TRUE(memory && memory->available);
    const auto free = toolNumbers(QStringLiteral("free"), {QStringLiteral("-b")}, 1, 1);
    ASSERT_GE(free.size(), 6u);  // total used free shared buff/cache available
    const double total = double(host.physicalMemory());
    EXPECT_NEAR(total, free[0], free[0] * 0.001);
    EXPECT_NEAR(total - double(*memory->available), free[1], total * 0.03);
}
