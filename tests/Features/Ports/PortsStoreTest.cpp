#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/Ports/PortsStore.h"
#include "Features/Ports/PortsWindow.h"
#include "Platform/Hardware/HostHardware.h"
#include "Platform/Hardware/SimHardware.h"
#include "support/QuillmarTest.h"
#include "support/StandInPrompt.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUdpSocket>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillmar;
using namespace quillmar::Platform;

namespace {

QString recorded() {
    QFile file(QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
               QStringLiteral("/fixtures/lsof-listen.txt"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

class PortsStoreTest : public test::QuillmarTest {
protected:
    SimHardwareState& hw() { return *machine().hardware; }
    void addProcess(int32_t pid, uint64_t started, const QString& path) {
        hw().edit([&](SimHardwareState& s) {
            s.processes->push_back(
                SimProcess{pid, QStringLiteral("p"), path, started, 0, 0, path + QStringLiteral(" --serve")});
        });
    }
};

}  // namespace

TEST_F(PortsStoreTest, ParsesRecordedFieldOutput) {
    const auto listeners = PortsStore::parse(recorded());
    QStringList ids;
    for (const auto& l : listeners) ids << l.id() + u' ' + l.command;
    // Sorted by port, then command. Connections, "*:*", names without a colon and
    // service names instead of port numbers give no listener; an unreadable pid reads as 0.
    EXPECT_EQ(ids, (QStringList{
                       QStringLiteral("0-TCP-9 ghost"), QStringLiteral("1002-TCP-80 nginx"),
                       QStringLiteral("1002-TCP-443 nginx"), QStringLiteral("901-TCP-3000 node"),
                       QStringLiteral("1003-UDP-5353 avahi-daemon"), QStringLiteral("812-TCP-5432 postgres"),
                       QStringLiteral("1002-TCP-8080 nginx"), QStringLiteral("1001-TCP-8080 redis")}));

    const auto& postgres = listeners[5];
    EXPECT_EQ(postgres.address, u"127.0.0.1");
    EXPECT_EQ(postgres.addresses, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("[::1]")}));
    EXPECT_EQ(postgres.user, u"dev");
    EXPECT_FALSE(postgres.isPublic());
    EXPECT_EQ(postgres.localURL(), QUrl(QStringLiteral("http://127.0.0.1:5432")));

    const auto& node = listeners[3];
    EXPECT_EQ(node.addresses, QStringList{QStringLiteral("*")});
    EXPECT_TRUE(node.isPublic());
    EXPECT_EQ(node.localURL(), QUrl(QStringLiteral("http://localhost:3000")));

    const auto& udp = listeners[4];
    EXPECT_EQ(udp.proto, u"UDP");
    EXPECT_FALSE(udp.localURL());
    EXPECT_TRUE(udp.isPublic());
    EXPECT_EQ(listeners[6].localURL(), QUrl(QStringLiteral("http://[::1]:8080")));
    EXPECT_EQ(listeners[7].localURL(), QUrl(QStringLiteral("http://127.0.0.1:8080")));
}

// A command name comes back from the tool's escapes with one backslash, and is shown with its
// controls and direction marks written out, so that it cannot turn the row's text around.
TEST_F(PortsStoreTest, CommandNamesLoseTheToolsEscapesAndShowTheirControls) {
    const struct {
        const char *field, *shown;
    } cases[] = {
        {"a\\\\b", "a\\b"},         {"evil\\xe2\\x80\\xaetxt", "evil\\u{202E}txt"},
        {"tab\\tx", "tab\\x09x"},   {"caf\\xc3\\xa9", "caf\u00e9"},
        {"odd\\q\\x", "odd\\q\\x"},
    };
    for (const auto& c : cases) {
        const auto listeners = PortsStore::parse(QStringLiteral("p10\nc") + QString::fromUtf8(c.field) +
                                                 QStringLiteral("\nn*:80\n"));
        ASSERT_EQ(listeners.size(), 1u) << c.field;
        EXPECT_EQ(PortsView::displayName(listeners[0]), QString::fromUtf8(c.shown)) << c.field;
    }
}

TEST_F(PortsStoreTest, UDPGetsARunOfItsOwnOnlyWhenAsked) {
    // A TCP state filter in the same run would drop every UDP socket.
    PortsStore store(AppsPreferences::shared());
    QList<QStringList> runs;
    store.setRunner([&](const QString&, const QStringList& args, double) {
        runs << args;
        const bool udp = args.contains(QStringLiteral("-iUDP"));
        return PortsStore::ToolResult{
            0,
            udp ? QStringLiteral("p7\ncdnsd\nPUDP\nn*:53\n") : QStringLiteral("p5\ncweb\nn*:80"),
            {},
            false};
    });
    for (const bool udp : {false, true}) {
        runs.clear();
        store.showUDP.set(udp);
        store.refresh();
        ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }));
        QStringList ids;
        for (const auto& l : store.listeners()) ids << l.id();
        if (!udp) {
            ASSERT_EQ(runs.size(), 1);
            EXPECT_EQ(runs[0].join(u' '), u"-nP +c0 -iTCP -sTCP:LISTEN -F pcLPn");
            EXPECT_EQ(ids, QStringList{QStringLiteral("5-TCP-80")});
        } else {
            ASSERT_EQ(runs.size(), 2);
            EXPECT_EQ(runs[1].join(u' '), u"-nP +c0 -iUDP -F pcLPn");
            EXPECT_EQ(ids, (QStringList{QStringLiteral("7-UDP-53"), QStringLiteral("5-TCP-80")}));
        }
    }
}

