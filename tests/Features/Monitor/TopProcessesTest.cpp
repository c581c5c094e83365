#include "Features/Monitor/ProcessIdentity.h"
#include "Features/Monitor/TopProcesses.h"
#include "Platform/Hardware/SimHardware.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

using namespace quillmar;
using namespace quillmar::Platform;

namespace {

class TopProcessesTest : public test::QuillmarTest {
protected:
    SimHardwareState& hw() { return *machine().hardware; }
    SimProcess& process(int32_t pid) {
        for (SimProcess& p : *hw().processes) {
            if (p.pid == pid) return p;
        }
        hw().processes->push_back(
            SimProcess{pid, QStringLiteral("proc%1").arg(pid), {}, uint64_t(pid), 0, 1024, {}, 0});
        return hw().processes->back();
    }
};

constexpr uint64_t kSecond = 1'000'000'000;

}  // namespace

TEST_F(TopProcessesTest, KeepsTheFiveBusiestAboveTheThreshold) {
    SimHardware sim(machine().hardware);
    // Eight cores, a one-second interval: a share of s needs s * 8 s of processor time.
    std::map<int32_t, TopProcesses::Reading> previous;
    struct Case {
        int32_t pid;
        double share;
    };
    const Case cases[] = {{10, 0.25}, {11, 0.0021}, {12, 0.002}, {13, 0.10}, {14, 0.10},
                          {15, 0.30}, {16, 0.05},   {17, 0.01},  {18, 0.0}};
    for (const Case& c : cases) {
        process(c.pid).cpuTimeNs = 5 * kSecond;
        previous[c.pid] = {5 * kSecond, 10 * kSecond};
        process(c.pid).cpuTimeNs += uint64_t(c.share * 8 * kSecond);
    }
    process(19).cpuTimeNs = kSecond;  // started after the previous sample: not listed yet
    process(20).name.clear();
    previous[20] = {0, 10 * kSecond};
    process(20).cpuTimeNs = 8 * kSecond;  // no name: listed as "pid 20"
    process(21).cpuTimeNs = kSecond;      // an id reused by a process with less time than the old one
    previous[21] = {9 * kSecond, 10 * kSecond};

    auto result = TopProcesses::read(sim, previous, 10 * kSecond, 11 * kSecond, 8);
    std::vector<std::pair<int32_t, double>> got;
    for (const auto& e : result.entries) got.emplace_back(e.id, e.cpu);
    ASSERT_EQ(result.entries.size(), 5u);
    EXPECT_EQ(result.entries[0].id, 20);
    EXPECT_EQ(result.entries[0].name, u"pid 20");
    EXPECT_DOUBLE_EQ(result.entries[0].cpu, 1.0);
    EXPECT_EQ(result.entries[1].id, 15);
    EXPECT_EQ(result.entries[2].id, 10);
    EXPECT_NEAR(result.entries[2].cpu, 0.25, 1e-12);  // two full cores of eight
    // Equal shares keep the order of the process list.
    EXPECT_EQ(result.entries[3].id, 13);
    EXPECT_EQ(result.entries[4].id, 14);
    EXPECT_EQ(result.entries[4].name, u"proc14");
    // Every process read is in the snapshot, busy or not.
    EXPECT_EQ(result.snapshot.size(), hw().processes->size());

    // Without a baseline: a snapshot and no entries. The threshold is strict.
    EXPECT_TRUE(TopProcesses::read(sim, previous, 0, 11 * kSecond, 8).entries.empty());
    hw().processes->clear();
    process(11).cpuTimeNs = 0;
    process(12).cpuTimeNs = 0;
    process(11).cpuTimeNs = uint64_t(0.0021 * 8 * kSecond);
    process(12).cpuTimeNs = uint64_t(0.002 * 8 * kSecond);
    auto small = TopProcesses::read(sim, {{11, {0, 10 * kSecond}}, {12, {0, 10 * kSecond}}}, 10 * kSecond,
                                    11 * kSecond, 8);
    ASSERT_EQ(small.entries.size(), 1u);
    EXPECT_EQ(small.entries[0].id, 11);
}

// A process read less often than the walks come (it had been quiet) is measured
// over the time between its own two readings.
TEST_F(TopProcessesTest, SharesSpanEachProcesssOwnReadings) {
    SimHardware sim(machine().hardware);
    hw().processes->clear();
    process(30).cpuTimeNs = 3 * kSecond;  // 3 s over the 6 s since its last reading: half a core
    process(30).readAt = 11 * kSecond;
    process(31).cpuTimeNs = 2 * kSecond;  // not read again: its old reading stands in
    process(31).readAt = 5 * kSecond;
    auto result = TopProcesses::read(sim, {{30, {0, 5 * kSecond}}, {31, {2 * kSecond, 5 * kSecond}}},
                                     10 * kSecond, 11 * kSecond, 1);
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].id, 30);
    EXPECT_DOUBLE_EQ(result.entries[0].cpu, 0.5);
    EXPECT_EQ(result.snapshot.at(31).at, 5 * kSecond);
}

TEST_F(TopProcessesTest, EntryEqualityIgnoresTheNameButNotMemory) {
    TopProcesses::Entry a{7, QStringLiteral("a"), 0.1234, 10};
    EXPECT_EQ(a, (TopProcesses::Entry{7, QStringLiteral("b"), 0.1239, 10}));
    EXPECT_NE(a, (TopProcesses::Entry{7, QStringLiteral("a"), 0.1234, 99}));  // the memory column must redraw
    EXPECT_NE(a, (TopProcesses::Entry{7, QStringLiteral("a"), 0.1241, 10}));
    EXPECT_NE(a, (TopProcesses::Entry{8, QStringLiteral("a"), 0.1234, 10}));
}

