#include "Base/AppPaths.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/Network/NetworkQualityRunner.h"
#include "Features/Monitor/Network/SpeedTest.h"
#include "support/QuillmarTest.h"
#include "support/SpeedTestServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <atomic>

namespace quillmar {
namespace {

using Failure = SpeedTest::Failure;
using Progress = NetworkQualityParser::Progress;

// MARK: parsing the program's output

TEST(NetworkQualityParserTest, CleansAndSplitsTerminalOutput) {
    EXPECT_EQ(NetworkQualityParser::lines(QStringLiteral("\x1b[2K\x1b[1Gone\r\r\ntwo \x1b[?25lthree\n\n")),
              (QStringList{QStringLiteral("one"), QStringLiteral("two three")}));
}

TEST(NetworkQualityParserTest, ReadsProgressLines) {
    struct Case {
        const char* line;
        std::optional<Progress> expected;
    };
    const Case cases[] = {
        {"Downlink: 245.123 Mbps, 1234 RPM - Uplink: 38.5 Mbps, 987 RPM",
         Progress{245'123'000, 38'500'000, 1234}},
        {"\x1b[2KDownlink: 1.5 Gbps, 0 RPM - Uplink: 900 Kbps, 12 RPM", Progress{1.5e9, 900'000, 12}},
        {"Downlink: 10 bps, 0 RPM - Uplink: 20 bps, 0 RPM", Progress{10, 20, std::nullopt}},
        {"Downlink: capacity 245 Mbps", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto lines = NetworkQualityParser::lines(QString::fromUtf8(c.line));
        const auto got = lines.isEmpty() ? std::nullopt : NetworkQualityParser::progress(lines.front());
        EXPECT_EQ(got, c.expected) << c.line;
    }
}

TEST(NetworkQualityParserTest, ReadsTheSummary) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    const auto full = NetworkQualityParser::result(
        R"({"dl_throughput":250e6,"ul_throughput":40e6,"responsiveness":812.5,"base_rtt":23.5,
            "test_endpoint":"speed.example.net","interface_name":"wlan0"})",
        when);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->download, 250e6);
    EXPECT_EQ(full->upload, 40e6);
    EXPECT_EQ(full->responsiveness, 812.5);
    EXPECT_EQ(full->idleLatency, 23.5);
    EXPECT_EQ(full->server, QStringLiteral("speed.example.net"));
    EXPECT_EQ(full->interface, QStringLiteral("wlan0"));
    EXPECT_EQ(full->date, when);
    EXPECT_FALSE(full->id.isNull());

    const auto zero =
        NetworkQualityParser::result(R"({"dl_throughput":0,"ul_throughput":0,"base_rtt":0})", when);
    ASSERT_TRUE(zero);
    EXPECT_FALSE(zero->idleLatency);
    EXPECT_FALSE(zero->responsiveness);
    for (const char* bad : {R"({"dl_throughput":-1,"ul_throughput":0})", R"({"ul_throughput":0})",
                            R"({"dl_throughput":"5","ul_throughput":0})", "[1,2]", "not json"})
        EXPECT_FALSE(NetworkQualityParser::result(bad, when)) << bad;
}

TEST(NetworkQualityParserTest, OneBadHistoryEntryCostsOnlyThatEntry) {
    const QByteArray stored =
        R"([{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","date":800000000,"download":5e6,"upload":1e6},
            {"id":"not a uuid","date":800000000,"download":5e6,"upload":1e6},
            {"date":800000000,"download":5e6},
            7,
            {"id":"7F9619FF-8B86-D011-B42D-00CF4FC964FF","date":800000100,"download":6e6,"upload":2e6}])";
    const auto history = SpeedTest::decode(stored);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 2u);
    EXPECT_EQ((*history)[0].download, 5e6);
    EXPECT_EQ((*history)[1].download, 6e6);
    EXPECT_FALSE(SpeedTest::decode("{}"));
}

// MARK: running a program in a terminal