TEST_F(PortsStoreTest, ListsALiveUDPListenerWithTheRealTool) {
    ASSERT_FALSE(PortsStore::toolPath().isEmpty()) << "lsof is needed for this test";
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    PortsStore store(AppsPreferences::shared(), std::make_shared<HostHardware>());
    store.showUDP.set(true);
    store.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }, 30000));
    const int32_t self = int32_t(QCoreApplication::applicationPid());
    auto it = std::find_if(
        store.listeners().begin(), store.listeners().end(),
        [&](const PortsStore::Listener& l) { return l.pid == self && l.port == socket.localPort(); });
    ASSERT_NE(it, store.listeners().end());
    EXPECT_EQ(it->proto, u"UDP");
    EXPECT_EQ(it->address, u"127.0.0.1");
}

TEST_F(PortsStoreTest, CountsOtherUsersPortsThatCannotBeListed) {
    using Socket = ListeningSocket;
    const uint32_t me = 1000, other = 0;
    std::vector<PortsStore::Listener> listed(1);
    listed[0].pid = 5;
    listed[0].port = 80;
    listed[0].proto = QStringLiteral("TCP");
    const std::vector<Socket> sockets = {
        {QStringLiteral("TCP"), 80, other},    // listed (root's, seen by an administrator)
        {QStringLiteral("TCP"), 631, other},   // hidden
        {QStringLiteral("TCP"), 631, other},   // the same port over IPv6 counts once
        {QStringLiteral("TCP"), 9000, me},     // own, opened after the tool looked
        {QStringLiteral("UDP"), 5353, other},  // hidden only while UDP is listed
    };
    EXPECT_EQ(PortsStore::hiddenListeners(listed, sockets, me, false), 1);
    EXPECT_EQ(PortsStore::hiddenListeners(listed, sockets, me, true), 2);

    // The store publishes the count from the kernel's socket table.
    hw().edit([&](SimHardwareState& s) {
        s.sockets = std::vector<Socket>{{QStringLiteral("TCP"), 631, ::geteuid() + 1}};
    });
    PortsStore store(AppsPreferences::shared());
    store.setRunner([](const QString&, const QStringList&, double) {
        return PortsStore::ToolResult{1, {}, {}, false};
    });
    QSignalSpy changed(&store, &PortsStore::hiddenCountChanged);
    store.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(store.hiddenCount(), 1);
    EXPECT_EQ(changed.count(), 1);
}

