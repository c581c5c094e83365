#include "App/SingleInstance.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

using namespace quillmar;

namespace {

const char* kChildFolder = "QUILLMAR_INSTANCE_TEST_FOLDER";

void say(const char* line) {
    std::printf("instance: %s\n", line);
    std::fflush(stdout);
}

/// One launch of a program built on SingleInstance: this test binary, run
/// again with only the child case selected.
struct Launch {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray output;

    Launch(const QString& folder, const QString& display = QStringLiteral(":70")) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildFolder), folder);
        env.insert(QStringLiteral("DISPLAY"), display);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(process.get(), &QProcess::readyReadStandardOutput,
                         [this] { output += process->readAllStandardOutput(); });
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=SingleInstanceChild.Launch")});
    }
    ~Launch() {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    bool said(const char* line) const { return output.contains(QByteArray("instance: ") + line + '\n'); }
    bool waitFor(const char* line) const {
        return test::waitUntil([this, line] { return said(line); }, 20000);
    }
};

QString privateFolder(const QTemporaryDir& dir) {
    const QString folder = dir.path() + QStringLiteral("/run");
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

void stop(const QString& folder) {
    QFile file(folder + QStringLiteral("/stop"));
    file.open(QIODevice::WriteOnly);
}

}  // namespace

// The launched program: claims the instance and reports what it became. The
// primary stays up, announcing every reopen, until told to stop.
TEST(SingleInstanceChild, Launch) {
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty()) GTEST_SKIP() << "run only as a launch by the tests below";
    SingleInstance instance(folder);
    switch (instance.claim()) {
        case SingleInstance::Role::alone: say("alone"); return;
        case SingleInstance::Role::secondary:
            say("secondary");
            if (QString display, shown; instance.handOff(10000, &display, &shown)) {
                say(("handed off to " + display.toUtf8()).constData());
                say(("told " + shown.toUtf8()).constData());
            } else {
                say("unanswered");
            }
            return;
        case SingleInstance::Role::primary: say("primary"); break;
    }
    // What the running one showed, with a line end of a window title in it.
    instance.deliver([] {
        say("reopened");
        return QStringLiteral("its window \"Two\nlines\" was brought to the front");
    });
    test::waitUntil([&] { return QFile::exists(folder + QStringLiteral("/stop")); }, 60000);
}

TEST(SingleInstance, TwoSimultaneousLaunchesEndWithOneInstance) {
    QTemporaryDir dir;
    const QString folder = privateFolder(dir);
    // On two displays: the launch handed off is told where the running one is.
    Launch first(folder, QStringLiteral(":71"));
    Launch second(folder, QStringLiteral(":72"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return (first.said("primary") || first.said("secondary")) &&
                   (second.said("primary") || second.said("secondary"));
        },
        20000))
        << first.output.constData() << second.output.constData();
    ASSERT_NE(first.said("primary"), second.said("primary")) << "exactly one instance runs";
    Launch& primary = first.said("primary") ? first : second;
    Launch& other = first.said("primary") ? second : first;

    EXPECT_TRUE(other.waitFor(&primary == &first ? "handed off to :71" : "handed off to :72"))
        << other.output.constData();
    // Told what the running one did, on one line.
    EXPECT_TRUE(other.waitFor("told its window \"Two lines\" was brought to the front"))
        << other.output.constData();
    EXPECT_TRUE(other.process->waitForFinished(10000));
    EXPECT_EQ(other.process->exitCode(), 0);
    EXPECT_TRUE(primary.waitFor("reopened")) << primary.output.constData();
    // The live instance's socket is still there for the next launch.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/instance.socket")));
    EXPECT_EQ(primary.process->state(), QProcess::Running);

    stop(folder);
    EXPECT_TRUE(primary.process->waitForFinished(20000));
}

TEST(SingleInstance, ASocketLeftByAKilledInstanceDoesNotBlockTheNextLaunch) {
    QTemporaryDir dir;
    const QString folder = privateFolder(dir);
    {
        Launch killed(folder);
        ASSERT_TRUE(killed.waitFor("primary")) << killed.output.constData();
        ::kill(pid_t(killed.process->processId()), SIGKILL);
        ASSERT_TRUE(killed.process->waitForFinished(10000));
    }
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/instance.socket")))
        << "the killed instance left its socket";

    Launch next(folder);
    ASSERT_TRUE(next.waitFor("primary")) << next.output.constData();
    Launch later(folder);
    EXPECT_TRUE(later.waitFor("handed off to :70")) << later.output.constData();
    EXPECT_TRUE(next.waitFor("reopened"));
    stop(folder);
    EXPECT_TRUE(next.process->waitForFinished(20000));
}

TEST(SingleInstance, AFolderOthersCanWriteIsNotTrusted) {
    QTemporaryDir dir;
    const QString folder = privateFolder(dir);
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    SingleInstance instance(folder);
    EXPECT_EQ(instance.claim(), SingleInstance::Role::alone);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/instance.lock")));
}

TEST(SingleInstance, ConnectionsAndRequestsAreCappedAndALaunchStillGetsThrough) {
    QTemporaryDir dir;
    const QString folder = privateFolder(dir);
    SingleInstance instance(folder);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::primary);
    int reopened = 0;
    instance.deliver([&] {
        ++reopened;
        return QString();
    });
    const auto connect = [&] {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(instance.socketPath());
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    };
    const auto closed = [](const std::unique_ptr<QLocalSocket>& s) {
        return test::waitUntil([&] { return s->state() == QLocalSocket::UnconnectedState; });
    };

    // A request without a line end is cut off at its length cap, not buffered for ever.
    auto endless = connect();
    endless->write(QByteArray(1 << 20, 'x'));
    EXPECT_TRUE(closed(endless));

    // Silent peers take the places there are; the next one is turned away at once.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < 8; ++i) silent.push_back(connect());
    auto extra = connect();
    EXPECT_TRUE(closed(extra));
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(),
                            [](const auto& s) { return s->state() == QLocalSocket::ConnectedState; }));
    silent.clear();

    // Once they have gone, a real launch is answered.
    QByteArray answer;
    test::waitUntil([&] {
        auto launch = connect();
        launch->write("reopen\n");
        test::waitUntil(
            [&] { return launch->canReadLine() || launch->state() != QLocalSocket::ConnectedState; }, 2000);
        answer = launch->readAll();
        return answer.startsWith("ok\n");
    });
    // The acknowledgement comes first, as launches of every version read it; nothing shown is
    // not claimed.
    EXPECT_TRUE(answer.startsWith("ok\n")) << answer.constData();
    EXPECT_FALSE(answer.contains("shown")) << answer.constData();
    EXPECT_EQ(reopened, 1);
}