class NetworkQualityRunnerTest : public test::QuillmarTest {
protected:
    // A stand-in measuring program written as a shell script.
    QString script(const QString& body) {
        const QString path = m_dir.path() + QStringLiteral("/tool-%1.sh").arg(++m_scripts);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString argsFile() const { return m_dir.path() + QStringLiteral("/args"); }

    QTemporaryDir m_dir;
    int m_scripts = 0;
};

TEST_F(NetworkQualityRunnerTest, ParsesLiveLinesAndTheSummaryAndRemovesTheFile) {
    // Lines arrive split across writes, with terminal sequences; the last one has no break.
    const QString tool = script(
        QStringLiteral(
            "printf '%s\\n' \"$@\" > '%1'; echo \"$QUILLMAR_SPEEDTEST_SERVER\" >> '%1'\n"
            "[ -t 1 ] || exit 9\n"
            "printf '\\033[2KDownlink: 10 Mbps, 100 RPM - Upl'; sleep 0.2\n"
            "printf 'ink: 1 Mbps, 0 RPM\\r\\033[2KDownlink: 20 Mbps, 200 RPM - Uplink: 2 Mbps, 50 RPM\\n'\n"
            "out=\"${3#-c}\"\n"
            "printf "
            "'{\"dl_throughput\":2e7,\"ul_throughput\":2e6,\"responsiveness\":200,\"test_endpoint\":\"h\"}' "
            "> \"$out\"\n"
            "printf 'Downlink: 99 Mbps, 9 RPM - Uplink: 9 Mbps, 9 RPM'")
            .arg(argsFile()));
    NetworkQualityRunner runner({tool, QStringLiteral("http://127.0.0.1:9/x")});
    std::vector<Progress> seen;
    const auto outcome = runner.execute([&](Progress p) { seen.push_back(p); });
    ASSERT_TRUE(std::holds_alternative<SpeedTestResult>(outcome));
    const auto& result = std::get<SpeedTestResult>(outcome);
    EXPECT_EQ(result.download, 2e7);
    EXPECT_EQ(result.server, QStringLiteral("h"));
    EXPECT_EQ(seen, (std::vector<Progress>{{10e6, 1e6, 100}, {20e6, 2e6, 200}}));

    QFile args(argsFile());
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("-M"));
    EXPECT_EQ(lines[1], QStringLiteral("25"));
    ASSERT_TRUE(lines[2].startsWith(QStringLiteral("-c")));
    EXPECT_EQ(lines[3], QStringLiteral("http://127.0.0.1:9/x"));
    // The summary lived in the private temporary folder and is gone afterwards.
    EXPECT_TRUE(lines[2].mid(2).startsWith(AppPaths::temporary()));
    EXPECT_FALSE(QFile::exists(lines[2].mid(2)));
}

TEST_F(NetworkQualityRunnerTest, DecidesFailuresFromTranscriptAndStatus) {
    struct Case {
        const char* body;
        Failure expected;
    };
    const Failure noConnection{Failure::Kind::noConnection, QStringLiteral("speed.example.net")};
    const Case cases[] = {
        {"exit 0", noConnection},
        {"echo 'Error: could not reach the server'; exit 1", noConnection},
        {"echo 'A network error occurred'; exit 0", noConnection},
        {"echo 'You appear to be offline'; exit 0", noConnection},
        {"echo 'something else'; exit 3",
         {Failure::Kind::failed, QStringLiteral("The test stopped early. Try again.")}},
    };
    for (const Case& c : cases) {
        NetworkQualityRunner runner(
            {script(QString::fromUtf8(c.body)), QStringLiteral("https://speed.example.net")});
        const auto outcome = runner.execute([](Progress) {});
        ASSERT_TRUE(std::holds_alternative<Failure>(outcome)) << c.body;
        EXPECT_EQ(std::get<Failure>(outcome), c.expected) << c.body;
    }
    NetworkQualityRunner missing({m_dir.path() + QStringLiteral("/absent"), {}});
    const auto outcome = missing.execute([](Progress) {});
    ASSERT_TRUE(std::holds_alternative<Failure>(outcome));
    EXPECT_EQ(std::get<Failure>(outcome).kind, Failure::Kind::unavailable);
    EXPECT_TRUE(std::get<Failure>(outcome).message.contains(QStringLiteral("isn't installed")));
}