// A port of our own that no visible process holds (a process that made itself unreadable) is
// counted; one that opened or closed while the tool looked is not.
TEST_F(PortsStoreTest, CountsOwnPortsWithoutAVisibleProcess) {
    using Socket = ListeningSocket;
    const uint32_t me = 1000, other = 0;
    std::vector<PortsStore::Listener> listed(1);
    listed[0].port = 80;
    listed[0].proto = QStringLiteral("TCP");
    const std::vector<Socket> before = {
        {QStringLiteral("TCP"), 80, me},      // listed
        {QStringLiteral("TCP"), 7000, me},    // held by an unreadable process
        {QStringLiteral("TCP"), 7000, me},    // and over IPv6: once
        {QStringLiteral("TCP"), 7001, me},    // closed while the tool looked
        {QStringLiteral("TCP"), 631, other},  // another user's: counted apart
        {QStringLiteral("UDP"), 5353, me},    // only while UDP is listed
    };
    std::vector<Socket> after = before;
    std::erase_if(after, [](const Socket& s) { return s.port == 7001; });
    after.push_back({QStringLiteral("TCP"), 9000, me});  // opened after the tool looked
    EXPECT_EQ(PortsStore::unownedListeners(listed, before, after, me, false), 1);
    EXPECT_EQ(PortsStore::unownedListeners(listed, before, after, me, true), 2);

    hw().edit([&](SimHardwareState& s) {
        s.sockets = std::vector<Socket>{{QStringLiteral("TCP"), 7000, ::geteuid()}};
    });
    PortsStore store(AppsPreferences::shared());
    store.setRunner([](const QString&, const QStringList&, double) {
        return PortsStore::ToolResult{1, {}, {}, false};
    });
    store.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(store.unownedCount(), 1);
    EXPECT_EQ(store.hiddenCount(), 0);
}

TEST_F(PortsStoreTest, ListsALiveListenerWithTheRealTool) {
    ASSERT_FALSE(PortsStore::toolPath().isEmpty()) << "lsof is needed for this test";
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    PortsStore store(AppsPreferences::shared(), std::make_shared<HostHardware>());
    store.refresh();
    EXPECT_TRUE(store.isLoading());
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }, 30000));
    EXPECT_FALSE(store.lastError()) << store.lastError()->toStdString();
    EXPECT_TRUE(store.lastRefresh());
    const int32_t self = int32_t(QCoreApplication::applicationPid());
    auto it = std::find_if(
        store.listeners().begin(), store.listeners().end(),
        [&](const PortsStore::Listener& l) { return l.pid == self && l.port == server.serverPort(); });
    ASSERT_NE(it, store.listeners().end());
    EXPECT_EQ(it->proto, u"TCP");
    EXPECT_EQ(it->address, u"127.0.0.1");
    EXPECT_FALSE(it->isPublic());
    EXPECT_TRUE(it->started);  // identity confirmed
    EXPECT_EQ(it->executablePath, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(it->commandLine);
}

TEST_F(PortsStoreTest, ReportsWhenTheToolCannotRunOrFails) {
    PortsStore store(AppsPreferences::shared());
    struct Case {
        PortsStore::ToolResult tool;
        std::optional<QString> error;
        size_t listeners;
    };
    const Case cases[] = {
        {{0, QStringLiteral("p5\ncx\nn*:80\n"), {}, false}, std::nullopt, 1},
        {{1, {}, {}, false}, std::nullopt, 0},  // nothing matched
        {{-1, {}, QStringLiteral("No such file or directory"), false},
         QStringLiteral("Couldn't run lsof: No such file or directory"),
         0},
        {{2, QStringLiteral("p5\ncx\nn*:80\n"), QStringLiteral("lsof: status error"), false},
         QStringLiteral("lsof: status error"),
         1},
        {{15, QStringLiteral("p5\ncx\nn*:80\n"), {}, true}, QStringLiteral("lsof didn't answer in time."), 1},
    };
    for (const Case& c : cases) {
        store.setRunner([tool = c.tool](const QString&, const QStringList&, double) { return tool; });
        store.refresh();
        ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }));
        EXPECT_EQ(store.lastError(), c.error);
        EXPECT_EQ(store.listeners().size(), c.listeners);
    }
}