TEST_F(TopProcessesTest, StartSamplesAtOnceAndPublishesFromTheSecondSample) {
    hw().monotonicNanos = 100 * kSecond;
    process(30).cpuTimeNs = 0;
    TopProcesses top;
    QSignalSpy changed(&top, &TopProcesses::entriesChanged);
    top.start();
    top.start();  // one timer
    EXPECT_TRUE(top.isRunning());
    // The baseline sample leaves the list as it was.
    ASSERT_TRUE(test::waitUntil([&] { return top.hasBaseline(); }));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(top.entries().empty());

    hw().edit([](SimHardwareState& s) {
        s.monotonicNanos += 2 * kSecond;
        s.processes->front().cpuTimeNs += 4 * kSecond;  // a quarter of eight cores over 2 s
    });
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() == 1; }, 5000));
    ASSERT_EQ(top.entries().size(), 1u);
    EXPECT_NEAR(top.entries()[0].cpu, 0.25, 1e-9);

    // Same process and share, only memory changed: the memory column must redraw.
    QSignalSpy samples(&top, &TopProcesses::sampled);
    hw().edit([](SimHardwareState& s) {
        s.monotonicNanos += 2 * kSecond;
        s.processes->front().cpuTimeNs += 4 * kSecond;
        s.processes->front().residentBytes *= 2;
    });
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() == 2; }, 5000));
    EXPECT_EQ(top.entries()[0].memory, 2048u);

    // Nothing changed at all: no notification.
    samples.clear();
    hw().edit([](SimHardwareState& s) {
        s.monotonicNanos += 2 * kSecond;
        s.processes->front().cpuTimeNs += 4 * kSecond;
    });
    ASSERT_TRUE(test::waitUntil([&] { return samples.count() >= 1; }, 5000));
    EXPECT_EQ(changed.count(), 2);

    top.stop();
    top.stop();
    EXPECT_FALSE(top.isRunning());
    EXPECT_EQ(top.entries().size(), 1u);  // kept after stopping
}

TEST_F(TopProcessesTest, AFailingProcessListPublishesAnEmptyListAfterABaseline) {
    process(40).cpuTimeNs = 0;
    TopProcesses top;
    top.start();
    ASSERT_TRUE(test::waitUntil([&] { return top.hasBaseline(); }));
    hw().edit([](SimHardwareState& s) {
        s.monotonicNanos += 2 * kSecond;
        s.processes->front().cpuTimeNs += 2 * kSecond;
    });
    ASSERT_TRUE(test::waitUntil([&] { return top.entries().size() == 1; }, 5000));
    hw().edit([](SimHardwareState& s) { s.processes.reset(); });
    ASSERT_TRUE(test::waitUntil([&] { return top.entries().empty(); }, 5000));
    top.stop();
}

TEST_F(TopProcessesTest, IdentityIsCachedPerProcessNotPerId) {
    ProcessIdentity identity;
    SimProcess& helper = process(50);
    helper.name = QStringLiteral("Web Content");
    helper.executablePath = QStringLiteral("/usr/lib/firefox-esr/firefox-esr");
    helper.startTime = 111;
    auto first = identity.resolve(50, QStringLiteral("Web Content"));
    EXPECT_EQ(first.name, u"firefox-esr");
    EXPECT_EQ(first.detail, QStringLiteral("Web Content"));

    // The id is handed to a new process: it must not show the old identity.
    helper.name = QStringLiteral("sshd");
    helper.executablePath = QStringLiteral("/usr/sbin/sshd");
    helper.startTime = 222;
    auto second = identity.resolve(50, QStringLiteral("sshd"));
    EXPECT_EQ(second.name, u"sshd");
    EXPECT_EQ(second.detail, QStringLiteral("System process"));

    // The same process again comes from the cache.
    helper.executablePath = QStringLiteral("/elsewhere/other");
    EXPECT_EQ(identity.resolve(50, QStringLiteral("sshd")).name, u"sshd");

    // A process whose path cannot be read (another user's, or gone) keeps the sampler's name.
    process(51).executablePath.clear();
    auto unreadable = identity.resolve(51, QStringLiteral("pid 51"));
    EXPECT_EQ(unreadable.name, u"pid 51");
    EXPECT_FALSE(unreadable.detail);
    EXPECT_EQ(unreadable.iconName, u"application-x-executable");
    EXPECT_EQ(identity.resolve(999, QStringLiteral("gone")).name, u"gone");

    // Truncated short names count as the program's own name.
    SimProcess& longName = process(52);
    longName.executablePath = QStringLiteral("/usr/bin/gnome-terminal-server");
    longName.startTime = 5;
    auto term = identity.resolve(52, QStringLiteral("gnome-terminal-"));
    EXPECT_EQ(term.name, u"gnome-terminal-server");
    EXPECT_FALSE(term.detail);
}

TEST_F(TopProcessesTest, IdentityCacheIsEmptiedPastTheLimit) {
    ProcessIdentity identity;
    for (int32_t pid = 1000; pid < 1000 + 201; ++pid) {
        process(pid).executablePath = QStringLiteral("/usr/bin/p");
        identity.resolve(pid, QStringLiteral("p"));
    }
    EXPECT_EQ(identity.cacheSize(), 201);
    process(5000).executablePath = QStringLiteral("/usr/bin/p");
    identity.resolve(5000, QStringLiteral("p"));
    EXPECT_EQ(identity.cacheSize(), 1);
}