TEST_F(NetworkQualityRunnerTest, WatchdogAndCancelStopTheProgramAndItsChildren) {
    // The program starts a child that would keep the terminal open.
    const QString tool = script(QStringLiteral("sleep 60 & sleep 60"));
    QElapsedTimer clock;
    clock.start();
    NetworkQualityRunner watched({tool, {}, 300});
    const auto late = watched.execute([](Progress) {});
    ASSERT_TRUE(std::holds_alternative<Failure>(late));
    EXPECT_EQ(std::get<Failure>(late).message, QStringLiteral("The test stopped early. Try again."));
    EXPECT_LT(clock.elapsed(), 10'000);

    auto runner = std::make_shared<NetworkQualityRunner>(NetworkQualityRunner::Options{tool, {}});
    std::atomic<bool> done = false;
    SpeedTest::Outcome cancelled;
    runner->run([](Progress) {},
                [&](SpeedTest::Outcome o) {
                    cancelled = o;
                    done = true;
                });
    // The running thread keeps the runner when its starter lets go.
    const std::weak_ptr<NetworkQualityRunner> watch = runner;
    runner.reset();
    ASSERT_FALSE(watch.expired());
    clock.restart();
    // Cancel while it runs (and once more, harmlessly).
    ASSERT_TRUE(test::waitUntil([&] { return clock.elapsed() > 200; }));
    watch.lock()->cancel();
    watch.lock()->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 10'000));
    ASSERT_TRUE(std::holds_alternative<Failure>(cancelled));
    EXPECT_EQ(std::get<Failure>(cancelled).message, QStringLiteral("Cancelled"));
    ASSERT_TRUE(test::waitUntil([&] { return watch.expired(); }));
}

TEST_F(NetworkQualityRunnerTest, StoppingOrDroppingARunningTestLeavesNothingBehind) {
    // A program that keeps reporting until it is stopped.
    const QString tool = script(QStringLiteral(
        "while :; do echo 'Downlink: 10 Mbps, 100 RPM - Uplink: 1 Mbps, 0 RPM'; sleep 0.05; done"));
    const auto runner = SpeedTest::systemRunner([tool] { return tool; }, [] { return QString(); });
    auto test = std::make_unique<SpeedTest>(&defaults(), runner);
    test->start();
    ASSERT_TRUE(test::waitUntil([&] { return test->live().has_value(); }));
    test->cancel();
    EXPECT_EQ(test->phase(), SpeedTest::Phase::idle());
    // Whatever the thread posted before it ended changes nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(test->phase(), SpeedTest::Phase::idle());
    EXPECT_FALSE(test->live());
    EXPECT_TRUE(test->history().empty());

    // Gone while it runs (the feature turned off, the application quitting).
    test->start();
    ASSERT_TRUE(test::waitUntil([&] { return test->live().has_value(); }));
    test.reset();
    QCoreApplication::processEvents();
}

// MARK: the real measuring program against a local server

TEST_F(NetworkQualityRunnerTest, MeasuresAgainstTheConfiguredServer) {
    test::SpeedTestServer server;
    auto& prefs = MonitorPreferences::shared();
    prefs.speedTestTool.set(QStringLiteral(QUILLMAR_NETWORKQUALITY));
    prefs.speedTestServer.set(server.url());
    SpeedTest test(&defaults());
    EXPECT_EQ(test.unavailable(), QString());
    EXPECT_EQ(test.serverName(), QStringLiteral("127.0.0.1"));
    bool sawProgress = false;
    QObject::connect(&test, &SpeedTest::changed, &test,
                     [&] { sawProgress = sawProgress || test.live().has_value(); });
    test.start();
    ASSERT_TRUE(
        test::waitUntil([&] { return test.phase().kind != SpeedTest::Phase::Kind::running; }, 60'000));
    ASSERT_EQ(test.phase(), SpeedTest::Phase::idle()) << test.phase().message.toStdString();
    ASSERT_EQ(test.history().size(), 1u);
    const SpeedTestResult& r = test.history().front();
    // Both directions measured something; how fast depends on the machine's load.
    EXPECT_GT(r.download, 0);
    EXPECT_GT(r.upload, 0);
    EXPECT_TRUE(r.idleLatency);
    EXPECT_EQ(r.server, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(sawProgress);
    EXPECT_GT(server.downloads, 5);
    EXPECT_GT(server.uploads, 0);
    // What it reports is what crossed the connection (a wide factor: the two ends
    // time the phase a little differently, and the machine may be busy).
    EXPECT_GT(r.download, server.sent().rate() / 3);
    EXPECT_LT(r.download, server.sent().rate() * 3);
    EXPECT_GT(r.upload, server.received().rate() / 3);
    EXPECT_LT(r.upload, server.received().rate() * 3);
    // Downloads stopped at the switch to uploading are not started again (what
    // was in flight at the switch is far less than one download's 25 MB).
    EXPECT_LT(server.sentDuringUpload, 4'000'000);

    // A server that is not there is a connection failure naming it.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    prefs.speedTestServer.set(QStringLiteral("http://127.0.0.1:%1").arg(port));
    test.start();
    ASSERT_TRUE(
        test::waitUntil([&] { return test.phase().kind != SpeedTest::Phase::Kind::running; }, 30'000));
    EXPECT_EQ(test.phase().message, QStringLiteral("Couldn't reach 127.0.0.1. Check your connection."));

    // Without the program the controller says so before any start.
    prefs.speedTestTool.set(m_dir.path() + QStringLiteral("/none"));
    EXPECT_TRUE(test.unavailable().contains(QStringLiteral("isn't installed")));
}

}  // namespace
}  // namespace quillmar