TEST_F(PortsStoreTest, ARefreshDuringARunIsDropped) {
    PortsStore store(AppsPreferences::shared());
    std::atomic<int> runs{0};
    QStringList seen;
    store.showUDP.set(true);
    store.setRunner([&](const QString&, const QStringList& args, double timeout) {
        ++runs;
        seen = args;
        EXPECT_EQ(timeout, 20.0);
        return PortsStore::ToolResult{1, {}, {}, false};
    });
    store.refresh();
    store.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(runs.load(), 2);  // one listing: its TCP run and its UDP run
    EXPECT_TRUE(seen.contains(QStringLiteral("-iUDP")));
}

TEST_F(PortsStoreTest, WatchingRunsTheTimerOnlyWhileWatchedAndAllowed) {
    PortsStore store(AppsPreferences::shared());
    store.setRunner([](const QString&, const QStringList&, double) {
        return PortsStore::ToolResult{1, {}, {}, false};
    });
    store.endWatching();
    EXPECT_EQ(store.watchers(), 0);
    store.beginWatching();
    store.beginWatching();
    store.endWatching();
    EXPECT_TRUE(store.isAutoRefreshing());
    store.endWatching();
    EXPECT_FALSE(store.isAutoRefreshing());

    store.autoRefresh.set(false);
    store.beginWatching();
    EXPECT_FALSE(store.isAutoRefreshing());
    store.autoRefresh.set(true);
    store.autoRefreshChanged();
    EXPECT_EQ(store.watchers(), 1);
    EXPECT_TRUE(store.isAutoRefreshing());
    store.endAllWatching();
    EXPECT_FALSE(store.isAutoRefreshing());
}

