// Programs a test leaves behind end with the test process, however it ends, and never keep
// its output open: a CTest that reads it would wait for a finished test until its time limit.
#include "support/PrivateX.h"
#include "support/ProgramReaper.h"
#include "support/QuillmarTest.h"

#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <csignal>
#include <stdexcept>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

bool running(qint64 pid) {
    const QString stat = test::readText(u"/proc/%1/stat"_s.arg(pid));
    const qsizetype close = stat.lastIndexOf(u')');
    return close > 0 && close + 2 < stat.size() && stat[close + 2] != u'Z' && stat[close + 2] != u'X';
}

// The leaky fixture, run in a process of its own by the case below: an X server, a terminal
// on it and a program in a session of its own, all started detached (reparented away from
// this process, and holding its output) and never stopped; then the process ends as told.
TEST(DISABLED_ProgramReaperHelper, LeavesProgramsAndEnds) {
    const QString folder = qEnvironmentVariable("REAPER_FOLDER");
    qint64 server = 0, terminal = 0, loner = 0;
    const QString display = test::startDetachedPrivateX(folder, &server);
    ASSERT_FALSE(display.isEmpty());
    QProcess xterm;
    xterm.setProgram(u"xterm"_s);
    xterm.setArguments({u"-display"_s, display, u"-T"_s, u"reaper-term"_s, u"-e"_s, u"sleep"_s, u"600"_s});
    ASSERT_TRUE(xterm.startDetached(&terminal));
    ASSERT_TRUE(QProcess::startDetached(u"setsid"_s, {u"sleep"_s, u"600"_s}, {}, &loner));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !test::windowNamed(test::displayEnvironment(display), u"reaper-term"_s).isEmpty(); },
        15000));
    test::writeText(folder + u"/left"_s,
                    u"%1\n%2 %3 %4"_s.arg(test::programOwnerMark()).arg(server).arg(terminal).arg(loner));
    const QString end = qEnvironmentVariable("REAPER_END");
    if (end == u"kill"_s) ::kill(::getpid(), SIGKILL);  // as CTest ends a test at its time limit
    if (end == u"segv"_s) ::raise(SIGSEGV);
    if (end == u"throw"_s) throw std::runtime_error("thrown from a case");
    ASSERT_TRUE(false) << "a case that fails early";
}

TEST(ProgramReaper, ProgramsLeftByATestProcessEndWithItAndReleaseItsOutput) {
    if (const QString tool = test::missingTool({u"Xvfb"_s, u"xterm"_s, u"xdotool"_s, u"setsid"_s});
        !tool.isEmpty())
        GTEST_SKIP() << tool.toStdString() << " is not installed";
    for (const QString& end : {u"kill"_s, u"segv"_s, u"throw"_s, u"assert"_s}) {
        SCOPED_TRACE(end.toStdString());
        QTemporaryDir folder;
        // The test's output as CTest reads it: a pipe that ends only when no process holds it.
        int output[2];
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        QProcess helper;
        // Started as CTest starts a test, not as a helper of this one (whose programs this
        // process's watcher would end).
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QString::fromLatin1(test::kProgramOwnersVariable));
        env.insert(u"REAPER_FOLDER"_s, folder.path());
        env.insert(u"REAPER_END"_s, end);
        helper.setProcessEnvironment(env);
        const int writeEnd = output[1];
        helper.setChildProcessModifier([writeEnd] {
            ::dup2(writeEnd, 1);
            ::dup2(writeEnd, 2);
        });
        helper.start(QCoreApplication::applicationFilePath(),
                     {u"--gtest_also_run_disabled_tests"_s, u"--gtest_catch_exceptions=0"_s,
                      u"--gtest_filter=DISABLED_ProgramReaperHelper.LeavesProgramsAndEnds"_s});
        ::close(writeEnd);
        ASSERT_TRUE(test::waitUntil([&] { return helper.state() == QProcess::NotRunning; }, 60000));
        EXPECT_FALSE(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0);

        const QStringList left = test::readText(folder.filePath(u"left"_s)).split(u'\n');
        ASSERT_EQ(left.size(), 2) << "the fixture did not start";
        const bool released = test::waitUntil(
            [&] {
                pollfd p{output[0], POLLIN, 0};
                char buffer[4096];
                while (::poll(&p, 1, 0) > 0) {
                    const ssize_t n = ::read(output[0], buffer, sizeof buffer);
                    if (n <= 0) return true;
                }
                return false;
            },
            10000);
        ::close(output[0]);
        EXPECT_TRUE(released) << "a program of the ended test still holds its output";
        EXPECT_TRUE(test::waitUntil([&] { return test::processesMarkedWith(left[0]).isEmpty(); }, 10000))
            << "left running: " << left[0].toStdString();
        for (const QString& pid : left[1].split(u' '))
            EXPECT_TRUE(test::waitUntil([&] { return !running(pid.toLongLong()); }, 5000))
                << test::readText(u"/proc/%1/stat"_s.arg(pid)).toStdString();
    }
}

}  // namespace