TEST_F(PortsStoreTest, StopChecksIdentityAndReportsRefusal) {
    addProcess(4711, 1000, QStringLiteral("/usr/bin/server"));
    PortsStore store(AppsPreferences::shared());
    std::vector<std::pair<int32_t, int>> sent;
    int answer = 0;
    bool quits = true;  // whether the process ends on the signal
    store.setSignalSender([&](int32_t pid, int signal, const std::function<bool()>& listed) {
        if (!listed()) return ESRCH;
        sent.emplace_back(pid, signal);
        if (answer == 0 && quits)
            hw().edit([&](SimHardwareState& s) {
                std::erase_if(*s.processes, [&](const SimProcess& p) { return p.pid == pid; });
            });
        return answer;
    });
    // The process still listens as long as it runs.
    store.setRunner([&](const QString&, const QStringList&, double) {
        return PortsStore::ToolResult{0, QStringLiteral("p4711\ncserver\nn*:8080\n"), {}, false};
    });
    // A refused signal is asked of the administrator: a stand-in prompt answers as the case says.
    using Answer = test::StandInPrompt::Answer;
    test::StandInPrompt prompt;
    QSignalSpy notices(&store, &PortsStore::notice);
    PortsStore::Listener l;
    l.pid = 4711;
    l.command = QStringLiteral("server");
    l.port = 8080;
    l.proto = QStringLiteral("TCP");
    l.started = 1000;
    l.executablePath = QStringLiteral("/usr/bin/server");

    struct Case {
        const char* what;
        std::function<void(PortsStore::Listener&)> change;
        bool force;
        int answer;
        bool quits;
        PortsStore::StopResult result;
        const char* title;
        const char* detail;
        int signal;  // 0: nothing sent
        Answer admin = Answer::succeed;
    };
    const Case cases[] = {
        {"terminate",
         {},
         false,
         0,
         true,
         PortsStore::StopResult::signalled,
         "Stopped server",
         "Port 8080",
         SIGTERM},
        // A process that ignores the request and keeps its port is not reported as stopped.
        {"ignored",
         {},
         false,
         0,
         false,
         PortsStore::StopResult::signalled,
         "server is still running",
         "Port 8080 · Try Force stop",
         SIGTERM},
        {"kill",
         {},
         true,
         0,
         true,
         PortsStore::StopResult::signalled,
         "Force stopped server",
         "Port 8080",
         SIGKILL},
        // Another user's process: the administrator's stop; even a forced one says "Stopped".
        {"refused, administrator stops it",
         {},
         true,
         EPERM,
         true,
         PortsStore::StopResult::refused,
         "Stopped server",
         "Port 8080",
         SIGKILL,
         Answer::succeed},
        {"refused, prompt dismissed",
         {},
         false,
         EPERM,
         true,
         PortsStore::StopResult::refused,
         "Couldn't stop server",
         "It belongs to another user, and the password prompt was dismissed",
         SIGTERM,
         Answer::dismiss},
        {"refused, administrator rights refused",
         {},
         false,
         EPERM,
         true,
         PortsStore::StopResult::refused,
         "Couldn't stop server",
         "It belongs to another user, and administrator rights were refused",
         SIGTERM,
         Answer::refuse},
        {"refused, no administrator prompt",
         {},
         false,
         EPERM,
         true,
         PortsStore::StopResult::refused,
         "Couldn't stop server",
         "It belongs to another user, and this computer has no administrator prompt (pkexec)",
         SIGTERM,
         Answer::absent},
        {"refused, the administrator's kill fails",
         {},
         false,
         EPERM,
         true,
         PortsStore::StopResult::refused,
         "Couldn't stop server",
         "kill: Operation not permitted",
         SIGTERM,
         Answer::fail},
        {"other error",
         {},
         false,
         EINVAL,
         true,
         PortsStore::StopResult::failed,
         "Couldn't stop server",
         "",
         SIGTERM},
        {"no start time", [](auto& x) { x.started.reset(); }, false, 0, true,
         PortsStore::StopResult::alreadyStopped, "server already stopped", "", 0},
        {"reused id", [](auto& x) { x.started = 999; }, false, 0, true,
         PortsStore::StopResult::alreadyStopped, "server already stopped", "", 0},
        {"other program", [](auto& x) { x.executablePath = QStringLiteral("/usr/bin/other"); }, false, 0,
         true, PortsStore::StopResult::alreadyStopped, "server already stopped", "", 0},
        {"gone", [](auto& x) { x.pid = 4712; }, false, 0, true, PortsStore::StopResult::alreadyStopped,
         "server already stopped", "", 0},
        {"process group", [](auto& x) { x.pid = 0; }, false, 0, true, PortsStore::StopResult::alreadyStopped,
         "server already stopped", "", 0},
    };
    for (const Case& c : cases) {
        PortsStore::Listener target = l;
        if (c.change) c.change(target);
        answer = c.answer;
        quits = c.quits;
        sent.clear();
        notices.clear();
        prompt.answer(c.admin);
        addProcess(4711, 1000, QStringLiteral("/usr/bin/server"));
        EXPECT_EQ(store.stop(target, c.force), c.result) << c.what;
        // The outcome of a delivered signal is told once it is known.
        ASSERT_TRUE(test::waitUntil([&] { return notices.count() > 0; }, 10000)) << c.what;
        ASSERT_EQ(notices.count(), 1) << c.what;
        EXPECT_FALSE(store.isStopping(target)) << c.what;
        if (c.result == PortsStore::StopResult::signalled) {
            EXPECT_EQ(store.ignoredStop(target), std::string(c.what) == "ignored") << c.what;
        }
        EXPECT_EQ(notices[0][0].toString(), QString::fromUtf8(c.title)) << c.what;
        EXPECT_EQ(notices[0][2].toString(), QString::fromUtf8(c.detail)) << c.what;
        if (c.signal) {
            EXPECT_EQ(sent, (std::vector<std::pair<int32_t, int>>{{4711, c.signal}})) << c.what;
        } else {
            EXPECT_TRUE(sent.empty()) << c.what;
        }
        if (c.answer == EPERM && c.admin != Answer::absent) {
            EXPECT_EQ(prompt.asked(),
                      (QStringList{QStringLiteral("/bin/kill"),
                                   c.force ? QStringLiteral("-KILL") : QStringLiteral("-TERM"),
                                   QStringLiteral("4711")}))
                << c.what;
        } else {
            EXPECT_TRUE(prompt.asked().isEmpty()) << c.what;
        }
        ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }));
        hw().edit([&](SimHardwareState& s) { s.processes->clear(); });
    }
}

TEST_F(PortsStoreTest, StopsARealProcess) {
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    auto host = std::make_shared<HostHardware>();
    PortsStore store(AppsPreferences::shared(), host);
    store.setRunner([](const QString&, const QStringList&, double) {
        return PortsStore::ToolResult{1, {}, {}, false};
    });
    PortsStore::Listener l;
    l.pid = int32_t(child.processId());
    l.command = QStringLiteral("sleep");
    l.port = 1;
    l.started = host->processStartTime(l.pid);
    l.executablePath = host->executablePath(l.pid);
    ASSERT_TRUE(l.started);
    QSignalSpy notices(&store, &PortsStore::notice);
    EXPECT_EQ(store.stop(l, false), PortsStore::StopResult::signalled);
    ASSERT_TRUE(child.waitForFinished(test::scaled(5000)));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(test::waitUntil([&] { return notices.count() > 0; }, 10000));
    EXPECT_EQ(notices[0][0].toString(), u"Stopped sleep");
    // Once it is gone, a second stop sends nothing.
    EXPECT_EQ(store.stop(l, false), PortsStore::StopResult::alreadyStopped);
}

TEST_F(PortsStoreTest, AListenerThatIgnoresTerminateIsStillRunningUntilForced) {
    ASSERT_FALSE(PortsStore::toolPath().isEmpty()) << "lsof is needed for this test";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls in the child of a threaded process.
        ::signal(SIGTERM, SIG_IGN);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ::_exit(1);
        const uint16_t port = ntohs(address.sin_port);
        if (::write(pipeFds[1], &port, sizeof port) != sizeof port) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(pipeFds[1]);
    uint16_t port = 0;
    ASSERT_EQ(::read(pipeFds[0], &port, sizeof port), ssize_t(sizeof port));
    ::close(pipeFds[0]);
    const auto reap = qScopeGuard([child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });

    PortsStore store(AppsPreferences::shared(), std::make_shared<HostHardware>());
    QSignalSpy notices(&store, &PortsStore::notice);
    store.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }, 30000));
    auto it = std::find_if(store.listeners().begin(), store.listeners().end(),
                           [&](const PortsStore::Listener& l) { return l.pid == child && l.port == port; });
    ASSERT_NE(it, store.listeners().end());
    const PortsStore::Listener listener = *it;

    EXPECT_EQ(store.stop(listener, false), PortsStore::StopResult::signalled);
    EXPECT_TRUE(store.isStopping(listener));
    ASSERT_TRUE(test::waitUntil([&] { return notices.count() > 0; }, 30000));
    EXPECT_EQ(notices[0][0].toString(), listener.command + QStringLiteral(" is still running"));
    EXPECT_EQ(notices[0][2].toString(), QStringLiteral("Port %1 · Try Force stop").arg(port));
    EXPECT_TRUE(store.ignoredStop(listener));
    EXPECT_EQ(::kill(child, 0), 0);  // really still there

    notices.clear();
    EXPECT_EQ(store.stop(listener, true), PortsStore::StopResult::signalled);
    ASSERT_TRUE(test::waitUntil([&] { return notices.count() > 0; }, 30000));
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("Force stopped ") + listener.command);
    EXPECT_FALSE(store.ignoredStop(listener));
}

TEST_F(PortsStoreTest, TheSignalReachesOnlyTheProcessThatWasChecked) {
    // The process is held before the identity check, so whatever the check
    // decides applies to the process the signal would reach.
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const auto pid = int32_t(child.processId());
    EXPECT_EQ(PortsStore::signalListedProcess(pid, SIGTERM, [] { return false; }), ESRCH);
    EXPECT_FALSE(child.waitForFinished(300)) << "a process that is not the listed one gets nothing";
    EXPECT_EQ(PortsStore::signalListedProcess(pid, SIGTERM, [] { return true; }), 0);
    EXPECT_TRUE(child.waitForFinished(test::scaled(5000)));
}
